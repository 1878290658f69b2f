#pragma once

class QListWidget;
class QListWidgetItem;

namespace pelmar::ui::panels {

// The panels keep each list item's key (page index, comment id, annotation id) in the item's user role (256).

// The row of the first item, from the top, whose key equals `key`; -1 when none does.
int find_row_by_key(const QListWidget& list, int key);

// The key an item keeps.
int key_of(const QListWidgetItem* item);

}  // namespace pelmar::ui::panels
