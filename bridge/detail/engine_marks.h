#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

#include "bridge/detail/annotation_changes.h"
#include "bridge/detail/file_stamp.h"
#include "bridge/pdfium/engine_api.h"

// What the engine leaves in a document while it only draws it. An annotation without an appearance stream
// that the engine can draw (a highlight, square, ink, note ...) gets one made up by the engine and written
// into its dictionary with the engine's own key saying so; and the page image briefly changes the /F of
// annotations (leaving /F 0 behind where the file had none). Neither is the document's: a saved file keeps
// the annotations as they came, except where the user changed them. What the user changed, deleted, moved or
// duplicated is known by the bridge (annotation_changes.h); nothing of ours is written into the annotations.
// The calls on annotations hold pelmar::engine::EngineLock; the clean-up works on a saved file.
namespace pelmar::detail {

// The engine's key on an annotation whose appearance it made (true).
inline constexpr char kEngineAppearanceKey[] = "PDFIUM_HasGeneratedAP";
// The appearance now on `annot` is ours (written for the user's change), not the engine's: the saved file
// keeps it.
void own_appearance_written(FPDF_ANNOTATION annot);

// Takes the appearance the engine made up off `annot`, so that the engine reads its colours again and makes
// one anew when it next draws it (its key, no longer true, no longer holds it back; a saved file loses the
// key). False when `annot` carries no appearance of the engine's.
bool drop_engine_appearance(FPDF_ANNOTATION annot);

// `annot`'s /Rect (normalised), when it carries points the engine can neither write nor move (a Line's /L, a
// Polygon's or PolyLine's /Vertices, a callout's /CL), which belong to that rectangle until the save moves
// them with it; nothing for any other annotation.
std::optional<QRectF> rect_of_placed_points(FPDF_ANNOTATION annot);

// `p`, a point of an annotation that had rectangle `from`, carried with the annotation to `to`: it keeps its
// place relative to the rectangle (a move shifts it, a resize scales it). Rectangles normalised, page space.
QPointF placed_point(const QRectF& from, const QRectF& to, const QPointF& p);

// Points the engine read from `annot`'s /L, /Vertices or /CL, where they stand now: carried from `from`, the
// rectangle they belong to (AnnotationChanges::placed_from), onto its /Rect (as read without one).
QList<QPointF> placed_points(FPDF_ANNOTATION annot, const std::optional<QRectF>& from,
                             const QList<QPointF>& points);

// The file a document was opened from, held open for the document's life: a save that puts a new file at its
// path by rename leaves the old one readable here, for the clean-up of that save to compare with.
class OpenedFile {
public:
    // Opens `path` read-only; path() is empty when that fails.
    explicit OpenedFile(const QString& path);
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    // A name under which this user's programs (qpdf) read the very file opened, while this object lives.
    QString path() const;

private:
    int fd_ = -1;
};

// What a save does to the copy it wrote before that copy replaces any file (a copy that is not in place yet,
// opened by `copy`, which may name it through its descriptor): takes the engine's made-up appearances (with
// its key) and an /F 0 the file's annotation did not have out of it, moving the points of a moved
// annotation with its /Rect. `changed` names where the annotations stand in the copy that carry a change of
// the user's or moved points (annotation_changes.h). The copy's pages and annotations are read in the process
// by the PDF library (object_reader.h) in the form of qpdf's JSON, and an update from that JSON writes the
// copy anew, over its own bytes, so the file that lands is already as it must be saved, whenever the program
// stops. With `original` (the file the document was opened from, whose object numbers the engine keeps in a
// full save), every annotation the user did not change (not in `changed`) that the original has with the same
// subtype (as the same object, or at the same place in its page's /Annots where the file held it inside that
// list) gets the original's dictionary back, key for key, and a duplicate of such an annotation (or an
// annotation of a copied page) becomes a copy of the original's dictionary (copied_annotation.h); any other
// object the engine wrote from `engine_from` on (its update after the original's bytes, or the whole copy)
// that differs from the original's only as the engine writes again what it read (its rounding of numbers,
// its compression of streams) is given back as the original has it (in a whole copy, its numbers). The copy
// may be the engine's update after the original's bytes: it is always written anew, as one file. Why the copy
// must not replace the file, or an empty string when it may. When the library cannot be loaded or fails, the
// copy replaces nothing, marks or none (without the clean-up it holds what the engine changed while drawing):
// "deleted or edited annotations could not be settled in the written copy (<why>); the file was left as it
// was".
QString settle_written_copy(const QString& copy, const QString& original,
                            const QList<ChangedAnnotation>& changed, qint64 engine_from = 0);

// The same for a copy written as an update after signed bytes: its first `signed_size` bytes are the revision
// a signature covers, and must stay byte for byte. The engine's update after them is replaced by one of the
// clean-up's own that holds only what differs from the signed revision: the engine writes again every object
// it has read, and those it wrote as signed are left to the signed revision, as is every annotation of the
// signed revision the user did not change (not in `changed`) once the engine's key, its made-up appearance
// and an /F 0 the file did not have are taken off. An annotation the user changed, or one the signed revision
// keeps in an object stream, is written in that update anew from the PDF library's reading of it (as for a
// full copy) (the user's as it is now, without the engine's key and with its points carried with its /Rect;
// the other as signed); any other object the engine wrote otherwise than signed goes into it as the engine
// wrote it, but the appearances it made up that nothing names any more. A duplicate of an annotation of the
// signed revision is written there as a copy of the original's dictionary (copied_annotation.h) with copies
// of its appearance streams as objects of its own. In an encrypted file what is written anew is encrypted
// with the file's key (saved_copy_check.h); when that key cannot be read, nothing holding a string or a
// stream is written anew (it goes in as the engine's update wrote it, a duplicate as the engine drew it).
// The update's cross-reference section has the form of the signed revision's last one (appended_update.h).
// When nothing differs, the copy becomes the signed revision alone. A copy that is not such an update is
// refused.
QString settle_written_update(const QString& copy, qint64 signed_size,
                              const QList<ChangedAnnotation>& changed);

// Whether the PDF at `path`, written without object streams (the engine's copy, qpdf's clean-up of it, or
// qpdf's copy of its pages), still names the engine's key anywhere (names are never encrypted).
// True also when it cannot be read: such a copy is not vouched for.
bool file_carries_marks(const QString& path);

}  // namespace pelmar::detail
