/*
 * One walk over the table fills the page lists; lookups never add a page.
 */
#include "brain/tagging/neighbor_index.h"

namespace pelmar::brain::tagging {

NeighborIndex::NeighborIndex(const QHash<int, BlockRecord>& table) {
    for (auto it = table.cbegin(); it != table.cend(); ++it) pages_[it.value().page].append(it.key());
}

const QList<int>& NeighborIndex::ids_on_page(int page) const {
    // Static, so the returned reference stays valid after the call.
    static const QList<int> none;
    const auto it = pages_.constFind(page);
    return it == pages_.cend() ? none : it.value();
}

}  // namespace pelmar::brain::tagging
