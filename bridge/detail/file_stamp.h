#pragma once

#include <QString>

#include <optional>

namespace pelmar::detail {

// What tells one write of a file from another: the file system it is on, its file number there, its size and
// its change time. A file written anew and renamed into place, or written over in place, gets another stamp.
struct FileStamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = -1;
    long long changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
    // The stamp of the file at `path` now (a link followed); nothing when it cannot be read. One stat.
    static std::optional<FileStamp> of(const QString& path);
};

}  // namespace pelmar::detail
