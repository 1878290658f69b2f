#include "ui/menu/shortcut_sync.h"

#include <QAction>
#include <QSet>

#include "support/logging/log_categories.h"
#include "bus/keyboard_policy.h"
#include "bus/shortcut_registry.h"

namespace pelmar::ui::menu {
namespace {

// The command id an action carries, or 0.
CommandId command_of(const QAction* action) {
    if (action->isSeparator() || !action->data().isValid()) return 0;
    bool ok = false;
    const CommandId id = action->data().toUInt(&ok);
    return ok ? id : 0;
}

bool carries_registry_key(const KeyBinding* binding) {
    return binding && binding->scope == BindingScope::MenuAction;
}

// `key` without its Shift when it is one chord of Shift with a symbol that is itself typed with Shift (+, ?,
// …); empty otherwise.
QKeySequence shift_spent(const QKeySequence& key) {
    if (key.count() != 1) return {};
    const QKeyCombination chord = key[0];
    if (!(chord.keyboardModifiers() & Qt::ShiftModifier)) return {};
    static const QList<Qt::Key> shifted{Qt::Key_Plus,      Qt::Key_Question,    Qt::Key_Exclam,
                                        Qt::Key_At,        Qt::Key_NumberSign,  Qt::Key_Dollar,
                                        Qt::Key_Percent,   Qt::Key_AsciiCircum, Qt::Key_Ampersand,
                                        Qt::Key_Asterisk,  Qt::Key_ParenLeft,   Qt::Key_ParenRight,
                                        Qt::Key_Underscore, Qt::Key_Colon,      Qt::Key_QuoteDbl,
                                        Qt::Key_Less,      Qt::Key_Greater,     Qt::Key_BraceLeft,
                                        Qt::Key_BraceRight, Qt::Key_Bar,        Qt::Key_AsciiTilde};
    if (!shifted.contains(chord.key())) return {};
    return QKeySequence(QKeyCombination(chord.keyboardModifiers() & ~Qt::ShiftModifier, chord.key()));
}

}  // namespace

ShortcutSyncCounts sync_shortcuts_to_actions(QObject* root, const ShortcutRegistry& registry) {
    ShortcutSyncCounts counts;
    if (!root) return counts;
    const QList<QAction*> actions = root->findChildren<QAction*>();
    QSet<QKeySequence> owned;
    QList<QPair<QAction*, QKeySequence>> keyed;
    for (QAction* action : actions) {
        const CommandId id = command_of(action);
        if (id == 0) continue;
        const KeyBinding* binding = keyboard::find_binding(id);
        if (carries_registry_key(binding)) {
            const QKeySequence key = registry.current(id);
            action->setShortcut(key);
            if (key.isEmpty()) {
                ++counts.skipped;
            } else {
                action->setShortcutContext(Qt::ApplicationShortcut);
                owned.insert(key);
                keyed << qMakePair(action, key);
                ++counts.applied;
            }
        } else if (!action->shortcut().isEmpty()) {
            action->setShortcut(QKeySequence());
            ++counts.cleared;
        } else {
            ++counts.skipped;
        }
    }
    // On X11 a symbol typed with Shift arrives as the symbol with Shift spent on it: Ctrl+Shift++ is pressed as
    // Ctrl+Shift+= and matched as Ctrl++. Such a key also answers to that form, unless another command has it.
    for (const auto& [action, key] : keyed) {
        const QKeySequence spent = shift_spent(key);
        if (spent.isEmpty() || owned.contains(spent)) continue;
        action->setShortcuts({key, spent});
        owned.insert(spent);
    }
    // A key the user gave a command belongs to that command alone: an entry that had it from its menu (a page
    // layout's Ctrl+3) gives it up, or the key would be ambiguous and neither would act.
    // The entry gets its key back once no command holds it any more.
    static const char* const kMenuKey = "pelmar_menu_key";
    for (QAction* action : actions) {
        if (command_of(action) != 0 || action->isSeparator()) continue;
        const QVariant given = action->property(kMenuKey);
        const QKeySequence own = given.isValid() ? given.value<QKeySequence>() : action->shortcut();
        if (own.isEmpty()) continue;
        if (owned.contains(own)) {
            if (!given.isValid()) action->setProperty(kMenuKey, QVariant::fromValue(own));
            if (!action->shortcut().isEmpty()) ++counts.cleared;
            action->setShortcut(QKeySequence());
        } else if (given.isValid()) {
            action->setShortcut(own);
            action->setProperty(kMenuKey, QVariant());
        }
    }
    qCInfo(ui_log()) << "[MainWindow] actions:"
                     << "applied=" << counts.applied << "cleared=" << counts.cleared
                     << "skipped=" << counts.skipped;
    return counts;
}

}  // namespace pelmar::ui::menu
