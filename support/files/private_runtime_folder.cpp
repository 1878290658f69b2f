/*
 * Finds or makes a per-user folder below a base folder, then returns its path only once what
 * stands there passes a check.
 */
#include "support/files/private_runtime_folder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace pelmar {

namespace {

// A folder we made or own: no link, a directory, our user, nobody else may enter it.
bool is_private_folder(const QByteArray& path) {
    struct stat st {};
    // lstat reports a link itself, not its target, so a link fails the directory test.
    if (::lstat(path.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) == 0700) return true;
    return ::chmod(path.constData(), 0700) == 0;
}

}  // namespace

QString private_runtime_folder(const QString& name) {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    if (base.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    const QString folder = QDir(base).filePath(name);
    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is let through because the check that follows judges an existing folder like a new
    // one.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
    return is_private_folder(native) ? folder : QString();
}

}  // namespace pelmar
