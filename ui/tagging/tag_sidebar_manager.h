#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "ui/tagging/tag_find_replace_panel.h"

namespace pelmar {
class IPdfBridge;
}
namespace pelmar::brain::tagging {
class TagBrainAccess;
}
namespace pelmar::ui {
class MainWindow;
}
namespace pelmar::ui::panels {
class TagSidebar;
class TagTreeFiller;
}
namespace pelmar::ui::viewer {
class ViewerWidget;
}

namespace pelmar::ui::main_window {

class StructureBoxOverlay;

// The controller between the two tagging docks, the active page viewer and the tagging brain: it starts
// structure detection on the viewer's document (whole, a page range, or the bookmarks with the body as
// fall-back), mirrors the brain's tag list into the sidebar's tree, carries out the docks' add, remove,
// rename, find and replace requests on the brain, exports the tags, and shows the brain's boxes over the
// active viewer's pages through a StructureBoxOverlay. Messages and the file dialog go
// through the prompts seam. The docks, the viewer and the brain are not owned; each may be null (the
// operations that need one then do nothing); the viewer is dropped when it is destroyed. GUI thread only.
class TagSidebarManager : public QObject {
    Q_OBJECT
public:
    TagSidebarManager(panels::TagSidebar* sidebar, panels::TagFindReplacePanel* panel,
                      viewer::ViewerWidget* viewer, brain::tagging::TagBrainAccess* brain,
                      QObject* parent = nullptr);

    // The find-and-replace dock, when made later than the controller (null until then); its requests reach
    // the brain from then on. Set once.
    void set_find_replace_panel(panels::TagFindReplacePanel* panel);
    // The tag sidebar, when made later than the controller (null until then): filled with the brain's tags at
    // once, its requests carried out from then on. Set once.
    void set_sidebar(panels::TagSidebar* sidebar);
    panels::TagSidebar* sidebar() const { return sidebar_; }
    panels::TagFindReplacePanel* find_replace_panel() const { return panel_; }

    // The active tab's viewer, replaced by the window on every change of the active tab.
    void set_viewer(viewer::ViewerWidget* viewer);
    viewer::ViewerWidget* viewer() const;
    void set_window(MainWindow* window) { window_ = window; }

public slots:
    void auto_detect_and_highlight();
    // Whole-document detection, or the laid-out pages only while the layout is not complete.
    void auto_detect_body_from_viewer();
    // 0-based, inclusive; the whole document when the range covers it.
    void auto_detect_body_range(int start_page, int end_page);
    void auto_detect_with_fallback();
    // Shows or hides the detected boxes over the active viewer's pages (and any viewer made active later).
    void toggle_structure_overlay(bool enabled);
    bool is_structure_overlay_enabled() const { return overlay_enabled_; }

private slots:
    void on_tags_changed();
    // Says in the sidebar how a run ended when it left no tags to show.
    void on_detection_finished(bool ok, bool cancelled, const QString& message);
    // The tag at `tag_index` of the brain's list, the one the selected item names.
    void on_remove_requested(int tag_index);
    void on_replace_all(const QString& old_type, const QString& new_type);
    void on_add_tag_requested(const QString& tag_type);
    void on_find_all_requested(const QString& tag_type);
    void on_replace_requested(const pelmar::ui::panels::ReplaceOptions& opts);
    void on_replace_all_requested(const pelmar::ui::panels::ReplaceOptions& opts);
    // Shows the tag on screen: its page at no less than 150%, with the tag's box in view (the page's top
    // for an item without a box).
    void on_tag_double_clicked(int page, int tag_index);
    void on_export_requested(const QString& format);

private:
    IPdfBridge* viewer_bridge() const;
    // Puts the detected boxes' overlay on the viewer (made once per viewer).
    void attach_overlay();

    panels::TagSidebar* sidebar_ = nullptr;
    QPointer<panels::TagTreeFiller> tree_filler_;  // a child of the sidebar
    panels::TagFindReplacePanel* panel_ = nullptr;
    QPointer<viewer::ViewerWidget> viewer_;
    brain::tagging::TagBrainAccess* brain_;
    QPointer<StructureBoxOverlay> overlay_;
    MainWindow* window_ = nullptr;  // kept for the window's sake; never read here
    bool overlay_enabled_ = false;
};

}  // namespace pelmar::ui::main_window
