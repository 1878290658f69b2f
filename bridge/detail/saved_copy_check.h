#pragma once

#include <QString>

#include "bridge/detail/saved_copy_reader.h"

// The last look at a written copy of a document before it replaces the file it is for. The engine answers
// success for output that other readers cannot open (an update of an encrypted file it wrote without its
// object ends, say); a copy like that must never stand where a good file stood. Reads files only; any thread.
namespace pelmar::detail {

// Why the PDF written at `copy` cannot replace `original`, or an empty string when it can. The copy is read
// by qpdf with the empty password (the engine opens documents with that one only) and without qpdf's repairs:
// its cross-reference data, every object it lists and every stream's data (decrypted, not decoded) must read,
// and it must have `pages` pages. Warnings qpdf gives count against it only when qpdf reads `original`
// without any (a file that was damaged already may stay so). The reason is a short lower-case phrase
// ("the written copy cannot be read back: <qpdf's words>"). With `read_from` > 0 the copy is `original`'s
// bytes up to there and an update after them: only the update's objects are read (the rest is what was
// opened).
QString saved_copy_problem(const QString& copy, const QString& original, int pages, qint64 read_from = 0);

// Whether the PDF at `path` holds a signed signature field, as qpdf reads its form (the engine counts no
// signature in a form written directly in the catalog). False when it cannot be read or the reader cannot
// be loaded (a warning says so).
bool file_is_signed(const QString& path);

// How the objects of the PDF at `path` are encrypted (saved_copy_reader.h), for objects written into it by
// hand; not readable when the file or the reader cannot be read or loaded (a warning says so).
FileSeal file_seal(const QString& path);
// `data` as object `number` (generation `generation`) of a file sealed by `seal` stores a string or a
// stream's data (SavedCopyReader::sealed); empty when it cannot be sealed.
QByteArray sealed(const FileSeal& seal, int number, int generation, bool stream, const QByteArray& data);

}  // namespace pelmar::detail
