/*
 * Fills the toolbar once, in the constructor, with action pointers taken from the menus of
 * main_menu_. The menus must therefore exist before this toolbar is built, as a menu made later is
 * not picked up. Adding an action to a toolbar does not transfer its ownership, so whoever owns
 * the actions keeps that duty.
 */
#include "ui/toolbar/main_toolbar.h"

#include "ui/menu/command_menus.h"
#include "ui/menu/file_menu.h"
#include "ui/menu/main_menu.h"
#include "ui/menu/tools_menu.h"

namespace pelmar::ui::toolbar {

MainToolbar::MainToolbar(CommandRouter* router, menu::MainMenu* main_menu, QWidget* parent)
    : QToolBar(tr("Main"), parent), router_(router), main_menu_(main_menu) {
    build();
}

void MainToolbar::build() {
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(18, 18));
    // A null main_menu_ makes all four pointers null; the calls below then pass null entries,
    // which the group lambda drops.
    const menu::FileMenu* file = main_menu_ ? main_menu_->file_menu() : nullptr;
    const menu::EditMenu* edit = main_menu_ ? main_menu_->edit_menu() : nullptr;
    const menu::ViewMenu* view = main_menu_ ? main_menu_->view_menu() : nullptr;
    const menu::ToolsMenu* tools = main_menu_ ? main_menu_->tools_menu() : nullptr;
    // A missing menu leaves its entries out; the group's separator stays.
    const auto group = [this](std::initializer_list<QAction*> actions, bool separator) {
        for (QAction* action : actions)
            if (action) addAction(action);
        if (separator) addSeparator();
    };
    // With every entry present these calls give 19 buttons and 7 separators; without the tools
    // menu it is 12 buttons and still 7 separators.
    group({file ? file->new_action : nullptr, file ? file->open_action : nullptr,
           file ? file->save_action : nullptr},
          true);
    group({edit ? edit->undo_action : nullptr, edit ? edit->redo_action : nullptr}, true);
    group({view ? view->prev_page_action : nullptr, view ? view->next_page_action : nullptr}, true);
    group({view ? view->zoom_out_action : nullptr, view ? view->zoom_in_action : nullptr}, true);
    group({tools ? tools->highlight_action : nullptr, tools ? tools->pen_action : nullptr,
           tools ? tools->eraser_action : nullptr},
          true);
    group({tools ? tools->rectangle_action : nullptr, tools ? tools->circle_action : nullptr,
           tools ? tools->line_action : nullptr, tools ? tools->arrow_action : nullptr},
          true);
    group({edit ? edit->find_action : nullptr}, true);
    group({view ? view->sidebar_action : nullptr, view ? view->fullscreen_action : nullptr}, false);
}

}  // namespace pelmar::ui::toolbar
