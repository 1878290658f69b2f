/*
 * Creates the seven menus with the bar as their Qt parent, adds them to the bar, and passes the
 * active tab on to those that issue commands.
 */
#include "ui/menu/main_menu.h"

#include "ui/menu/command_menus.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/help_menu.h"
#include "ui/menu/tools_menu.h"

namespace pelmar::ui::menu {

MainMenu::MainMenu(CommandRouter* router, ui_state::UIStateManager* state, QWidget* parent)
    : QMenuBar(parent), router_(router), state_(state) {
    build();
}

void MainMenu::build() {
    file_menu_ = new FileMenu(router_, state_, this);
    edit_menu_ = new EditMenu(router_, this);
    view_menu_ = new ViewMenu(router_, this);
    tools_menu_ = new ToolsMenu(router_, this);
    comments_menu_ = new CommentsMenu(router_, this);
    window_menu_ = new WindowMenu(router_, this);
    help_menu_ = new HelpMenu(router_, this);
    // The list order is the order on the bar. addMenu does not take ownership; the parent given
    // above does.
    for (QMenu* menu : std::initializer_list<QMenu*>{file_menu_, edit_menu_, view_menu_, tools_menu_,
                                                     comments_menu_, window_menu_, help_menu_})
        addMenu(menu);
}

void MainMenu::set_active_tab(int tab) {
    file_menu_->set_current_tab_id(tab);
    // A new command menu has to join this list as well as the one in build(), or it keeps its old
    // tab id when the active tab changes.
    for (base::BaseMenu* menu : std::initializer_list<base::BaseMenu*>{edit_menu_, view_menu_, tools_menu_,
                                                                       comments_menu_, window_menu_})
        menu->component()->set_current_tab_id(tab);
}

}  // namespace pelmar::ui::menu
