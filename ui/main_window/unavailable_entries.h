#pragma once

namespace pelmar::ui::menu {
class MainMenu;
}

namespace pelmar::ui::main_window {

// Menu entries (and the toolbar buttons and keys that share their actions) whose work the program cannot do
// yet: each is disabled, and its status tip and tool tip say why, so no enabled entry does nothing. Entries
// the menus do not hold are skipped. Every menu shows its entries' tool tips on hover, so the reason is read
// where the pointer is. GUI thread only.
void disable_unavailable_entries(menu::MainMenu& menus);

}  // namespace pelmar::ui::main_window
