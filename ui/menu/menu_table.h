#pragma once

#include <QKeySequence>
#include <QList>

#include "bus/signal.h"
#include "ui/base/base_menu.h"

// The menus are tables: one row per entry, laid out by one routine, so each menu's build reads like its entry
// list.
namespace pelmar::ui::menu {

// One entry of a command menu. A row with id 0 and no text is a separator; `standard` wins over `key` when
// set.
struct MenuRow {
    const char* text = nullptr;
    CommandId id = 0;
    const char* key = nullptr;
    const char* icon = nullptr;
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
};

// The row's key: the platform's standard sequence, the portable key text, or none.
QKeySequence row_key(const MenuRow& row);

// Adds the rows to `menu` as command actions (texts translated in `context`), in order; returns the actions,
// one per row (null for separators), so a menu can keep the ones others read.
QList<QAction*> add_command_rows(base::BaseMenu* menu, const char* context, const QList<MenuRow>& rows);

// A plain entry of `menu` (no action data): icon in the menus' colour when named, a window-wide key when
// given.
QAction* add_plain_action(QMenu* menu, const QString& text, const QString& icon,
                          const QKeySequence& key = {});

// A plain entry of `submenu` whose trigger sends `id` through `owner` with an empty payload; a key is
// window-wide. A command the keyboard policy binds carries its id (see bind_to_command), so its key is the
// shortcut registry's; any other keeps the key given here.
// Marks `action` as the entry of `id` when the keyboard policy binds that command, so the shortcut
// synchronisation gives it the registry's key (the one the shortcut editor shows and changes). Returns
// `action`.
QAction* bind_to_command(QAction* action, CommandId id);

QAction* add_plain_command(base::BaseMenu* owner, QMenu* submenu, const QString& text, CommandId id,
                           const QKeySequence& key, const QString& icon);

}  // namespace pelmar::ui::menu
