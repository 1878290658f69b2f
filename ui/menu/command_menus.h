#pragma once

#include "ui/base/base_menu.h"

class QAction;
class QActionGroup;

// Four of the window's menus are plain tables of command actions: every entry issues one command with
// {"tab_id": tab} under the menu's fixed source name. The View menu adds an exclusive page-layout group and a
// Show/Hide submenu, to which the main window appends its dock toggles. Built once in the constructors; the
// actions others read are kept by name. GUI thread only.
namespace pelmar::ui::menu {

class EditMenu : public base::BaseMenu {
    Q_OBJECT
public:
    EditMenu(CommandRouter* router, QWidget* parent);
    QString source_name() const override { return QStringLiteral("EditMenu"); }

    QAction* undo_action = nullptr;
    QAction* redo_action = nullptr;
    QAction* find_action = nullptr;
    QAction* find_replace_action = nullptr;

private:
    void build();
};

class ViewMenu : public base::BaseMenu {
    Q_OBJECT
public:
    ViewMenu(CommandRouter* router, QWidget* parent);
    QString source_name() const override { return QStringLiteral("ViewMenu"); }

    QAction* zoom_in_action = nullptr;
    QAction* zoom_out_action = nullptr;
    QAction* next_page_action = nullptr;
    QAction* prev_page_action = nullptr;
    QAction* sidebar_action = nullptr;
    QAction* toolbar_action = nullptr;
    QAction* statusbar_action = nullptr;
    QAction* fullscreen_action = nullptr;
    QMenu* layout_menu = nullptr;
    QActionGroup* layout_group = nullptr;
    // The "&Show/Hide" submenu.
    QMenu* panels_menu = nullptr;

private:
    void build();
    void build_layout_submenu();
    void build_panels_submenu();
};

class CommentsMenu : public base::BaseMenu {
    Q_OBJECT
public:
    CommentsMenu(CommandRouter* router, QWidget* parent);
    QString source_name() const override { return QStringLiteral("CommentsMenu"); }

private:
    void build();
};

class WindowMenu : public base::BaseMenu {
    Q_OBJECT
public:
    WindowMenu(CommandRouter* router, QWidget* parent);
    QString source_name() const override { return QStringLiteral("WindowMenu"); }

private:
    void build();
};

}  // namespace pelmar::ui::menu
