#pragma once

#include "brain/tagging/block_record.h"

#include <QHash>
#include <QList>

// The ids of a neighbour table grouped by page, each page's ids in the table's iteration order, so a search
// for a block's neighbours reads one page instead of the whole document and still meets equal candidates in
// the table's order. It holds ids, not pointers: the table may replace the values of known ids (no new ids)
// while the index is in use, and lookups then read the current values.
namespace pelmar::brain::tagging {

class NeighborIndex {
public:
    explicit NeighborIndex(const QHash<int, BlockRecord>& table);

    // Empty for a page without blocks.
    const QList<int>& ids_on_page(int page) const;

private:
    QHash<int, QList<int>> pages_;
};

}  // namespace pelmar::brain::tagging
