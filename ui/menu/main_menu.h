#pragma once

#include <QMenuBar>

namespace pelmar {
class CommandRouter;
}
namespace pelmar::ui_state {
class UIStateManager;
}

namespace pelmar::ui::menu {

class FileMenu;
class EditMenu;
class ViewMenu;
class ToolsMenu;
class CommentsMenu;
class WindowMenu;
class HelpMenu;

// The window's menu bar: File, Edit, View, Tools, Comments, Window and Help, made once in that order and
// owned through the Qt parent. Neither pointer is owned; either may be null. GUI thread only.
class MainMenu : public QMenuBar {
    Q_OBJECT
public:
    MainMenu(CommandRouter* router, ui_state::UIStateManager* state, QWidget* parent);

    FileMenu* file_menu() const { return file_menu_; }
    EditMenu* edit_menu() const { return edit_menu_; }
    ViewMenu* view_menu() const { return view_menu_; }
    ToolsMenu* tools_menu() const { return tools_menu_; }
    CommentsMenu* comments_menu() const { return comments_menu_; }
    WindowMenu* window_menu() const { return window_menu_; }
    HelpMenu* help_menu() const { return help_menu_; }

    // The active tab for the six command menus (the Help menu issues nothing): the File menu's own
    // current_tab_id, the others' components.
    void set_active_tab(int tab);

private:
    void build();

    CommandRouter* router_;
    ui_state::UIStateManager* state_;
    FileMenu* file_menu_ = nullptr;
    EditMenu* edit_menu_ = nullptr;
    ViewMenu* view_menu_ = nullptr;
    ToolsMenu* tools_menu_ = nullptr;
    CommentsMenu* comments_menu_ = nullptr;
    WindowMenu* window_menu_ = nullptr;
    HelpMenu* help_menu_ = nullptr;
};

}  // namespace pelmar::ui::menu
