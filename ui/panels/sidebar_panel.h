#pragma once

#include <QDockWidget>

class QTabWidget;

namespace pelmar {
class CommandRouter;
class IPdfBridge;
}  // namespace pelmar

namespace pelmar::ui::panels {

class CommentPanel;
class ThumbnailPanel;

// The main window's left dock "Sidebar" (object name "SidebarPanel"): a tab widget with the page thumbnails
// (tab 0) and the comment list (tab 1), each shown by an icon. The window's wiring reaches the two panels
// through thumbnail_panel() and comment_panel(). The router and bridge are handed to the thumbnail panel and
// not owned. GUI thread only.
class SidebarPanel : public QDockWidget {
    Q_OBJECT
public:
    SidebarPanel(CommandRouter* router, IPdfBridge* bridge, QWidget* parent = nullptr);

    ThumbnailPanel* thumbnail_panel() const { return thumbnails_; }
    CommentPanel* comment_panel() const { return comments_; }
    QTabWidget* tabs() const { return tabs_; }

public slots:
    // Selects tab `index`; an index outside the tabs does nothing.
    void set_visible_panel(int index);
    void show_thumbnails();
    void show_comments();

private:
    CommandRouter* router_;
    IPdfBridge* bridge_;
    QTabWidget* tabs_ = nullptr;
    ThumbnailPanel* thumbnails_ = nullptr;
    CommentPanel* comments_ = nullptr;
};

}  // namespace pelmar::ui::panels
