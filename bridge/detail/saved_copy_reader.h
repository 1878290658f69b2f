#pragma once

#include <QByteArray>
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

// How the objects of an encrypted file are sealed, as qpdf reads the file with the empty password: the
// file's key and the methods of its strings and streams (qpdf's encryption_method_e: 2 RC4, 3 AES, 4 AES
// with 256-bit keys; 0 none).
struct FileSeal {
    bool encrypted = false;
    bool readable = false;  // the file could be read and its key found
    QByteArray key;
    int V = 0;
    int R = 0;
    int string_method = 0;
    int stream_method = 0;
};

// The module's table, returned by its one exported entry.
struct SavedCopyReader {
    // Reads every object and every stream's bytes (decrypted, not decoded) of the PDF at `path` with the
    // empty password, with or without qpdf's repairs, and counts its pages. Without repairs any warning counts
    // as a failure; with them only what qpdf gives up on. With `from` > 0 only the objects written at or after
    // that offset are read (an update appended to a file read before).
    PdfReadBack (*read_all)(const QString& path, bool repair, qint64 from);
    // Whether the PDF at `path` (read with the empty password, with qpdf's repairs) holds a signed signature
    // field: a field of type /Sig, at any depth of the form's field tree, whose value is a signature
    // dictionary. The form may be written in the catalog itself or as an object of its own.
    bool (*is_signed)(const QString& path);
    // The seal of the PDF at `path`; not encrypted and not readable when it cannot be read.
    FileSeal (*file_seal)(const QString& path);
    // `data` as object `number` of generation `generation` of a file sealed by `seal` stores it: a string
    // (`stream` false) or a stream's data, encrypted with that object's key by the file's method for it
    // (AES with a fresh random initialisation vector in front); as it is when the method is none. Empty when
    // the method is one qpdf does not know.
    QByteArray (*sealed)(const FileSeal& seal, int number, int generation, bool stream,
                         const QByteArray& data);
};

inline constexpr char kSavedCopyReaderEntry[] = "pelmar_saved_copy_reader";

}  // namespace pelmar::detail
