/*
 * Keeps one path and stamp per tab, set by remember() and compared with a fresh stamp by
 * written_elsewhere().
 */
#include "handlers/tab_file_stamps.h"

#include <QFileInfo>

namespace pelmar {

void TabFileStamps::remember(int tab, const QString& path) {
    const std::optional<detail::FileStamp> stamp = detail::FileStamp::of(path);
    if (!stamp) {
        // Dropping the entry keeps an older stamp from being compared later.
        seen_.remove(tab);
        return;
    }
    seen_.insert(tab, Seen{QFileInfo(path).absoluteFilePath(), *stamp});
}

void TabFileStamps::forget(int tab) {
    seen_.remove(tab);
}

bool TabFileStamps::written_elsewhere(int tab, const QString& path) const {
    const auto it = seen_.constFind(tab);
    // Both sides are absolute, so a relative and an absolute spelling of one path match.
    if (it == seen_.constEnd() || it->path != QFileInfo(path).absoluteFilePath()) return false;
    const std::optional<detail::FileStamp> now = detail::FileStamp::of(path);
    return now && *now != it->stamp;
}

}  // namespace pelmar
