/*
 * Keeps one entry per page, in page list order, each holding its annotations' ids in engine order.
 * The lists are filled lazily by ids_of, which the lookups and the edits go through, except
 * place_of, which only searches lists already made. Callers pass the engine's annotation count,
 * taken before the change when reporting an edit, and must report page list changes too, or
 * entries and pages drift apart.
 */
#include "bridge/detail/annotation_ids.h"

#include <QDebug>

#include <algorithm>
#include <functional>

namespace pelmar::detail {

namespace {

// Places that fit an id of page << 16 | index; annotations beyond them are numbered as new ones are.
constexpr int kPlacedPages = 0x7FFF;
constexpr int kPlacedIndices = 0x10000;

}  // namespace

void AnnotationIds::opened(int pages) {
    pages_.clear();
    pages = std::max(pages, 0);
    pages_.reserve(pages);
    for (int page = 0; page < pages; ++page) pages_.append(Page{page, std::nullopt});
    // New ids start above every placed one: with 3 pages the highest placed id is 2 << 16 | 0xFFFF
    // = 196607 and next_ starts at 196608.
    next_ = std::min(std::max(pages, 1), kPlacedPages) << 16;
}

QList<int>& AnnotationIds::ids_of(int page, int count) {
    while (pages_.size() <= page) pages_.append(Page{});
    Page& p = pages_[page];
    if (!p.ids) {
        p.ids = QList<int>();
        p.ids->reserve(count);
        for (int i = 0; i < count; ++i) {
            // The index at opening counts, not the present one: a page opened at 2 and since moved
            // to 0 still names its first annotation 2 << 16 = 131072.
            const bool placed = p.opened >= 0 && p.opened < kPlacedPages && i < kPlacedIndices;
            p.ids->append(placed ? (p.opened << 16) | i : fresh());
        }
    }
    QList<int>& ids = *p.ids;
    if (ids.size() != count) {
        // Only the bridge's own paths change a page's annotations; one that did without saying so leaves the
        // page's ids as the engine now counts them, new ones for what it added.
        qWarning() << "[AnnotationIds] page" << page << "holds" << count << "annotations, known" << ids.size();
        while (ids.size() > count) ids.removeLast();
        while (ids.size() < count) ids.append(fresh());
    }
    return ids;
}

int AnnotationIds::id_at(int page, int index, int count) {
    if (page < 0 || index < 0 || index >= count) return -1;
    return ids_of(page, count).at(index);
}

int AnnotationIds::index_of(int page, int id, int count) {
    if (page < 0 || id < 0) return -1;
    return int(ids_of(page, count).indexOf(id));
}

std::optional<std::pair<int, int>> AnnotationIds::place_of(int id) const {
    if (id < 0) return std::nullopt;
    for (int page = 0; page < pages_.size(); ++page) {
        const std::optional<QList<int>>& ids = pages_[page].ids;
        if (!ids) continue;
        if (const qsizetype index = ids->indexOf(id); index >= 0)
            return std::pair<int, int>{page, int(index)};
    }
    return std::nullopt;
}

int AnnotationIds::appended(int page, int count_before) {
    if (page < 0) return -1;
    const int id = fresh();
    ids_of(page, count_before).append(id);
    return id;
}

void AnnotationIds::removed(int page, int index, int count_before) {
    if (page < 0 || index < 0 || index >= count_before) return;
    // Ids are made before the removal, so the others keep theirs: taking index 0 of three on the
    // first page leaves 1 and 2.
    ids_of(page, count_before).removeAt(index);
}

void AnnotationIds::pages_inserted(int at, int added) {
    at = std::clamp(at, 0, int(pages_.size()));
    for (int i = 0; i < added; ++i) pages_.insert(at, Page{});
}

void AnnotationIds::pages_removed(const QList<int>& pages) {
    QList<int> sorted = pages;
    // Deleting from the highest index down keeps the remaining indices valid, and dropping
    // duplicates stops {1, 1} from also deleting the page that slides into place 1.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int page : sorted)
        if (page >= 0 && page < pages_.size()) pages_.removeAt(page);
}

void AnnotationIds::page_moved(int from, int to) {
    if (from < 0 || from >= pages_.size() || to < 0 || to >= pages_.size() || from == to) return;
    pages_.move(from, to);
}

}  // namespace pelmar::detail
