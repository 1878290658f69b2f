#pragma once

#include <QString>

// The reading of a whole PDF file with qpdf, built as a module of its own (libpelmar_saved_copy_reader,
// loaded on the first save) so that the PDF writing library is not loaded at every start. The program's side
// is saved_copy_check.h. Reads files only; any thread.
namespace pelmar::detail {

struct PdfReadBack {
    QString
        failure;  // qpdf's words for the first thing it could not read, or its first warning; empty if none
    int pages = 0;
};

// The module's table, returned by its one exported entry.
struct SavedCopyReader {
    // Reads every object and every stream's bytes (decrypted, not decoded) of the PDF at `path` with the
    // empty password, with or without qpdf's repairs. Without them any warning counts as a failure; with them
    // only what qpdf gives up on.
    PdfReadBack (*read_all)(const QString& path, bool repair);
    // Whether the PDF at `path` (read with the empty password, with qpdf's repairs) holds a signed signature
    // field: a field of type /Sig, at any depth of the form's field tree, whose value is a signature
    // dictionary. The form may be written in the catalog itself or as an object of its own.
    bool (*is_signed)(const QString& path);
};

inline constexpr char kSavedCopyReaderEntry[] = "pelmar_saved_copy_reader";

}  // namespace pelmar::detail
