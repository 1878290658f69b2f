#include "ui/main_window/bookmark_manager.h"

#include "support/logging/log_categories.h"
#include "support/logging/startup_trace.h"
#include "bridge/ipdf_bridge.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {

BookmarkManager::BookmarkManager(viewer::ViewerWidget* viewer, IPdfBridge* bridge, QObject* parent)
    : QObject(parent), viewer_(viewer), bridge_(bridge) {}

BookmarkManager::~BookmarkManager() = default;

void BookmarkManager::set_target(viewer::ViewerWidget* viewer, IPdfBridge* bridge) {
    viewer_ = viewer;
    bridge_ = bridge;
}

void BookmarkManager::load_from_bridge() {
    if (!bridge_) return;
    QList<Bookmark> outline = bridge_->is_open() ? bridge_->get_bookmarks() : QList<Bookmark>();
    if (!outline.isEmpty()) startup_trace::mark_once("outline read");
    if (outline.isEmpty()) {
        clear();
        return;
    }
    qCInfo(ui_log()) << "[BookmarkManager] loading" << outline.size() << "bookmarks";
    bookmarks_ = std::move(outline);
    emit bookmarks_loaded(bookmarks_);
}

void BookmarkManager::clear() {
    bookmarks_.clear();
    emit bookmarks_cleared();
}

void BookmarkManager::on_bookmark_selected(int page, double top) {
    if (page < 0 || !viewer_) return;
    if (top > 0)
        viewer_->scroll_to_position(page, top);
    else
        viewer_->scroll_to_page(page);
}

}  // namespace pelmar::ui::main_window
