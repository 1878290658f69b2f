#pragma once

#include <QList>

#include <optional>
#include <utility>

namespace pelmar::detail {

// The ids the bridge names a document's annotations by: given once and kept for the document's life, whatever
// is added to or taken from a page and wherever its page goes in the page list, so an edit reaches the
// annotation the user picked even when another one of the same kind lies at the same place. An annotation the
// file brought is named from its place in the file as opened (page << 16 | index on the page), so ids read
// from the same file before (a document cache) name the same annotations; one made later takes the next
// number above all of those, never given again. A page's ids follow the engine's order of its annotations
// (FPDFPage_GetAnnot's index) and are made when the page is first asked about, from the engine's count then.
// A plain value; the bridge calls it holding its document lock.
class AnnotationIds {
public:
    // A document of `pages` pages as its file holds them; forgets every id given before.
    void opened(int pages);

    // The id of the annotation at `index` of `page`, where the engine holds `count` annotations.
    int id_at(int page, int index, int count);
    // The index on `page` (`count` annotations there) of the annotation `id` names; -1 when none there.
    int index_of(int page, int id, int count);
    // Where annotation `id` stands now (its page and index), for a page whose ids were given; nothing when no
    // page given ids holds it.
    std::optional<std::pair<int, int>> place_of(int id) const;
    // An annotation appended to `page`, which held `count_before`: its new id.
    int appended(int page, int count_before);
    // The annotation at `index` taken from `page`, which held `count_before`.
    void removed(int page, int index, int count_before);

    // The page list changed: `added` new pages put at `at`; the pages named deleted (indices as before the
    // change, in any order); page `from` moved so that it ends up at index `to`.
    void pages_inserted(int at, int added);
    void pages_removed(const QList<int>& pages);
    void page_moved(int from, int to);

private:
    struct Page {
        int opened = -1;                // its index in the file as opened; -1 for a page added since
        std::optional<QList<int>> ids;  // made on the first ask
    };
    QList<int>& ids_of(int page, int count);
    int fresh() { return next_++; }

    QList<Page> pages_;
    int next_ = 0;
};

}  // namespace pelmar::detail
