#pragma once

class QListWidget;

namespace pelmar::ui::panels {

// The panels keep each list item's key (page index, comment id, annotation id) in the item's user role (256).

// The row of the first item, from the top, whose key equals `key`; -1 when none does.
int find_row_by_key(const QListWidget& list, int key);

}  // namespace pelmar::ui::panels
