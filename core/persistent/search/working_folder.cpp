#include "core/persistent/search/working_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "core/persistent/search/search_index.h"
#include "core/persistent/storage/doc_cache_paths.h"

namespace pelmar::core::persistent::search {
namespace {

const QString kPattern = QStringLiteral("pelmar_*.fts5");

// A folder we made or own: no link, a directory, our user, nobody else may enter it.
bool is_private_folder(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) == 0700) return true;
    return ::chmod(path.constData(), 0700) == 0;
}

bool write_all(int fd, const QByteArray& content) {
    qsizetype done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

QString WorkingFolder::path() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QDir::tempPath();
    if (base.isEmpty()) return {};
    const QByteArray cache =
        QCryptographicHash::hash(storage::DocCachePaths::base_root().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    const QString folder = QDir(base).filePath(
        QStringLiteral("pelmar-index-%1-%2").arg(::getuid()).arg(QString::fromLatin1(cache)));
    const QByteArray native = QFile::encodeName(folder);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcSI()) << "cannot create working folder" << folder;
        return {};
    }
    if (!is_private_folder(native)) {
        qCWarning(lcSI()) << "working folder is not private, refused:" << folder;
        return {};
    }
    return folder;
}

QString WorkingFolder::create_file(const QByteArray& content) {
    const QString folder = path();
    if (folder.isEmpty()) return {};
    const QString file = QDir(folder).filePath(
        QStringLiteral("pelmar_%1.fts5").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const QByteArray native = QFile::encodeName(file);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        qCWarning(lcSI()) << "cannot write working file" << file;
        return {};
    }
    const bool written = write_all(fd, content);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        qCWarning(lcSI()) << "short write to working file";
        ::unlink(native.constData());
        return {};
    }
    return file;
}

int WorkingFolder::remove_stale() {
    const QString folder = path();
    if (folder.isEmpty()) return 0;
    int removed = 0;
    for (const QFileInfo& info :
         QDir(folder).entryInfoList({kPattern}, QDir::Files | QDir::System | QDir::Hidden))
        if (QFile::remove(info.absoluteFilePath())) ++removed;
    return removed;
}

}  // namespace pelmar::core::persistent::search
