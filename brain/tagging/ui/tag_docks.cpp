#include "brain/tagging/ui/tag_docks.h"

#include <QMainWindow>

#include "brain/tagging/ui/tag_find_replace_panel.h"
#include "brain/tagging/ui/tag_sidebar.h"
#include "brain/tagging/ui/tag_sidebar_manager.h"

namespace pelmar::ui::main_window {

TagDocks build_tag_docks(QMainWindow& window, brain::tagging::TagBrainAccess* brain,
                         viewer::ViewerWidget* viewer) {
    TagDocks docks;
    docks.sidebar = new panels::TagSidebar(&window);
    docks.panel = new panels::TagFindReplacePanel(&window);
    window.addDockWidget(Qt::RightDockWidgetArea, docks.sidebar);
    window.addDockWidget(Qt::RightDockWidgetArea, docks.panel);
    window.tabifyDockWidget(docks.sidebar, docks.panel);
    docks.sidebar->raise();
    docks.sidebar->hide();
    docks.panel->hide();
    docks.panel->set_available_tags(panels::TagSidebar::all_tags());
    docks.manager = new TagSidebarManager(docks.sidebar, docks.panel, viewer, brain, &window);
    panels::TagFindReplacePanel* panel = docks.panel;
    QObject::connect(docks.sidebar, &panels::TagSidebar::find_replace_requested, panel, [panel] {
        panel->show();
        panel->raise();
    });
    return docks;
}

}  // namespace pelmar::ui::main_window
