#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "bridge/pdfium/engine_api.h"
#include "bridge/result.h"

namespace pelmar {
class AtomicFile;
}

namespace pelmar::detail {

// How a document is written: in full (every object written anew), or as an incremental update (the bytes of
// the file the engine opened, unchanged, followed by the changed objects), which keeps what a signature
// covers.
enum class WriteMode { Full, Incremental };

// Writes `document` to `path` in `mode` (an incremental update needs a document opened from a file). The
// bytes go to a temporary file in the same folder that replaces `path` only once the engine reported success
// and every byte reached the disk, so a failed save leaves an existing file untouched and the engine may keep
// reading the file it opened (an update copies its bytes) while the copy is written. Every write, the sync
// and the close are checked before the rename (a full disk on the last block fails the save and leaves the
// old file intact). The caller holds the engine lock. Reasons of a failure: "no document is open", "not a
// file name", "the target is a folder", "cannot write in the folder: <system text>", "the engine could not
// write the document", "cannot finish writing: <system text>", or the reason `check` gave.
// `check`, when given, takes a last look at the complete copy (by its path) before it replaces `path`: a
// reason it answers fails the write (kind Engine) and leaves `path` as it was.
Status write_document(FPDF_DOCUMENT document, const QString& path, WriteMode mode = WriteMode::Full,
                      const std::function<QString(const QString& written)>& check = {});

// write_document in two halves, so that the engine lock need not be held while the copy is looked at: the
// engine's bytes go into a new `file` (made here) that is not in place yet (the caller holds the engine
// lock), then `check` looks at it and it is renamed over `path` (no engine call: any lock may be let go).
// The reasons are write_document's.
Status write_engine_copy(FPDF_DOCUMENT document, const QString& path, WriteMode mode,
                         std::unique_ptr<AtomicFile>& file);
Status commit_engine_copy(AtomicFile& file, const QString& path,
                          const std::function<QString(const QString& written)>& check);

// Whether a document can be written to `path` at all, for a caller that asks before it starts a save on
// another thread: a file name, not a folder, in a folder that takes a new file (one is made beside `path` and
// removed again; `path` itself is not touched). The reasons are write_document's: "not a file name", "the
// target is a folder", "cannot write in the folder: <system text>". A target that passes may still fail the
// save later (a disk that fills up). Takes no lock.
Status check_save_target(const QString& path);

// True when `name` is one plain file-name component: not empty, not "." or "..", no '/' or '\\', no NUL.
bool is_plain_file_name(const QString& name);

// True when `path` names a file (its last component is a plain file name).
bool is_file_path(const QString& path);

}  // namespace pelmar::detail
