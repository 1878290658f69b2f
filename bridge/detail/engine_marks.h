#pragma once

#include <QString>

#include "bridge/pdfium/engine_api.h"

// What the engine leaves in a document while it only draws it. An annotation without an appearance stream that
// the engine can draw (a highlight, square, ink, note ...) gets one made up by the engine and written into its
// dictionary with the engine's own key saying so; and the page image briefly changes the /F of annotations
// (leaving /F 0 behind where the file had none). Neither is the document's: a saved file keeps the annotations
// as they came, except where the user changed them. Reading and marking call the engine (the caller holds
// pelmar::engine::EngineLock); the clean-up works on a saved file.
namespace pelmar::detail {

// The engine's key on an annotation whose appearance it made (true), and ours on one whose /F the file lacked.
inline constexpr char kEngineAppearanceKey[] = "PDFIUM_HasGeneratedAP";
inline constexpr char kFlagsAbsentKey[] = "PelmarFlagsAbsent";

// The appearance now on `annot` is ours (written for the user's change), not the engine's: the saved file keeps
// it.
void own_appearance_written(FPDF_ANNOTATION annot);

// The /F just written back to `annot` stands for an entry the file did not have.
void flags_were_absent(FPDF_ANNOTATION annot);

// Takes the engine's made-up appearances (with its key), our key and the /F it stands for out of the saved
// file at `path`, through the qpdf program: its JSON of the file names the annotations, and an update from
// JSON writes the file anew beside `path`, which then replaces it by rename. A file without those keys is left
// untouched. False (and `path` as it was) when qpdf fails or times out.
bool drop_engine_marks(const QString& program, const QString& path, int timeout_ms = 30000);

}  // namespace pelmar::detail
