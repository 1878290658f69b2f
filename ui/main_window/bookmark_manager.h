#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include "bridge/records.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::ui::main_window {

// Keeps the bookmark dock in step with the active tab: reads the outline of the active tab's bridge and turns
// a click on a bookmark into a jump of the active tab's viewer. The window points it at the active viewer
// and that viewer's bridge on every tab switch and document change. The outline goes out through
// bookmarks_loaded and bookmarks_cleared, which the dock's tree follows; the dock's choice comes back through
// on_bookmark_selected. Neither the viewer nor the bridge is owned; the viewer is watched, so a closed tab's
// viewer is never moved. GUI thread only (the outline is read on it).
class BookmarkManager : public QObject {
    Q_OBJECT
public:
    // Both may be null (the window has no tab yet while it builds its docks).
    BookmarkManager(viewer::ViewerWidget* viewer, IPdfBridge* bridge, QObject* parent = nullptr);
    ~BookmarkManager() override;

    // The viewer that clicks move and the bridge whose outline is shown; always set together.
    void set_target(viewer::ViewerWidget* viewer, IPdfBridge* bridge);
    viewer::ViewerWidget* viewer() const { return viewer_; }
    IPdfBridge* bridge() const { return bridge_; }
    // What the dock shows now, in outline order.
    const QList<Bookmark>& bookmarks() const { return bookmarks_; }

    // Shows the bridge's outline once read (on a worker; bookmarks_loaded then), or clears the tree for a
    // bridge without an open document or an outline. Nothing without a bridge. A later call, clear() or another
    // bridge makes a read still running show nothing.
    void load_from_bridge();
    void clear();

public slots:
    // Scrolls the viewer to the 0-based page, with the heading at `top` (PDF points, y up) at the top of the
    // view when it is above 0, else to the page's top; a negative page or a missing viewer does nothing (the
    // viewer itself ignores a page beyond its document).
    void on_bookmark_selected(int page, double top = 0);

signals:
    void bookmarks_loaded(const QList<pelmar::Bookmark>& bookmarks);
    void bookmarks_cleared();

private:
    void show(quint64 generation, QList<Bookmark> outline);

    QPointer<viewer::ViewerWidget> viewer_;
    IPdfBridge* bridge_;
    QList<Bookmark> bookmarks_;
    quint64 generation_ = 0;
};

}  // namespace pelmar::ui::main_window
