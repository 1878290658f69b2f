/*
 * Derives one folder per user and cache, and creates and cleans up uniquely named working files in
 * it. create_file() and remove_stale() ask path() for the folder again on each call, so nothing is
 * held between calls, and both give up when it comes back empty. Clean-up goes by file name alone
 * and cannot tell a file in use from a leftover.
 */
#include "core/persistent/search/working_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "core/persistent/search/search_index.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "support/files/private_runtime_folder.h"

namespace pelmar::core::persistent::search {
namespace {

// Must keep matching the names create_file() builds, or remove_stale() would pass over them.
const QString kPattern = QStringLiteral("pelmar_*.fts5");

// write() may accept part of the data: if it takes 4 of 10 bytes, the next round starts at offset
// 4. An interrupted call is repeated, while a return of 0 counts as failure so that the loop
// cannot spin.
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
    const QByteArray cache =
        QCryptographicHash::hash(storage::DocCachePaths::base_root().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    const QString folder = private_runtime_folder(
        QStringLiteral("pelmar-index-%1-%2").arg(::getuid()).arg(QString::fromLatin1(cache)));
    if (folder.isEmpty()) qCWarning(lcSI()) << "no private working folder (not made, or not private)";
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
    // Closing can report a write error that write() itself did not, so its result counts before
    // the file is handed out.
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
