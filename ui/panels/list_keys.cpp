/*
 * Finds list rows by the integer in their user role.
 */
#include "ui/panels/list_keys.h"

#include <QListWidget>

namespace pelmar::ui::panels {

int find_row_by_key(const QListWidget& list, int key) {
    for (int row = 0; row < list.count(); ++row) {
        const QVariant value = list.item(row)->data(Qt::UserRole);
        // Without isValid, an item that has no key would read as 0 and match key 0.
        if (value.isValid() && value.toInt() == key) return row;
    }
    return -1;
}

int key_of(const QListWidgetItem* item) {
    return item->data(Qt::UserRole).toInt();
}

}  // namespace pelmar::ui::panels
