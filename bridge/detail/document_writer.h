#pragma once

#include <QString>

#include "bridge/pdfium/engine_api.h"

namespace pelmar::detail {

// Writes `document` in full (no incremental update) to `path`. The bytes go to a temporary file in the same
// folder that replaces `path` only once the engine reported success and every byte reached the disk, so a
// failed save leaves an existing file untouched and the engine may keep reading the file it opened while the
// copy is written. Every write, the sync and the close are checked (a full disk on the last block fails the
// save). On failure `reason`, when given, receives the system's reason (empty when the engine itself
// refused). The caller holds the engine lock.
bool write_document(FPDF_DOCUMENT document, const QString& path, QString* reason = nullptr);

// True when `name` is one plain file-name component: not empty, not "." or "..", no '/' or '\\', no NUL.
bool is_plain_file_name(const QString& name);

// True when `path` names a file (its last component is a plain file name).
bool is_file_path(const QString& path);

}  // namespace pelmar::detail
