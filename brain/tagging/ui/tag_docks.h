#pragma once

class QMainWindow;

namespace pelmar::brain::tagging {
class TagBrainAccess;
}
namespace pelmar::ui::panels {
class TagFindReplacePanel;
class TagSidebar;
}  // namespace pelmar::ui::panels
namespace pelmar::ui::viewer {
class ViewerWidget;
}

namespace pelmar::ui::main_window {

class TagSidebarManager;

// The window's tagging docks and their controller, all children of the window.
struct TagDocks {
    panels::TagSidebar* sidebar = nullptr;
    panels::TagFindReplacePanel* panel = nullptr;
    TagSidebarManager* manager = nullptr;
};

// Docks the tag structure sidebar and the find-and-replace panel in the window's right area, hidden and
// tabbed together with the sidebar raised, offers the panel every tag type, and makes the controller over
// `brain` and `viewer` (either may be null). GUI thread only.
TagDocks build_tag_docks(QMainWindow& window, brain::tagging::TagBrainAccess* brain,
                         viewer::ViewerWidget* viewer);

}  // namespace pelmar::ui::main_window
