/*
 * Makes cache folders and files accessible to their owner alone. A file request first goes through
 * the folder routine for the parent, then opens the file and sets its mode. The folder routine
 * normalises the path and compares it with the application data folder: inside that tree it walks
 * down one level at a time, outside it only a missing target is touched. Failures come back as
 * false after a logged warning, except for an empty path, which returns false silently.
 */
#include "core/persistent/storage/private_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>

#include "core/persistent/storage/doc_cache_paths.h"

namespace pelmar::core::persistent::storage {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Makes one folder 0700 (creating it when missing); a folder of another user is left alone and fails.
bool private_folder_step(const QString& folder) {
    const QByteArray native = QFile::encodeName(folder);
    // Creating first and asking afterwards leaves no gap between a check and the creation: if
    // another process makes the folder meanwhile, EEXIST leads to the mode check below.
    if (::mkdir(native.constData(), kFolderMode) == 0) return true;
    if (errno != EEXIST) return false;
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    // Only the nine permission bits count, so 0700 with a set-group-ID bit also passes without a
    // chmod.
    if ((st.st_mode & 0777) == kFolderMode) return true;
    return ::chmod(native.constData(), kFolderMode) == 0;
}

// `folder` relative to the application data folder, or empty when it lies outside.
QString inside_base(const QString& folder) {
    const QString base = QDir::cleanPath(DocCachePaths::base_root());
    if (base.isEmpty()) return {};
    if (folder == base) return QStringLiteral(".");
    // The added slash keeps siblings out: with base /data/app, /data/app2/x is outside, while
    // /data/app/a/b yields "a/b".
    if (!folder.startsWith(base + QLatin1Char('/'))) return {};
    return folder.mid(base.size() + 1);
}

}  // namespace

bool make_private_folder(const QString& folder) {
    if (folder.isEmpty()) return false;
    // Resolving ".." before the prefix test stops a path such as /data/app/../x from counting as
    // inside /data/app.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString relative = inside_base(clean);
    bool ok = true;
    if (relative.isEmpty()) {
        // Not the cache's own tree: an existing folder is left as it is; a missing one is made private.
        if (QFileInfo(clean).isDir()) return true;
        const QString parent = QFileInfo(clean).absolutePath();
        ok = (QFileInfo(parent).isDir() || QDir().mkpath(parent)) && private_folder_step(clean);
    } else {
        QString current = QDir::cleanPath(DocCachePaths::base_root());
        ok = QFileInfo(current).isDir() || QDir().mkpath(current);
        ok = ok && private_folder_step(current);
        if (relative != QLatin1String(".")) {
            // For "a/b" this handles base/a, then base/a/b; each mkdir needs the level above it,
            // so the first failure ends the walk.
            for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
                current += QLatin1Char('/') + part;
                if (!private_folder_step(current)) {
                    ok = false;
                    break;
                }
            }
        }
    }
    if (!ok) qCWarning(lcPaths()) << "cannot make private folder" << clean << ":" << strerror(errno);
    return ok;
}

bool make_private_file(const QString& path) {
    if (path.isEmpty() || !make_private_folder(QFileInfo(path).absolutePath())) return false;
    const QByteArray native = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its content.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        qCWarning(lcPaths()) << "cannot open" << path << ":" << strerror(errno);
        return false;
    }
    // The mode passed to open applies only to a newly created file; an existing 0644 file becomes
    // 0600 here.
    const bool ok = ::fchmod(fd, kFileMode) == 0;
    ::close(fd);
    if (!ok) qCWarning(lcPaths()) << "cannot make" << path << "private";
    return ok;
}

}  // namespace pelmar::core::persistent::storage
