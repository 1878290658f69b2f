#pragma once

#include <QImage>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QtGlobal>

#include <memory>

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::ui::panels {

// One thumbnail render: the tab whose bridge it reads, the 0-based page, and the loader's generation when it
// was asked for. It travels to the worker and back; a result whose tab or generation is no longer the
// loader's is dropped.
struct ThumbnailRequest {
    int tab = 0;
    int page = -1;
    quint64 generation = 0;
    quint64 revision = 0;  // the page's annotation revision the image shows, read just before the render
    bool by_engine = false;  // the bridge's picture to draw without it did not come out: render_page draws it
};

// Renders page thumbnails at kScale off the GUI thread, one at a time, from one bridge. Each page is asked at
// most once while it is queued or running; the queue can be cut to the pages still wanted, so a fast scroll
// through a long document renders only where the view settles.
//
// Threads and ownership: every member is called on the GUI thread, and thumbnail_rendered is emitted there.
// The worker (a private pool of one thread) touches only the bridge, under the engine lock the bridge takes
// itself, and the QImage it makes; a picture the bridge hands back to be drawn without it is drawn on a
// second private pool, a few at once; one that does not draw (a photograph that does not decode) goes back to
// the worker for the bridge's own render. The bridge is not owned. set_bridge and the destructor let go of
// the old bridge through a BridgeUseToken: a queued render is skipped and a running one is waited for (one
// thumbnail at most), so once they return the old bridge is never used again and may be deleted. reset()
// makes every earlier request stale (the document changed); its late results are dropped.
class ThumbnailLoader : public QObject {
    Q_OBJECT
public:
    static constexpr float kScale = 0.25f;  // pixels per PDF point

    explicit ThumbnailLoader(QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    // Renders from `bridge` (null: nothing) for tab `tab` from now on. The same pair changes nothing; another
    // one drops the queue and every result still on its way.
    void set_bridge(IPdfBridge* bridge, int tab);
    IPdfBridge* bridge() const { return bridge_; }
    int tab() const { return tab_; }

    // Queues a render of `page`; false (nothing queued) without a bridge, for a negative page, or when the
    // page is queued or running already.
    bool request(int page);
    // Whether `page` is queued or running.
    bool is_pending(int page) const { return pending_.contains(page); }
    int pending_count() const { return int(pending_.size()); }
    // Takes queued renders of pages outside [first, last] off the queue; a running one finishes.
    void drop_outside(int first, int last);
    // Takes every queued render off the queue.
    void drop_queued() { drop_outside(1, 0); }
    // Takes the page's queued render off the queue (its image came from elsewhere); a running one finishes.
    void drop(int page);
    // The document changed: empties the queue and makes every earlier request stale.
    void reset();
    quint64 generation() const { return generation_; }

signals:
    // A current request rendered to a non-null image, which shows the page's annotations as they were at
    // `revision` (IPdfBridge::annotation_revision). A failed render only ends the page's pending state.
    void thumbnail_rendered(int page, const QImage& image, quint64 revision);

private:
    class Work;

    // On the GUI thread, when a render comes back.
    void deliver(const ThumbnailRequest& request, const QImage& image);
    // On the GUI thread, when a picture handed back to be drawn without the bridge did not draw: the page
    // goes back on the queue for the bridge's own render, still pending.
    void redraw_by_engine(ThumbnailRequest request);
    // Queues the request and starts a worker when none drains the queue.
    void push(const ThumbnailRequest& request);
    // Lets go of the current bridge's work and starts new work for `bridge`.
    void replace_work(IPdfBridge* bridge);

    IPdfBridge* bridge_ = nullptr;
    int tab_ = 0;
    quint64 generation_ = 1;
    QSet<int> pending_;
    std::shared_ptr<Work> work_;
    QThreadPool pool_;
    // Draws what the bridge handed back to draw without it (IPdfBridge::Thumbnail::draw), a few side by side.
    QThreadPool drawing_pool_;
};

}  // namespace pelmar::ui::panels
