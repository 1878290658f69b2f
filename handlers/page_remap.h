#pragma once

#include <QList>
#include <QMetaType>

namespace pelmar {

// Where the pages of a document went in one change of its page list: for each page index before the change,
// its index after it, or -1 when the page was deleted. Pages the change added (inserted, copied) have no index
// before it; new_pages() names them. Everything that keeps something by page index applies the same map, so
// that it follows its page and not the page's old number. A plain value.
class PageRemap {
public:
    // A map of no pages.
    PageRemap() = default;

    // `added` pages put at index `at` of `count` pages (at is clamped into 0..count).
    static PageRemap inserted(int count, int at, int added);
    // The pages named in `pages` deleted from `count` pages; names outside the document are ignored.
    static PageRemap removed(int count, const QList<int>& pages);
    // Page `from` of `count` moved so that it ends up at index `to`; indices outside the document: no change.
    static PageRemap moved(int count, int from, int to);
    // Each page named in `pages` copied right after itself (names outside the document are ignored).
    static PageRemap duplicated(int count, const QList<int>& pages);

    int old_count() const { return int(to_.size()); }
    int new_count() const { return new_count_; }
    // The index after the change of the page that had `old_page` before it; -1 when that page was deleted or
    // never was one.
    int map(int old_page) const;
    // The indices after the change that no page from before it took (inserted or copied pages), ascending.
    QList<int> new_pages() const;
    // True when every page keeps its index and none was added.
    bool is_identity() const;

private:
    // From the page order after the change: for each new index, the old index it holds, -1 for a new page.
    static PageRemap from_order(int count, const QList<int>& order);

    QList<int> to_;
    int new_count_ = 0;
};

}  // namespace pelmar

Q_DECLARE_METATYPE(pelmar::PageRemap)
