#pragma once

#include <QToolBar>

namespace pelmar {
class CommandRouter;
}
namespace pelmar::ui::menu {
class MainMenu;
}

namespace pelmar::ui::toolbar {

// The main toolbar holds no actions of its own: it shows the very actions of the menu bar's entries, so a
// click does exactly what the menu entry does and enabling one changes both. Groups whose menu is missing are
// skipped.
class MainToolbar : public QToolBar {
    Q_OBJECT
public:
    MainToolbar(CommandRouter* router, menu::MainMenu* main_menu, QWidget* parent);

private:
    void build();

    CommandRouter* router_;
    menu::MainMenu* main_menu_;
};

}  // namespace pelmar::ui::toolbar
