#pragma once

class QObject;

namespace pelmar {
class ShortcutRegistry;
}

namespace pelmar::ui::menu {

// How one synchronisation went.
struct ShortcutSyncCounts {
    int applied = 0;  // actions given the registry's key
    int cleared = 0;  // actions whose own key was removed
    int skipped = 0;  // command actions left (or made) without a key
};

// Makes the registry the only source of the keys of command actions (actions whose data holds a command id
// other than 0) among `root`'s descendants: a command bound at menu scope in the keyboard policy gets the
// registry's current key, application-wide, or no key when that is empty; any other command action loses the
// key its menu gave it. Separators and actions without a command id keep their keys. The window runs this
// once at start-up, after the user's overrides are loaded, so two menus can never hold one key for different
// commands.
ShortcutSyncCounts sync_shortcuts_to_actions(QObject* root, const ShortcutRegistry& registry);

}  // namespace pelmar::ui::menu
