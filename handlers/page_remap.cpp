/*
 * Builds the map from old to new page indices for one change of a page list. Each factory writes
 * down the page order after the change, with -1 for an added page, and from_order inverts that
 * list, so the rules for deleted and new pages live in one place.
 */
#include "handlers/page_remap.h"

#include <algorithm>

namespace pelmar {

PageRemap PageRemap::from_order(int count, const QList<int>& order) {
    PageRemap remap;
    remap.to_.fill(-1, std::max(count, 0));
    remap.new_count_ = int(order.size());
    // The order {0, -1, 1, 2} for 3 old pages gives the map {0, 2, 3} and a new count of 4. Old
    // pages missing from the order keep the -1 they were filled with.
    for (int now = 0; now < order.size(); ++now)
        if (order[now] >= 0 && order[now] < count) remap.to_[order[now]] = now;
    return remap;
}

PageRemap PageRemap::inserted(int count, int at, int added) {
    at = std::clamp(at, 0, std::max(count, 0));
    QList<int> order;
    for (int page = 0; page < at; ++page) order << page;
    for (int i = 0; i < added; ++i) order << -1;
    for (int page = at; page < count; ++page) order << page;
    return from_order(count, order);
}

PageRemap PageRemap::removed(int count, const QList<int>& pages) {
    QList<int> order;
    for (int page = 0; page < count; ++page)
        if (!pages.contains(page)) order << page;
    return from_order(count, order);
}

PageRemap PageRemap::moved(int count, int from, int to) {
    QList<int> order;
    for (int page = 0; page < count; ++page) order << page;
    // moved(4, 0, 2) gives the order {1, 2, 0, 3}, so page 0 maps to 2 and pages 1 and 2 step
    // down.
    if (from >= 0 && from < count && to >= 0 && to < count) order.move(from, to);
    return from_order(count, order);
}

PageRemap PageRemap::duplicated(int count, const QList<int>& pages) {
    QList<int> order;
    for (int page = 0; page < count; ++page) {
        order << page;
        if (pages.contains(page)) order << -1;
    }
    return from_order(count, order);
}

int PageRemap::map(int old_page) const {
    return old_page >= 0 && old_page < to_.size() ? to_[old_page] : -1;
}

QList<int> PageRemap::new_pages() const {
    QList<bool> taken(new_count_, false);
    for (int now : to_)
        if (now >= 0) taken[now] = true;
    QList<int> fresh;
    for (int now = 0; now < new_count_; ++now)
        if (!taken[now]) fresh << now;
    return fresh;
}

bool PageRemap::is_identity() const {
    // Equal counts alone prove nothing, as a deletion and an insertion can cancel out; hence the
    // check of each page below.
    if (new_count_ != to_.size()) return false;
    for (int page = 0; page < to_.size(); ++page)
        if (to_[page] != page) return false;
    return true;
}

}  // namespace pelmar
