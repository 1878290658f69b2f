#include "ui/menu/shortcut_sync.h"

#include <QAction>

#include "app/logging/log_categories.h"
#include "bus/keyboard_policy.h"
#include "bus/shortcut_registry.h"

namespace pelmar::ui::menu {

ShortcutSyncCounts sync_shortcuts_to_actions(QObject* root, const ShortcutRegistry& registry) {
    ShortcutSyncCounts counts;
    if (!root) return counts;
    for (QAction* action : root->findChildren<QAction*>()) {
        if (action->isSeparator() || !action->data().isValid()) continue;
        bool ok = false;
        const CommandId id = action->data().toUInt(&ok);
        if (!ok || id == 0) continue;
        const KeyBinding* binding = keyboard::find_binding(id);
        if (binding && binding->scope == BindingScope::MenuAction) {
            const QKeySequence key = registry.current(id);
            action->setShortcut(key);
            if (key.isEmpty()) {
                ++counts.skipped;
            } else {
                action->setShortcutContext(Qt::ApplicationShortcut);
                ++counts.applied;
            }
        } else if (!action->shortcut().isEmpty()) {
            action->setShortcut(QKeySequence());
            ++counts.cleared;
        } else {
            ++counts.skipped;
        }
    }
    qCInfo(ui_log()) << "[MainWindow] actions:"
                     << "applied=" << counts.applied << "cleared=" << counts.cleared
                     << "skipped=" << counts.skipped;
    return counts;
}

}  // namespace pelmar::ui::menu
