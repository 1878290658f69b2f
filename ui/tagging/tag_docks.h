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
    TagSidebarManager* manager = nullptr;
    QMainWindow* window = nullptr;

    // The tag structure sidebar, made the first time it is asked for (detection shows it, the window's menu
    // of docks lists it): hidden, in the window's right area or where the window's restored layout had it,
    // filled with the brain's tags, its requests carried out by the controller. The window shows without it.
    // Null without a window or controller.
    panels::TagSidebar* sidebar() const;
    // The sidebar when it has been made, else null (never makes it).
    panels::TagSidebar* sidebar_if_made() const;

    // The find-and-replace dock, made the first time it is asked for (the sidebar's "Find & Replace Tags…"
    // asks): hidden, in the window's right area tabbed with the sidebar, or where the window's restored
    // layout had it, offering every tag type, its requests carried out by the controller. It is most of the
    // docks' making and rarely used, so the window shows without it. Null without a window or controller.
    panels::TagFindReplacePanel* find_replace_panel() const;
    // The dock when it has been made, else null (never makes it).
    panels::TagFindReplacePanel* find_replace_panel_if_made() const;
    // Makes the find-and-replace dock when needed, shows it and brings it to the front (the sidebar's button
    // and the window's find-and-replace command). Null without a window or controller.
    panels::TagFindReplacePanel* show_find_replace_panel() const;
};

// Makes the controller over `brain` and `viewer` (either may be null) for the window's tag docks, which come
// on first use (TagDocks). GUI thread only.
TagDocks build_tag_docks(QMainWindow& window, brain::tagging::TagBrainAccess* brain,
                         viewer::ViewerWidget* viewer);

}  // namespace pelmar::ui::main_window
