#pragma once

#include <QHash>
#include <QString>

#include "bridge/detail/file_stamp.h"

namespace pelmar {

// The file each tab's document was read from or last written to, as the file system told it apart then
// (device, file number, size, change time). A save asks before it replaces a file that is no longer that one:
// another program wrote it, another tab of this program saved it, or it was replaced. Each call is one stat;
// GUI thread.
class TabFileStamps {
public:
    // `tab` has just read the file at `path`, or written it.
    void remember(int tab, const QString& path);
    void forget(int tab);
    // The file at `path` is not the one `tab` read or wrote last. False when `tab` remembers no file at
    // `path` (never read or written there) and when nothing is at `path` now (nobody's bytes would be lost).
    bool written_elsewhere(int tab, const QString& path) const;

private:
    struct Seen {
        QString path;
        detail::FileStamp stamp;
    };
    QHash<int, Seen> seen_;
};

}  // namespace pelmar
