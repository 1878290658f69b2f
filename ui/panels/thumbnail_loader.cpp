#include "ui/panels/thumbnail_loader.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRect>

#include <chrono>
#include <deque>

#include "bridge/bridge_use_token.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"
#include "support/logging/render_trace.h"

namespace pelmar::ui::panels {

namespace {

// How long after the user's last step in the page view the thumbnails start to render.
constexpr std::chrono::milliseconds kNavigationQuiet{30};
// Pictures drawn at once without the bridge: each decode is tens of milliseconds of one core.
constexpr int kDrawingThreads = 3;

}  // namespace

// The queue of one bridge's renders and the token that guards that bridge. A new bridge gets new work; the
// old work is retired and its queue abandoned, so its worker stops at its next request.
class ThumbnailLoader::Work : public BridgeUseToken<ThumbnailLoader> {
public:
    Work(ThumbnailLoader* owner, IPdfBridge* bridge) : BridgeUseToken(owner), bridge_(bridge) {}

    // Queues the request; true when no worker is draining this queue, so the caller must start one.
    bool push(const ThumbnailRequest& request) {
        QMutexLocker lock(&mutex_);
        queue_.push_back(request);
        if (draining_) return false;
        draining_ = true;
        return true;
    }

    // Removes the queued requests whose page is outside [first, last] and returns their pages.
    QList<int> take_outside(int first, int last) {
        QList<int> taken;
        QMutexLocker lock(&mutex_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (it->page < first || it->page > last) {
                taken.append(it->page);
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    }

    // Puts a request the worker took back at the head of the queue (its render stopped for a page on screen).
    void put_back(const ThumbnailRequest& request) {
        QMutexLocker lock(&mutex_);
        queue_.push_front(request);
    }

    // Removes the page's queued request; whether there was one.
    bool take(int page) {
        QMutexLocker lock(&mutex_);
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (it->page != page) continue;
            queue_.erase(it);
            return true;
        }
        return false;
    }

    // The worker: renders queued requests in order until the queue is empty or the work is retired, posting
    // each image to the GUI thread. What draws a picture without the bridge (a page of photographs decoded) is
    // handed to `drawing`, so the next page's read need not wait for it and those decodes run side by side.
    static void drain(const std::shared_ptr<Work>& work, QThreadPool* drawing) {
        // A page on screen, or one around it, waiting for the engine gets it before the next thumbnail.
        const engine::EngineUseScope use(engine::EngineUse::Background);
        for (;;) {
            // Thumbnails wait while the user moves the page view and while a page in the viewport renders: the
            // visible page comes first. A thumbnail is a few milliseconds of engine time (a page of photographs
            // only has their bytes read, and is decoded beside the engine), so the panel beside the page may
            // follow it soon after the last key rather than a quarter second later. The request is taken only
            // after the wait: the queue may have been cut or reordered meanwhile (the panel scrolled on, the page
            // view drew the page).
            engine::yield_to_foreground(kNavigationQuiet);
            ThumbnailRequest request;
            if (!work->pop(request)) return;
            if (!work->enter()) {
                work->abandon();
                return;
            }
            IPdfBridge* bridge = work->bridge_;
            render_trace::step(request.page, -1, "thumbnail", "engine");
            // Read before the render: an edit made while it runs leaves the image older than the page.
            request.revision = bridge->annotation_revision(request.page);
            IPdfBridge::Thumbnail thumbnail;
            bool stood_back = false;
            if (bridge->is_open()) {
                const auto before_render = [&work] {
                    // A retired work's owner waits for this render: it goes now.
                    const auto retired = [&work] { return !work->owner(); };
                    engine::yield_to_foreground(kNavigationQuiet, retired);
                    return !retired();
                };
                // The engine's drawing is done here rather than inside prepare_thumbnail, so that it stops as
                // soon as a page on screen waits for the engine.
                bool by_engine = request.by_engine;
                if (!by_engine)
                    thumbnail = bridge->prepare_thumbnail(request.page, kScale, [&by_engine] {
                        by_engine = true;
                        return false;
                    });
                if (by_engine && before_render())
                    thumbnail.image =
                        bridge->render_page_unless(request.page, kScale, QRect(), [&stood_back] {
                            return stood_back = engine::shown_page_waiting() || engine::view_waiting();
                        });
            }
            work->leave();
            if (stood_back && thumbnail.image.isNull()) {
                // Stopped for the page on screen: it goes again first once that page is drawn.
                render_trace::step(request.page, -1, "thumbnail", "stopped");
                work->put_back(request);
                continue;
            }
            if (thumbnail.draw) {
                drawing->start([work, request, draw = std::move(thumbnail.draw)] {
                    // Decoding photographs for a thumbnail would take the processor from the page on screen's
                    // own: it waits for that page. It then runs at the window's own priority, as the
                    // thumbnail is on screen too: lowered, it would wait behind every other program on a busy
                    // machine.
                    engine::yield_to_foreground(kNavigationQuiet);
                    const QImage image = draw();
                    if (image.isNull())
                        send_back(work, request);
                    else
                        post(work, request, image);
                });
                continue;
            }
            post(work, request, thumbnail.image);
        }
    }

    // Hands a request whose picture did not draw without the bridge back to the loader on the GUI thread.
    static void send_back(const std::shared_ptr<Work>& work, const ThumbnailRequest& request) {
        render_trace::step(request.page, -1, "thumbnail", "not drawn");
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [work, request] {
                if (ThumbnailLoader* loader = work->owner()) loader->redraw_by_engine(request);
            },
            Qt::QueuedConnection);
    }

    // Hands the image to the loader on the GUI thread, if the loader is still there then.
    static void post(const std::shared_ptr<Work>& work, const ThumbnailRequest& request, const QImage& image) {
        render_trace::step(request.page, -1, "thumbnail", "rendered");
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [work, request, image] {
                if (ThumbnailLoader* loader = work->owner()) loader->deliver(request, image);
            },
            Qt::QueuedConnection);
    }

private:
    bool pop(ThumbnailRequest& out) {
        QMutexLocker lock(&mutex_);
        if (queue_.empty()) {
            draining_ = false;
            return false;
        }
        out = queue_.front();
        queue_.pop_front();
        return true;
    }

    void abandon() {
        QMutexLocker lock(&mutex_);
        queue_.clear();
        draining_ = false;
    }

    IPdfBridge* const bridge_;
    QMutex mutex_;
    std::deque<ThumbnailRequest> queue_;
    bool draining_ = false;
};

ThumbnailLoader::ThumbnailLoader(QObject* parent) : QObject(parent) {
    // One render at a time: the engine serialises them anyway, and a single worker keeps the queue's order.
    pool_.setMaxThreadCount(1);
    drawing_pool_.setMaxThreadCount(kDrawingThreads);
    work_ = std::make_shared<Work>(this, nullptr);
}

ThumbnailLoader::~ThumbnailLoader() {
    work_->retire();
    pool_.waitForDone();
    drawing_pool_.waitForDone();
}

void ThumbnailLoader::replace_work(IPdfBridge* bridge) {
    work_->retire();
    work_ = std::make_shared<Work>(this, bridge);
}

void ThumbnailLoader::set_bridge(IPdfBridge* bridge, int tab) {
    if (bridge == bridge_ && tab == tab_) return;
    replace_work(bridge);
    bridge_ = bridge;
    tab_ = tab;
    ++generation_;
    pending_.clear();
}

bool ThumbnailLoader::request(int page) {
    if (!bridge_ || page < 0 || pending_.contains(page)) return false;
    pending_.insert(page);
    push(ThumbnailRequest{tab_, page, generation_});
    return true;
}

void ThumbnailLoader::push(const ThumbnailRequest& request) {
    if (!work_->push(request)) return;
    std::shared_ptr<Work> work = work_;
    pool_.start([work, drawing = &drawing_pool_] { Work::drain(work, drawing); });
}

void ThumbnailLoader::redraw_by_engine(ThumbnailRequest request) {
    // A request from before a reset, or one taken off meanwhile, is not wanted any more.
    if (request.generation != generation_ || request.tab != tab_ || !pending_.contains(request.page)) return;
    request.by_engine = true;
    push(request);
}

void ThumbnailLoader::drop_outside(int first, int last) {
    for (int page : work_->take_outside(first, last)) pending_.remove(page);
}

void ThumbnailLoader::drop(int page) {
    if (work_->take(page)) pending_.remove(page);
}

void ThumbnailLoader::reset() {
    ++generation_;
    pending_.clear();
    work_->take_outside(1, 0);
}

void ThumbnailLoader::deliver(const ThumbnailRequest& request, const QImage& image) {
    if (request.generation != generation_ || request.tab != tab_) return;
    pending_.remove(request.page);
    if (!image.isNull()) emit thumbnail_rendered(request.page, image, request.revision);
}

}  // namespace pelmar::ui::panels
