#pragma once

#include <functional>

class QAction;
class QDockWidget;
class QMenu;
class QString;

namespace pelmar::ui::main_window {

// Adds to `menu` a checkable entry `text` for a dock that is made on first use. Choosing the entry makes the
// dock through `make` when it does not exist yet and shows it (raised) or hides it; its check mark is set
// from the dock each time the menu opens (`made` answers the dock, or null while it is not made), so it is
// right however the dock was shown or closed meanwhile. Returns the entry, owned by the menu. GUI thread
// only.
QAction* add_dock_entry(QMenu* menu, const QString& text, std::function<QDockWidget*()> make,
                        std::function<QDockWidget*()> made);

}  // namespace pelmar::ui::main_window
