/*
 * Turns table rows and single entries into menu actions. Command rows go through the menu's
 * add_command, while submenu entries are plain actions whose trigger calls issue_entry on the
 * owning menu.
 */
#include "ui/menu/menu_table.h"

#include <QAction>
#include <QCoreApplication>

#include "bus/keyboard_policy.h"

namespace pelmar::ui::menu {

QKeySequence row_key(const MenuRow& row) {
    if (row.standard != QKeySequence::UnknownKey) return QKeySequence(row.standard);
    return row.key ? QKeySequence(QString::fromLatin1(row.key)) : QKeySequence();
}

QList<QAction*> add_command_rows(base::BaseMenu* menu, const char* context, const QList<MenuRow>& rows) {
    QList<QAction*> actions;
    actions.reserve(rows.size());
    for (const MenuRow& row : rows) {
        // A null text alone makes a separator. The null added for it keeps positions equal: rows
        // A, separator, B give A's action, null, B's action.
        if (!row.text) {
            menu->add_separator();
            actions << nullptr;
            continue;
        }
        actions << menu->add_command(QCoreApplication::translate(context, row.text), row.id, row_key(row),
                                     row.icon ? QString::fromLatin1(row.icon) : QString());
    }
    return actions;
}

QAction* add_plain_action(QMenu* menu, const QString& text, const QString& icon, const QKeySequence& key) {
    QAction* action = menu->addAction(text);
    if (!icon.isEmpty()) action->setIcon(base::menu_icon(icon));
    if (!key.isEmpty()) action->setShortcut(key);
    return action;
}

QAction* bind_to_command(QAction* action, CommandId id) {
    // Without data, the shortcut synchronisation sees a plain entry and does not clear its key for
    // lacking a registry binding.
    if (action && keyboard::find_binding(id)) action->setData(id);
    return action;
}

QAction* add_plain_command(base::BaseMenu* owner, QMenu* submenu, const QString& text, CommandId id,
                           const QKeySequence& key, const QString& icon) {
    QAction* action = bind_to_command(add_plain_action(submenu, text, icon, key), id);
    // With owner as the context object, the connection ends when the owner is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(action, &QAction::triggered, owner, [owner, id] { owner->issue_entry(id); });
    return action;
}

}  // namespace pelmar::ui::menu
