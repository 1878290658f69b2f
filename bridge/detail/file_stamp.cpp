/*
 * Fills a FileStamp from one stat call, giving nothing for an empty path or a failed call.
 */
#include "bridge/detail/file_stamp.h"

#include <sys/stat.h>

#include <QFile>

namespace pelmar::detail {

std::optional<FileStamp> FileStamp::of(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
    FileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    // Joins seconds and nanoseconds: 2 s and 5 ns become 2000000005.
    stamp.changed_ns = static_cast<long long>(info.st_ctim.tv_sec) * 1000000000LL + info.st_ctim.tv_nsec;
    return stamp;
}

}  // namespace pelmar::detail
