/*
 * Creates the two tagging docks on first request and hands each to the controller, which from then
 * on is where they are looked up. TagDocks itself holds just two plain pointers, so copies of it
 * work on the same docks. Asking for a dock goes through the same steps: return the one already
 * made, else create it, place it, and register it.
 */
#include "ui/tagging/tag_docks.h"

#include <QMainWindow>

#include "ui/tagging/tag_find_replace_panel.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/tag_sidebar_manager.h"

namespace pelmar::ui::main_window {

panels::TagFindReplacePanel* TagDocks::find_replace_panel_if_made() const {
    return manager ? manager->find_replace_panel() : nullptr;
}

panels::TagFindReplacePanel* TagDocks::find_replace_panel() const {
    if (!window || !manager) return nullptr;
    if (panels::TagFindReplacePanel* made = manager->find_replace_panel()) return made;
    // The object name set in the panel's constructor is what restoreDockWidget() matches against
    // the saved layout, so it must be set before that call.
    auto* panel = new panels::TagFindReplacePanel(window);
    // A layout restored before the dock existed keeps its place for it.
    if (!window->restoreDockWidget(panel)) {
        window->addDockWidget(Qt::RightDockWidgetArea, panel);
        // Uses the lookup that makes nothing, so opening this panel does not create the sidebar as
        // a side effect.
        if (panels::TagSidebar* made = sidebar_if_made()) window->tabifyDockWidget(made, panel);
        panel->hide();
    }
    panel->set_available_tags(panels::TagSidebar::all_tags());
    manager->set_find_replace_panel(panel);
    return panel;
}

panels::TagFindReplacePanel* TagDocks::show_find_replace_panel() const {
    panels::TagFindReplacePanel* panel = find_replace_panel();
    if (!panel) return nullptr;
    panel->show();
    panel->raise();
    return panel;
}

panels::TagSidebar* TagDocks::sidebar_if_made() const {
    return manager ? manager->sidebar() : nullptr;
}

panels::TagSidebar* TagDocks::sidebar() const {
    if (!window || !manager) return nullptr;
    if (panels::TagSidebar* made = manager->sidebar()) return made;
    auto* sidebar = new panels::TagSidebar(window);
    // A layout restored before the dock existed keeps its place (and its being shown) for it.
    if (!window->restoreDockWidget(sidebar)) {
        window->addDockWidget(Qt::RightDockWidgetArea, sidebar);
        sidebar->hide();
    }
    // The lambda captures a copy because it may run long after the TagDocks it was called on is
    // gone.
    const TagDocks docks = *this;
    QObject::connect(sidebar, &panels::TagSidebar::find_replace_requested, manager,
                     [docks] { docks.show_find_replace_panel(); });
    manager->set_sidebar(sidebar);
    return sidebar;
}

TagDocks build_tag_docks(QMainWindow& window, brain::tagging::TagBrainAccess* brain,
                         viewer::ViewerWidget* viewer) {
    TagDocks docks;
    docks.window = &window;
    // The controller starts without docks; they reach it later through set_sidebar() and
    // set_find_replace_panel().
    docks.manager = new TagSidebarManager(nullptr, nullptr, viewer, brain, &window);
    return docks;
}

}  // namespace pelmar::ui::main_window
