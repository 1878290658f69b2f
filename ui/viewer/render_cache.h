#pragma once

#include <QHash>
#include <QMutex>
#include <QPixmap>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace pelmar {
class IPdfBridge;
}

namespace pelmar::ui::viewer {

class RenderLifetime;

// In-memory cache of rendered page pixmaps for one viewer, keyed by page and zoom bucket (the zoom rounded to
// two decimals), with strict least-recently-used eviction (a use is an insertion or a hit). A miss in get()
// renders at once on the calling thread; prefetch() and get_async() render on Qt's global thread pool.
//
// Threads and ownership: every operation is called on the GUI thread. A background render is described by a
// RenderRequest that travels to the worker and back; the worker touches only the bridge and the QImage it
// makes, and the image comes back to the GUI thread by a queued call, where it becomes a pixmap. Pixmaps are
// created and destroyed on the GUI thread only. The bridge is not owned. Each render holds the cache's
// lifetime token: a render that has not started when the cache is destroyed or changes bridge is skipped, one
// that is running is waited for (so the bridge is never used after the cache let go of it), and a result that
// arrives after the cache is gone is dropped. Every result also carries the cache's generation, which
// clear(), set_bridge() and the invalidations advance, so a render of a page that was deleted or re-laid
// meanwhile never enters the cache. The mutex guards entries, counter and limit; it is never held while
// rendering or converting.
class RenderCache {
public:
    // Cache key: page and zoom bucket (never the raw zoom).
    struct Key {
        int page = -1;
        double zoom = 1.0;
        friend bool operator==(const Key& a, const Key& b);
    };

    // One cached page: the pixmap rendered for the request that filled it, and its last use on the logical
    // clock.
    struct Entry {
        QPixmap pixmap;
        qint64 last_used = 0;
    };

    // A background render in flight. `zoom` is the requested scale (pixels per point), `key.zoom` its bucket;
    // `priority` is the thread-pool priority (on-demand renders go before prefetches); `generation` is the
    // cache's generation when the request was made.
    struct RenderRequest {
        Key key;
        double zoom = 1.0;
        int priority = 0;
        quint64 generation = 0;
    };

    static constexpr int kPrefetchPriority = 0;
    static constexpr int kOnDemandPriority = 1;

    // `max_entries` below 1 becomes 1. A null bridge renders nothing.
    RenderCache(IPdfBridge* bridge, int max_entries);
    // Skips this cache's renders that have not started and waits for those that are running; then frees the
    // entries. Results still queued for delivery are dropped when they arrive.
    ~RenderCache();
    RenderCache(const RenderCache&) = delete;
    RenderCache& operator=(const RenderCache&) = delete;

    // A different bridge drops every entry and lets go of the old bridge as the destructor does; the same
    // pointer again changes nothing.
    void set_bridge(IPdfBridge* bridge);
    IPdfBridge* bridge() const { return bridge_; }

    // The tab whose document cache pages would be written through to; 0 means none.
    void set_tab_id(int tab) { tab_id_ = tab; }
    int tab_id() const { return tab_id_; }

    // Drops every entry and discards renders still in flight. The use counter keeps its value.
    void clear();
    // Whether (page, bucket_zoom(zoom)) is cached; not a use.
    bool contains(int page, double zoom) const;
    int size() const;
    int max_entries() const;
    // Sets the limit (below 1: 1) and evicts down to it.
    void set_max_entries(int n);
    // Removes the page at every zoom bucket.
    void invalidate(int page);
    // Removes every page of the bucket of `zoom`.
    void invalidate_zoom(double zoom);

    // 1.0 for z <= 0, else z rounded to two decimals (halves away from zero).
    static double bucket_zoom(double zoom);
    // Milliseconds since the epoch.
    static qint64 now_ms();

    // Adds the pixmap under the key unless the key is cached (then only its last use is refreshed), evicting
    // down to the limit. GUI thread only.
    void insert_from_main_thread(const Key& key, const QPixmap& pixmap);

    // The cached pixmap, or a synchronous render at the requested zoom on a miss; null without a bridge, for
    // a negative page or zoom <= 0, or when the render fails (nothing is cached then, so the next call tries
    // again).
    QPixmap get(int page, double zoom);
    // Renders the page in the background unless it is cached. Pages in flight are not tracked: asking twice
    // renders twice and the later result only refreshes the entry.
    void prefetch(int page, double zoom);
    // Prefetches page-1, page+1, page-2, page+2, ... up to `radius` (below 1: 2), within [0, page_count) (a
    // page_count below 1 sets no upper bound).
    void prefetch_neighbors(int page, double zoom, int radius, int page_count);
    // Hands the cached pixmap to `callback` at once, or renders in the background and calls it on the GUI
    // thread (a null pixmap when the render failed or the cache was cleared meanwhile). Never called once the
    // cache is destroyed or has changed bridge.
    void get_async(int page, double zoom, std::function<void(QPixmap)> callback);

    // The generation stamped on new requests.
    quint64 generation() const { return generation_; }

private:
    using Callback = std::function<void(QPixmap)>;

    // Saves a page the tab's document cache lacks; called without the mutex.
    void write_through(const Key& key, const QPixmap& pixmap) const;
    // Caller holds the mutex.
    void touch(Entry& entry);
    void evict_if_needed();

    RenderRequest make_request(int page, double zoom, int priority) const;
    void submit(const RenderRequest& request, Callback callback);
    // Runs on the GUI thread when a background render comes back.
    void deliver(const RenderRequest& request, const QImage& image, const Callback& callback);
    // Lets go of the current lifetime token (skips pending renders, waits for running ones) and makes a new
    // one.
    void retire_renders();
    void bump_generation() { ++generation_; }

    IPdfBridge* bridge_ = nullptr;
    int tab_id_ = 0;
    quint64 generation_ = 1;
    std::shared_ptr<RenderLifetime> lifetime_;

    mutable QMutex mutex_;
    int max_entries_ = 1;
    QHash<Key, Entry> entries_;
    qint64 use_counter_ = 0;
};

// Hash of a key: the page and the bucket in hundredths, combined with Qt's seeded combination.
size_t qHash(const RenderCache::Key& key, size_t seed = 0);

}  // namespace pelmar::ui::viewer
