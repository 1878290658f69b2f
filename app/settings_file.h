#pragma once

#include <QString>

class QSettings;

namespace pelmar::core {

// Path of "pelmar.ini" in the writable application configuration folder (follows the organisation and
// application names, so those must be set first).
QString settings_file_path();

// Writes `settings` to disk now and tells whether that worked. A failure (folder missing or not writable, the
// path taken by a folder) is logged as a warning that starts with `tag`; Qt writes through a temporary file, so
// the file on disk is either the old one or the new one, never half of each.
bool sync_settings(QSettings& settings, const char* tag);

}  // namespace pelmar::core
