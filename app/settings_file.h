#pragma once

#include <QString>
#include <QStringList>

class QSettings;

namespace pelmar::core {

// Path of "pelmar.ini" in the writable application configuration folder (follows the organisation and
// application names, so those must be set first). When that name is taken by something that is neither a
// regular file nor a folder (a named pipe or a device, whose read would block or never end), a name inside it
// is returned instead: every open of that fails at once ("not a folder"), so readers get the defaults and
// every write reports its failure, and nothing waits.
QString settings_file_path();

// Writes `settings` to disk now and tells whether that worked. A failure (folder missing or not writable, the
// path taken by a folder) is logged as a warning that starts with `tag`; Qt writes through a temporary file, so
// the file on disk is either the old one or the new one, never half of each.
bool sync_settings(QSettings& settings, const char* tag);

// Looks at the settings folder and file before the program reads them, and says in plain sentences (naming
// the file, and what the program does about it) everything that keeps the settings from being read or saved:
// a folder that is a file or cannot be made, a settings name taken by a pipe, device or folder, a file that
// is unreadable, binary, damaged or too large, a read-only file or folder. A file the program cannot use is
// moved aside to "pelmar.ini.bad" (kept for the user; the program starts with defaults and can save again); a
// readable but read-only file is left as it is and read. Empty when all is well. Permissions are tried with
// real opens, so they hold for the file-system user. GUI thread, before the first read of the settings.
QStringList check_settings_file();

}  // namespace pelmar::core
