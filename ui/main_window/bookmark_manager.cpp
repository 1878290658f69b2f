#include "ui/main_window/bookmark_manager.h"

#include <QCoreApplication>
#include <QThreadPool>

#include "handlers/bridge_lease.h"
#include "support/logging/log_categories.h"
#include "support/logging/startup_trace.h"
#include "bridge/ipdf_bridge.h"
#include "support/work_pools/work_pools.h"
#include "ui/viewer/viewer_widget.h"

namespace pelmar::ui::main_window {

BookmarkManager::BookmarkManager(viewer::ViewerWidget* viewer, IPdfBridge* bridge, QObject* parent)
    : QObject(parent), viewer_(viewer), bridge_(bridge) {}

BookmarkManager::~BookmarkManager() = default;

void BookmarkManager::set_target(viewer::ViewerWidget* viewer, IPdfBridge* bridge) {
    if (bridge != bridge_) ++generation_;
    viewer_ = viewer;
    bridge_ = bridge;
}

void BookmarkManager::load_from_bridge() {
    if (!bridge_) return;
    const quint64 generation = ++generation_;
    if (!bridge_->is_open()) {
        show(generation, {});
        return;
    }
    // The outline is read where the engine may be busy with a page: the window goes on meanwhile. The lease
    // keeps the tab from deleting its bridge in the middle of the read.
    auto lease = std::make_shared<BridgeLease>(bridge_);
    QPointer<BookmarkManager> self(this);
    work_pool(WorkPool::LongTasks)->start([self, generation, lease]() mutable {
        QList<Bookmark> outline;
        {
            const LeasedBridge use(*lease);
            if (use.bridge()) outline = use.bridge()->get_bookmarks();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, lease = std::move(lease), outline = std::move(outline)]() mutable {
                lease.reset();  // let go of on the GUI thread, where it was made
                if (self) self->show(generation, std::move(outline));
            },
            Qt::QueuedConnection);
    });
}

void BookmarkManager::show(quint64 generation, QList<Bookmark> outline) {
    // A read for a bridge or a request that has since been replaced shows nothing.
    if (generation != generation_) return;
    if (outline.isEmpty()) {
        bookmarks_.clear();
        emit bookmarks_cleared();
        return;
    }
    startup_trace::mark_once("outline read");
    qCInfo(ui_log()) << "[BookmarkManager] loading" << outline.size() << "bookmarks";
    bookmarks_ = std::move(outline);
    emit bookmarks_loaded(bookmarks_);
}

void BookmarkManager::clear() {
    ++generation_;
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
