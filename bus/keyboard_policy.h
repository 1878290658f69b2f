#pragma once

#include <cstddef>
#include <cstdint>

#include "bus/signal.h"

namespace pelmar {

// Who reacts to a default key binding.
enum class BindingScope : std::uint8_t {
    RegistryShortcut =
        0,           // ShortcutRegistry::apply installs a QShortcut that issues the command as "Keyboard"
    MenuAction = 1,  // the main window's menu action carries the key, application-wide
    WindowKey = 2,   // the main window handles the key itself (tab keys); never bound by the registry
    ViewerKey = 3,  // the page viewer handles the key itself (Delete, Home, End); never bound by the registry
};

// One default binding. `key` is QKeySequence portable text (Latin-1); null or empty means no default key.
struct KeyBinding {
    CommandId id;
    BindingScope scope;
    const char* key;
};

namespace keyboard {

// The 51 default key bindings: every key the menus show comes from here, so the shortcut editor lists it and
// can change it. An entry that is not available (Add Text) has no key, so no listed key does nothing.
// Internal linkage on purpose: every user keeps its own identical copy. No id occurs twice and no two keys
// are equal. Ids 1440, 1441, 1443 and 1444 have no command-table row: the window handles those tab keys
// without a command (New Tab and Close Tab through the File menu's entries, which carry the keys; the two
// tab-switching keys itself).
// clang-format off
constexpr KeyBinding kBindings[] = {
    {103, BindingScope::MenuAction, "Ctrl+N"},
    {100, BindingScope::MenuAction, "Ctrl+O"},
    {101, BindingScope::MenuAction, "Ctrl+S"},
    {104, BindingScope::MenuAction, "Ctrl+Shift+S"},
    {106, BindingScope::MenuAction, "Ctrl+P"},
    {107, BindingScope::MenuAction, "Ctrl+Shift+P"},
    {110, BindingScope::MenuAction, "Ctrl+D"},
    {124, BindingScope::MenuAction, "Alt+F4"},
    {202, BindingScope::MenuAction, "Ctrl+Z"},
    {203, BindingScope::MenuAction, "Ctrl+Y"},
    {208, BindingScope::MenuAction, "Ctrl+X"},
    {205, BindingScope::MenuAction, "Ctrl+C"},
    {207, BindingScope::MenuAction, "Ctrl+V"},
    {209, BindingScope::MenuAction, "Ctrl+A"},
    {310, BindingScope::MenuAction, "Ctrl+F"},
    {237, BindingScope::MenuAction, "F3"},
    {238, BindingScope::MenuAction, "Shift+F3"},
    {200, BindingScope::ViewerKey, "Del"},
    {300, BindingScope::MenuAction, "Ctrl+="},
    {301, BindingScope::MenuAction, "Ctrl+-"},
    {309, BindingScope::MenuAction, "Ctrl+0"},
    {354, BindingScope::MenuAction, "Ctrl+1"},
    {306, BindingScope::MenuAction, "Ctrl+2"},
    {304, BindingScope::MenuAction, "Ctrl+Shift+-"},
    {305, BindingScope::MenuAction, "Ctrl+Shift++"},
    {351, BindingScope::MenuAction, "Ctrl+3"},
    {395, BindingScope::MenuAction, "Ctrl+4"},
    {359, BindingScope::MenuAction, "Ctrl+5"},
    {312, BindingScope::MenuAction, "Ctrl+L"},
    {325, BindingScope::MenuAction, "F4"},
    {303, BindingScope::RegistryShortcut, "PgUp"},
    {302, BindingScope::RegistryShortcut, "PgDown"},
    {370, BindingScope::ViewerKey, "Home"},
    {373, BindingScope::ViewerKey, "End"},
    {400, BindingScope::MenuAction, "Ctrl+H"},
    {401, BindingScope::MenuAction, "Ctrl+U"},
    {402, BindingScope::MenuAction, "Ctrl+Shift+X"},
    {460, BindingScope::MenuAction, "Ctrl+Shift+C"},
    {517, BindingScope::MenuAction, "Ctrl+6"},
    {501, BindingScope::MenuAction, "Ctrl+R"},
    {508, BindingScope::MenuAction, "Ctrl+]"},
    {509, BindingScope::MenuAction, "Ctrl+["},
    {1440, BindingScope::MenuAction, "Ctrl+T"},
    {1441, BindingScope::MenuAction, "Ctrl+W"},
    {1443, BindingScope::WindowKey, "Ctrl+Tab"},
    {1444, BindingScope::WindowKey, "Ctrl+Shift+Tab"},
    {1330, BindingScope::MenuAction, "Ctrl+M"},
    {1335, BindingScope::MenuAction, "Ctrl+Shift+R"},
    {1350, BindingScope::MenuAction, "F1"},
    {1351, BindingScope::MenuAction, "Ctrl+K"},
    {1410, BindingScope::MenuAction, "F12"},
};
// clang-format on

// The first binding of `id`, or null when the command has no default key.
constexpr const KeyBinding* find_binding(CommandId id) {
    for (const KeyBinding& b : kBindings) {
        if (b.id == id) return &b;
    }
    return nullptr;
}

}  // namespace keyboard
}  // namespace pelmar
