#pragma once

#include <array>
#include <atomic>

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPixmap>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace pelmar {
class IPdfBridge;
}

class QThreadPool;

namespace pelmar::ui::viewer {

class RenderLifetime;

// In-memory cache of rendered page pixmaps for one viewer, keyed by page and zoom bucket (the zoom rounded to
// two decimals), with strict least-recently-used eviction (a use is an insertion or a hit). It is bounded by
// a number of entries and by a byte budget (whichever is reached first), except that it never goes below the
// entry floor the viewer sets for the pages on screen. A miss in get() renders at once on the calling thread;
// prefetch(), get_async() and request() render on render_pool(), from one queue per bridge: the worker that
// holds the engine drops what the view has left, then renders the first request for a page on screen (else
// the first asked for at once, else the first prefetch), so pages paged past while the engine was busy with a
// slow page never run ahead of the page now on screen. A render already running gives up as soon as the view
// has left its page (or, for a prefetch, when a page on screen waits for the engine or the view moved far
// from it), so the engine is free for what is shown. A page the bridge hands back to be drawn without the
// engine (a page of photographs, IPdfBridge::prepare_page_unless) is drawn with the engine let go, so the
// next request is taken up meanwhile and such pages are drawn side by side. Besides whole pages it holds
// tiles: fixed squares of a page image at one zoom, for zooms where a whole-page image would be wasteful.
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
    // Cache key: page, zoom bucket (never the raw zoom) and tile: -1 for the whole page, else the tile's
    // index row x kTileColumns + column in the page image at that zoom.
    struct Key {
        int page = -1;
        double zoom = 1.0;
        int tile = -1;
        friend bool operator==(const Key& a, const Key& b);
    };

    // One cached image: the pixmap rendered for the request that filled it, its size in bytes and its last
    // use on the logical clock.
    struct Entry {
        QPixmap pixmap;
        qint64 bytes = 0;
        qint64 last_used = 0;
        // The bridge's annotation revision of the page when the image was rendered; a lower one than the
        // bridge's now makes the image stale (shown until its new render replaces it).
        quint64 revision = 0;
        // The view rested on this whole-page image (kRestMs or longer in the viewport): eviction takes it
        // only once no image the view merely passed is left to take.
        bool rested = false;
        // Scaled down from the page's image at a larger zoom: shown until the render at this zoom replaces it
        // (thin lines come out fainter than the engine draws them), so it counts as stale.
        bool scaled = false;
    };

    // Tiles are squares of this many device pixels; a page image has at most kTileColumns of them per row.
    static constexpr int kTileSize = 512;
    static constexpr int kTileColumns = 4096;
    // The byte budget a viewer starts with: some twenty page images the size of a full-screen window, or a
    // few pages zoomed in. Zooming step by step leaves an image per step of the pages on screen and beside
    // them, most never shown again: a larger budget only holds them (at 256 MB, memory after a zoom to 400%
    // on a document of photographs was over three times a peer viewer's). The pages on screen stay whatever
    // the budget (the entry floor).
    static constexpr qint64 kDefaultByteBudget = qint64(64) << 20;
    // A whole-page image in the viewport this long has been looked at, not paged past: it outlasts the images
    // of pages paged past, so going back to it (Home after End, a page read before a jump) needs no render.
    static constexpr qint64 kRestMs = 500;
    // The most images kept that way; past it, the one least recently used is an ordinary image again.
    static constexpr int kMostRested = 6;
    // A whole-page image is made from the page's image at a larger zoom, scaled down, when that zoom is at
    // most this many times the one wanted; a larger ratio would scale down more pixels than a render draws.
    static constexpr double kMostScaleDown = 6.0;

    // A background render in flight. `zoom` is the requested scale (pixels per point), `key.zoom` its bucket;
    // `region` is the part of the page image to render (empty: the whole page); `priority` is the thread-pool
    // priority (on-demand renders go before prefetches); `generation` is the cache's generation when the
    // request was made; a `droppable` request is skipped when its key has left the wanted set by the time a
    // worker picks it up (the view moved on).
    struct RenderRequest {
        Key key;
        double zoom = 1.0;
        QRect region;
        int priority = 0;
        quint64 generation = 0;
        bool droppable = false;
        quint64 revision = 0;  // the page's annotation revision, read by the worker just before rendering
    };

    // What the worker holding the engine does with a request instead of rendering it (or rendering it to the
    // end): nothing to skip, go again later (a prefetch while the user navigates or a page on screen waits),
    // throw it away (the cache was cleared), drop it (the view left it), or let it go (a prefetch for a page
    // the view has moved far from, or for a zoom it has left).
    enum class Skip { None, Postpone, Discard, Drop, Astray };

    static constexpr int kPrefetchPriority = 0;
    static constexpr int kOnDemandPriority = 1;

    // The threads page images are rendered on (every cache's). Not Qt's global pool: the GUI thread's own
    // painting (a scaled page image, an image conversion) splits its work over the global pool and waits for
    // it, so renders queued there, each waiting for the engine, would hold the window still.
    static QThreadPool* render_pool();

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

    // Hands the renders that have finished on a worker over now, as their queued calls would later: for a
    // paint that would otherwise go out without an image that is already here (the window's first picture,
    // drawn while the queued call waits behind it). GUI thread only; callbacks run as on a normal delivery.
    void hand_over_finished();
    // As hand_over_finished(), and then waits for the renders of the pages in the viewport itself that are
    // queued or being drawn, handing each over as it finishes, for at most `most_ms`: a paint right after a
    // zoom shows the pages drawn afresh, often within a few milliseconds, rather than a stand-in first and
    // the page a picture later. GUI thread only.
    void hand_over_view_renders(int most_ms);

    // Drops every entry and discards renders still in flight. The use counter keeps its value.
    void clear();
    // Whether (page, bucket_zoom(zoom)) is cached; not a use.
    bool contains(int page, double zoom) const;
    int size() const;
    int max_entries() const;
    // Sets the limit (below 1: 1) and evicts down to it.
    void set_max_entries(int n);
    // The byte budget (below one byte: one byte) and the bytes held now. Eviction keeps the total within the
    // budget, but for the images the view paints (set_wanted).
    void set_byte_budget(qint64 bytes);
    qint64 byte_budget() const;
    qint64 bytes() const;
    // The fewest entries eviction by count leaves, whatever the limit says: the viewer keeps its pages on
    // screen and the neighbours prefetched beside them this way when more of them are visible than the limit
    // allows. 0 by default.
    void set_entry_floor(int n);
    // Lets go of the images of pages beyond the prefetch reach of every page the view wants now (those on
    // screen and beside them stay, and those drawn ahead of a move), for a view left still. Nothing goes while
    // the view wants none. The tab's document cache keeps its copies.
    void let_go_far_from_view();
    // Removes the page at every zoom bucket, here and in the tab's document cache.
    void invalidate(int page);
    // Whether the key's image counts as rested on (kRestMs in the viewport); false when it is not cached.
    bool is_rested(const Key& key) const;
    // Whether the key is cached from before the page's annotations or form fields last changed in the
    // document (IPdfBridge::annotation_revision). A stale image is still served; asking for it again through
    // request(), prefetch() or get() renders it anew and the new image replaces it.
    bool is_stale(const Key& key) const;
    // Removes every page of the bucket of `zoom`.
    void invalidate_zoom(double zoom);

    // 1.0 for z <= 0, else z rounded to two decimals (halves away from zero).
    static double bucket_zoom(double zoom);
    // Milliseconds since the epoch.
    static qint64 now_ms();

    // Adds the pixmap under the key unless the key is cached (then only its last use is refreshed), evicting
    // down to the limit. GUI thread only.
    void insert_from_main_thread(const Key& key, const QPixmap& pixmap);
    // The same for an image rendered at annotation revision `revision`: it replaces a cached image of an
    // older revision (and that page's images in the tab's document cache).
    void insert_from_main_thread(const Key& key, const QPixmap& pixmap, quint64 revision);

    // The cached pixmap, or a synchronous render at the requested zoom on a miss; null without a bridge, for
    // a negative page or zoom <= 0, or when the render fails (nothing is cached then, so the next call tries
    // again).
    QPixmap get(int page, double zoom);
    // Renders the page in the background unless it is cached. Pages in flight are not tracked: asking twice
    // renders twice and the later result only refreshes the entry.
    void prefetch(int page, double zoom);
    // Prefetches page-1, page+1, page-2, page+2, ... up to `radius` (below 1: 2), within [0, page_count) (a
    // page_count below 1 sets no upper bound). A prefetch more than `radius` pages from every wanted page by
    // the time it would render is let go. A page `whole_page_fits` (when given) turns down is not prefetched:
    // its whole image at this zoom would pass the limit the view keeps to for the page on screen.
    void prefetch_neighbors(int page, double zoom, int radius, int page_count,
                            const std::function<bool(int page)>& whole_page_fits = {});
    // What the view draws ahead of a move the user may make next: the pages a return to the smaller Fit Page
    // zoom would show after a close look (the way back), and those the Home and End keys would show.
    enum class Ahead { WayBack, Ends };
    // Draws in the background, as prefetches, the pages the move `purpose` would show at `zoom`, unless cached
    // or on their way. Whatever zoom the view draws at meanwhile they stay on their way, and their images go
    // after those the view passed, as rested ones do (without taking the place of one: is_rested stays as it
    // was). `bytes` is what those images take: none is drawn when they, the other move's and the images the
    // view paints now would pass the budget or the count limit (each would push out another, to be drawn
    // again at the next call). A later call for the same move replaces its pages. GUI thread.
    void prefetch_ahead(Ahead purpose, const QList<int>& pages, double zoom, qint64 bytes);
    // Hands the cached pixmap to `callback` at once, or renders in the background and calls it on the GUI
    // thread (a null pixmap when the render failed or the cache was cleared meanwhile). Never called once the
    // cache is destroyed or has changed bridge.
    void get_async(int page, double zoom, std::function<void(QPixmap)> callback);

    // The cached image of the key, as a use; null when it is not cached. Never renders.
    QPixmap lookup(const Key& key);
    // The page's whole-page image cached at the zoom bucket nearest to `zoom` (a larger one when two are as
    // near); null when none is cached. Not a use. `revision`, when given, gets the annotation revision the image
    // shows.
    QPixmap nearest(int page, double zoom, quint64* revision = nullptr) const;
    // Renders the key in the background (the whole page, or `region` of the page image at `zoom` for a tile)
    // unless it is cached or already on its way, and calls `ready` on the GUI thread once it is cached. The
    // request is dropped before rendering when the key is no longer wanted (set_wanted) by then; it counts as
    // wanted from the request until the next set_wanted. A page in the viewport itself (`on_screen`) renders
    // before one only in the margin painted ahead around it.
    void request(const Key& key, double zoom, const QRect& region, std::function<void()> ready,
                 bool on_screen = true);
    // A whole page not cached whose current image at a larger zoom (up to kMostScaleDown times) is cached is
    // made from that image at once, scaled down to `page_pixels`, and cached as a stale image (the caller finds
    // it there) until its render replaces it: going back to a smaller zoom (Fit Page after a zoom in) shows
    // the page in the first picture. False when no such image is cached. GUI thread.
    bool scale_from_larger(const Key& key, QSize page_pixels);
    // The keys the viewer shows now; requests for other keys that have not started are dropped. Those in
    // `margin` are painted only in the margin ahead around the viewport: a request for one of them renders
    // after those for keys in the viewport itself, whenever either was asked for. A whole-page key that
    // leaves the viewport after kRestMs or more in it is marked rested (is_rested).
    void set_wanted(const QSet<Key>& keys, const QSet<Key>& margin = {});
    // Whether the key is among the wanted ones. Any thread.
    bool is_wanted(const Key& key) const;
    // Whether the key is wanted for the viewport itself, not only for the margin around it. Any thread.
    bool is_in_viewport(const Key& key) const;

    // Called on the GUI thread with every whole-page image a background render brings into the cache (the page,
    // the image and the annotation revision it shows), so what shows the page elsewhere (its thumbnail) can take
    // it instead of asking the engine again. Null: nobody listens.
    using ImageListener = std::function<void(int page, const QPixmap& pixmap, quint64 revision)>;
    void set_image_listener(ImageListener listener) { image_listener_ = std::move(listener); }

    // Called on the GUI thread when a whole-page image of a page comes on its way (`coming` true: a render of it
    // was asked for, none was before) and when none is any more (the last such render ended, with or without an
    // image, after the image listener heard of the image). A prefetch postponed while the user navigates stays
    // on its way. What would otherwise draw the same page itself (its thumbnail) waits for the image meanwhile.
    using RenderListener = std::function<void(int page, bool coming)>;
    void set_render_listener(RenderListener listener) { render_listener_ = std::move(listener); }
    // Whether a whole-page image of the page is on its way. GUI thread only.
    bool image_coming(int page) const { return coming_.contains(page); }
    // Whether the view has asked for a whole-page image of the page for the viewport itself (request(), not
    // only for the margin around it, not a prefetch) and it has not come yet. GUI thread only.
    bool drawing_for_viewport(int page) const;

    // The generation stamped on new requests. Any thread.
    quint64 generation() const { return generation_.load(std::memory_order_relaxed); }

private:
    using Callback = std::function<void(QPixmap)>;

    // Saves a page the tab's document cache lacks (after dropping its old images there when `replaces`);
    // called without the mutex.
    void write_through(const Key& key, const QPixmap& pixmap, bool replaces) const;
    // The page's annotation revision now; 0 without a bridge.
    quint64 revision_of(int page) const;
    // Caller holds the mutex.
    void touch(Entry& entry);
    // The images the view passed go first, then those it rested on and those drawn ahead of a move, and what
    // it shows now only last, each oldest first. Caller holds the mutex.
    void evict_if_needed();
    // Marks the key's entry rested, and unmarks the least recently used rested entry past kMostRested. Caller
    // holds the mutex.
    void mark_rested(const Key& key);
    // The page's current whole-page image at the smallest zoom above `key`'s, within kMostScaleDown, and the
    // annotation revision it shows; null when none is cached. GUI thread.
    QPixmap larger_image(const Key& key, quint64* revision) const;

    // Any thread: reads only what the workers may read.
    Skip skip_now(const RenderRequest& request) const;
    // Why a render already running is to give up now (None: go on). Any thread.
    Skip give_up_now(const RenderRequest& request) const;
    // Whether a neighbour for `key` no longer helps the view: its page is more than the prefetch reach from
    // every wanted page, or the view draws at another zoom now (false while nothing is wanted, and for a page
    // drawn ahead of a move, prefetch_ahead).
    bool far_from_view(const Key& key) const;

    RenderRequest make_request(int page, double zoom, int priority) const;
    void submit(const RenderRequest& request, Callback callback);
    // Runs on the GUI thread when a background render comes back.
    void deliver(const RenderRequest& request, const QImage& image, const Callback& callback);
    // Runs on the GUI thread when a droppable request was skipped: it is no longer in flight, and goes out
    // again if the view wants it after all.
    void dropped(const RenderRequest& request, const Callback& callback);
    // Runs on the GUI thread when a prefetch met a user still navigating: it goes out again a little later,
    // unless the page arrived meanwhile or the cache was cleared.
    void postponed(const RenderRequest& request, const Callback& callback);
    // Caller holds the mutex.
    bool over_count() const;
    bool over_limits() const;
    bool contains_key(const Key& key) const;
    // Lets go of the current lifetime token (skips pending renders, waits for running ones) and makes a new
    // one.
    void retire_renders();
    // Every request made so far is stale: their images are thrown away, and none is on its way any more.
    void bump_generation();
    // Counts a whole-page render of the request's page in (`in`) or out (render_listener_). GUI thread only.
    void count_coming(const RenderRequest& request, bool in);

    IPdfBridge* bridge_ = nullptr;
    int tab_id_ = 0;
    // Read by workers, so a request cleared away before it started costs no engine time.
    std::atomic<quint64> generation_{1};
    std::shared_ptr<RenderLifetime> lifetime_;

    mutable QMutex mutex_;
    int max_entries_ = 1;
    int entry_floor_ = 0;
    qint64 byte_budget_ = kDefaultByteBudget;
    qint64 bytes_ = 0;
    QHash<Key, Entry> entries_;
    qint64 use_counter_ = 0;
    QSet<Key> wanted_;  // guarded by the mutex; read by workers
    QSet<Key> margin_;  // the wanted keys only in the margin around the viewport; guarded by the mutex
    QHash<Key, qint64> in_viewport_since_;  // whole-page keys in the viewport and since when (ms); the mutex
    // How far from a wanted page a prefetch still counts as near the view: the last prefetch radius.
    std::atomic<int> prefetch_reach_{2};
    // Keys requested through request() and not yet delivered or dropped (GUI thread only).
    QSet<Key> in_flight_;
    // The pages of the last prefetch_ahead of one move.
    struct AheadPages {
        QSet<Key> keys;  // guarded by the mutex, read by workers
        qint64 bytes = 0;  // what their images take; guarded by the mutex
        // Those of them on their way, for the generation `generation` (GUI thread only).
        QSet<Key> coming;
        quint64 generation = 0;
    };
    std::array<AheadPages, 2> ahead_;  // by Ahead
    // Whether the key is among the pages drawn ahead of a move. Caller holds the mutex.
    bool is_ahead(const Key& key) const;
    ImageListener image_listener_;
    RenderListener render_listener_;
    QHash<int, int> coming_;  // page -> whole-page renders of the current generation on their way; GUI thread
};

// Hash of a key: the page and the bucket in hundredths, combined with Qt's seeded combination.
size_t qHash(const RenderCache::Key& key, size_t seed = 0);

}  // namespace pelmar::ui::viewer
