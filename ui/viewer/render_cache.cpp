#include "ui/viewer/render_cache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <list>
#include <optional>

#include "bridge/bridge_use_token.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"
#include "core/persistent/orchestrator/persistent_brain.h"
#include "support/logging/render_trace.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::ui::viewer {

// The renders a cache asked for on one bridge and not yet taken up, in the order asked. A worker that holds the
// engine takes the next one from here rather than a request of its own, so the engine goes to the requests in
// the order they were made (the engine lock itself favours no waiter), with what is on screen before the rest.
// While a page in the viewport waits here, background work stands back (engine::ShownPageRender). Any thread.
class RenderQueue {
public:
    struct Item {
        RenderCache::RenderRequest request;
        std::function<void(QPixmap)> callback;
        std::shared_ptr<engine::ShownPageRender> shown;  // held while a page in the viewport waits and renders
    };

    // `in_viewport`: the request is for the viewport itself, not only for the margin painted around it.
    void push(const RenderCache::RenderRequest& request, std::function<void(QPixmap)> callback, bool in_viewport) {
        Item item{request, std::move(callback), {}};
        // Only what is in the viewport holds background work back: the thumbnails beside it are on screen,
        // the margin is not.
        if (request.droppable && in_viewport) item.shown = std::make_shared<engine::ShownPageRender>();
        QMutexLocker lock(&mutex_);
        items_.push_back(std::move(item));
    }

    // Takes out every request that `skip` says is not to be rendered now (into `skipped`, with the reason) and
    // then the first one in the viewport, else the first in the margin painted around it, else the first asked
    // for at once, else the first prefetch.
    template <class SkipFn, class InViewportFn>
    std::optional<Item> take_next(const SkipFn& skip, const InViewportFn& in_viewport,
                                  QList<QPair<RenderCache::Skip, Item>>& skipped) {
        QMutexLocker lock(&mutex_);
        for (auto it = items_.begin(); it != items_.end();) {
            const RenderCache::Skip why = skip(it->request);
            if (why == RenderCache::Skip::None) {
                ++it;
                continue;
            }
            skipped.append({why, std::move(*it)});
            it = items_.erase(it);
        }
        // A page the view moved from the viewport into the margin holds background work back no longer (nor
        // while it renders, taken up below).
        for (Item& item : items_)
            if (item.shown && !in_viewport(item.request.key)) item.shown.reset();
        // The view may have moved since a request was made: whether it is in the viewport is asked now.
        const std::function<bool(const Item&)> order[] = {
            [&](const Item& i) { return i.request.droppable && in_viewport(i.request.key); },
            [](const Item& i) { return i.request.droppable; },
            [](const Item& i) { return i.request.priority != RenderCache::kPrefetchPriority; },
            [](const Item&) { return true; }};
        for (const auto& first : order) {
            for (auto it = items_.begin(); it != items_.end(); ++it) {
                if (!first(*it)) continue;
                Item item = std::move(*it);
                items_.erase(it);
                if (item.shown && !in_viewport(item.request.key)) item.shown.reset();
                if (item.request.droppable) running_.append(item.request.key);
                return item;
            }
        }
        return std::nullopt;
    }

    // What the next request taken from here will draw at most: a page in the viewport or one asked for at
    // once (View), else only what lies around the view (Prefetch). The worker waits for the engine as that
    // use.
    engine::EngineUse most_urgent_use() {
        QMutexLocker lock(&mutex_);
        const bool view = std::any_of(items_.begin(), items_.end(), [](const Item& i) {
            return i.shown || (!i.request.droppable && i.request.priority != RenderCache::kPrefetchPriority);
        });
        return view ? engine::EngineUse::View : engine::EngineUse::Prefetch;
    }

    // Whether a request waits for a page on screen whose key `in_viewport` says is in the viewport itself.
    template <class InViewportFn>
    bool viewport_request_waiting(const InViewportFn& in_viewport) {
        QMutexLocker lock(&mutex_);
        return std::any_of(items_.begin(), items_.end(),
                           [&](const Item& i) { return i.request.droppable && in_viewport(i.request.key); });
    }

    // Whether a page on screen in the viewport itself waits here or is being rendered.
    template <class InViewportFn>
    bool viewport_render_coming(const InViewportFn& in_viewport) {
        if (viewport_request_waiting(in_viewport)) return true;
        QMutexLocker lock(&mutex_);
        return std::any_of(running_.begin(), running_.end(), in_viewport);
    }

    // A request take_next() gave out is done with (its result, if any, about to be handed over).
    void finished(const RenderCache::Key& key) {
        QMutexLocker lock(&mutex_);
        running_.removeOne(key);
    }

    // Forgets every request (the cache let go of the bridge: none of them is rendered or answered).
    void clear() {
        QMutexLocker lock(&mutex_);
        items_.clear();
    }

private:
    QMutex mutex_;
    std::list<Item> items_;
    QList<RenderCache::Key> running_;  // pages on screen taken out and not yet finished
};

// Finished renders on their way to the GUI thread: a worker adds one and posts a call that runs what is
// waiting then; the GUI thread may run them sooner (RenderCache::hand_over_finished). Each runs once, in the
// order added, outside the lock, so a handover that leads to another run (a repaint that asks again) is safe.
// A handover is given the lifetime token at run time rather than holding it, as the token holds this.
class RenderHandovers {
public:
    using Handover = std::function<void(RenderLifetime&)>;
    void add(Handover handover) {
        QMutexLocker lock(&mutex_);
        waiting_.push_back(std::move(handover));
        ++added_;
        added_now_.wakeAll();
    }
    // How many have been added so far: with wait_past(), a wait that misses none added meanwhile.
    quint64 added() {
        QMutexLocker lock(&mutex_);
        return added_;
    }
    // Waits until more than `seen` have been added; false when `deadline` came first.
    bool wait_past(quint64 seen, QDeadlineTimer deadline) {
        QMutexLocker lock(&mutex_);
        while (added_ == seen)
            if (!added_now_.wait(&mutex_, deadline)) return false;
        return true;
    }
    void run_waiting(RenderLifetime& lifetime) {
        for (;;) {
            Handover next;
            {
                QMutexLocker lock(&mutex_);
                if (waiting_.empty()) return;
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
            next(lifetime);
        }
    }

private:
    QMutex mutex_;
    QWaitCondition added_now_;
    std::deque<Handover> waiting_;
    quint64 added_ = 0;
};

// The token shared between a cache and the renders it submitted for one bridge (BridgeUseToken says how it
// keeps the bridge from being used after the cache let go of it), with those renders' queue and their
// finished results on the way back.
class RenderLifetime : public BridgeUseToken<RenderCache> {
public:
    using BridgeUseToken::BridgeUseToken;
    // The cache, or null once the token was retired; GUI thread only.
    RenderCache* cache() { return owner(); }
    // The cache, for a render between enter() and leave(): retire() waits for it, so the cache is alive.
    const RenderCache* entered_cache() const { return entered_owner(); }
    RenderQueue& queue() { return queue_; }
    RenderHandovers& handovers() { return handovers_; }
    void run_handovers() { handovers_.run_waiting(*this); }
    // Refuses new renders, forgets the queued ones and waits for the one running.
    void retire_all() {
        queue_.clear();
        retire();
    }

private:
    RenderQueue queue_;
    RenderHandovers handovers_;
};

bool operator==(const RenderCache::Key& a, const RenderCache::Key& b) {
    return a.page == b.page && a.tile == b.tile && qFuzzyCompare(a.zoom, b.zoom);
}

size_t qHash(const RenderCache::Key& key, size_t seed) {
    return qHashMulti(seed, key.page, int(key.zoom * 100), key.tile);
}

namespace {

// The least and the most a prefetch waits when it met a user still navigating or a page on screen rendering.
// Within that it goes again once the user has stopped (engine::time_until_quiet): the next page is then ready
// sooner, and its image gives the thumbnail column that page instead of a render of its own.
constexpr int kPrefetchPostponeLeastMs = 20;
constexpr int kPrefetchPostponeMostMs = 300;

qint64 pixmap_bytes(const QPixmap& pixmap) {
    return qint64(pixmap.width()) * pixmap.height() * std::max(pixmap.depth(), 8) / 8;
}

const char* kind_of(const RenderCache::RenderRequest& request) {
    if (request.droppable) return "shown";
    return request.priority == RenderCache::kPrefetchPriority ? "prefetch" : "async";
}

qint64 monotonic_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RenderCache::RenderCache(IPdfBridge* bridge, int max_entries)
    : bridge_(bridge),
      lifetime_(std::make_shared<RenderLifetime>(this)),
      max_entries_(std::max(max_entries, 1)) {}

RenderCache::~RenderCache() {
    lifetime_->retire_all();
    QMutexLocker lock(&mutex_);
    entries_.clear();
    bytes_ = 0;
}

void RenderCache::retire_renders() {
    lifetime_->retire_all();
    lifetime_ = std::make_shared<RenderLifetime>(this);
}

void RenderCache::bump_generation() {
    ++generation_;
    const QList<int> pages = coming_.keys();
    coming_.clear();
    if (render_listener_)
        for (int page : pages) render_listener_(page, false);
}

void RenderCache::count_coming(const RenderRequest& request, bool in) {
    if (request.key.tile >= 0 || request.generation != generation_) return;
    const int page = request.key.page;
    if (in) {
        if (++coming_[page] == 1 && render_listener_) render_listener_(page, true);
        return;
    }
    auto it = coming_.find(page);
    if (it == coming_.end()) return;
    if (--it.value() > 0) return;
    coming_.erase(it);
    if (render_listener_) render_listener_(page, false);
}

void RenderCache::set_bridge(IPdfBridge* bridge) {
    if (bridge == bridge_) return;
    retire_renders();
    bump_generation();
    in_flight_.clear();
    QMutexLocker lock(&mutex_);
    bridge_ = bridge;
    entries_.clear();
    in_viewport_since_.clear();
    bytes_ = 0;
}

void RenderCache::clear() {
    bump_generation();
    in_flight_.clear();
    QMutexLocker lock(&mutex_);
    entries_.clear();
    for (AheadPages& ahead : ahead_) {
        ahead.keys.clear();
        ahead.bytes = 0;
    }
    bytes_ = 0;
}

bool RenderCache::contains(int page, double zoom) const {
    QMutexLocker lock(&mutex_);
    return entries_.contains(Key{page, bucket_zoom(zoom)});
}

int RenderCache::size() const {
    QMutexLocker lock(&mutex_);
    return entries_.size();
}

int RenderCache::max_entries() const {
    QMutexLocker lock(&mutex_);
    return max_entries_;
}

void RenderCache::set_max_entries(int n) {
    QMutexLocker lock(&mutex_);
    max_entries_ = std::max(n, 1);
    evict_if_needed();
}

void RenderCache::invalidate(int page) {
    bump_generation();
    in_flight_.clear();
    using core::persistent::orchestrator::PersistentBrain;
    if (PersistentBrain* brain = PersistentBrain::instance(); brain && tab_id_ > 0 && brain->is_open(tab_id_))
        brain->invalidate_page(tab_id_, page);
    QMutexLocker lock(&mutex_);
    entries_.removeIf([this, page](const auto& it) {
        if (it.key().page != page) return false;
        bytes_ -= it.value().bytes;
        return true;
    });
}

quint64 RenderCache::revision_of(int page) const {
    return bridge_ ? bridge_->annotation_revision(page) : 0;
}

bool RenderCache::is_rested(const Key& key) const {
    QMutexLocker lock(&mutex_);
    auto it = entries_.constFind(key);
    return it != entries_.constEnd() && it->rested;
}

bool RenderCache::is_stale(const Key& key) const {
    quint64 cached = 0;
    {
        QMutexLocker lock(&mutex_);
        auto it = entries_.constFind(key);
        if (it == entries_.constEnd()) return false;
        if (it->scaled) return true;
        cached = it->revision;
    }
    return cached < revision_of(key.page);
}

void RenderCache::invalidate_zoom(double zoom) {
    bump_generation();
    in_flight_.clear();
    const double bucket = bucket_zoom(zoom);
    QMutexLocker lock(&mutex_);
    entries_.removeIf([this, bucket](const auto& it) {
        if (!qFuzzyCompare(it.key().zoom, bucket)) return false;
        bytes_ -= it.value().bytes;
        return true;
    });
}

void RenderCache::set_byte_budget(qint64 bytes) {
    QMutexLocker lock(&mutex_);
    byte_budget_ = std::max<qint64>(bytes, 1);
    evict_if_needed();
}

qint64 RenderCache::byte_budget() const {
    QMutexLocker lock(&mutex_);
    return byte_budget_;
}

qint64 RenderCache::bytes() const {
    QMutexLocker lock(&mutex_);
    return bytes_;
}

void RenderCache::set_entry_floor(int n) {
    QMutexLocker lock(&mutex_);
    entry_floor_ = std::max(n, 0);
}

double RenderCache::bucket_zoom(double zoom) {
    if (zoom <= 0) return 1.0;
    return std::round(zoom * 100.0) / 100.0;
}

qint64 RenderCache::now_ms() {
    return QDateTime::currentMSecsSinceEpoch();
}

void RenderCache::touch(Entry& entry) {
    entry.last_used = ++use_counter_;
}

bool RenderCache::over_count() const {
    return entries_.size() > std::max(max_entries_, entry_floor_);
}

bool RenderCache::over_limits() const {
    return over_count() || bytes_ > byte_budget_;
}

void RenderCache::evict_if_needed() {
    // The newest entry stays even when it alone is over the budget: it is the image just asked for.
    const auto rank = [this](const Entry& entry, const Key& key) {
        return wanted_.contains(key) ? 2 : entry.rested || is_ahead(key) ? 1 : 0;
    };
    while (over_limits() && entries_.size() > 1) {
        auto victim = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (victim == entries_.end()) {
                victim = it;
                continue;
            }
            const int r = rank(*it, it.key()), least = rank(*victim, victim.key());
            if (r < least || (r == least && it->last_used < victim->last_used)) victim = it;
        }
        if (victim == entries_.end()) return;
        // The floor holds against the count alone: the images of pages passed while zooming step by step
        // (an image per step, each larger) would otherwise stay however far over the budget they go. The
        // budget never takes an image the view paints now.
        if (!over_count() && rank(*victim, victim.key()) == 2) return;
        bytes_ -= victim->bytes;
        entries_.erase(victim);
    }
}

void RenderCache::mark_rested(const Key& key) {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->rested) return;
    it->rested = true;
    int rested = 0;
    auto least_used = entries_.end();
    for (auto e = entries_.begin(); e != entries_.end(); ++e) {
        if (!e->rested) continue;
        ++rested;
        if (least_used == entries_.end() || e->last_used < least_used->last_used) least_used = e;
    }
    if (rested > kMostRested) least_used->rested = false;
}

void RenderCache::insert_from_main_thread(const Key& key, const QPixmap& pixmap) {
    insert_from_main_thread(key, pixmap, revision_of(key.page));
}

void RenderCache::insert_from_main_thread(const Key& key, const QPixmap& pixmap, quint64 revision) {
    bool replaces = false;
    {
        QMutexLocker lock(&mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            if (it->revision >= revision && !it->scaled) {
                touch(*it);
                return;
            }
            // A render made after the page's annotations changed takes the old image's place, as the render
            // at this zoom takes that of an image scaled down.
            bytes_ -= it->bytes;
            replaces = !it->scaled;
            entries_.erase(it);
        }
    }
    write_through(key, pixmap, replaces);
    QMutexLocker lock(&mutex_);
    if (entries_.contains(key)) return;
    Entry entry;
    entry.pixmap = pixmap;
    entry.bytes = pixmap_bytes(pixmap);
    entry.revision = revision;
    touch(entry);
    entries_.insert(key, entry);
    bytes_ += entry.bytes;
    if (over_limits()) evict_if_needed();
}

// A page new to the tab's encrypted document cache is saved there in the background (outside the lock).
void RenderCache::write_through(const Key& key, const QPixmap& pixmap, bool replaces) const {
    using core::persistent::orchestrator::PersistentBrain;
    PersistentBrain* brain = PersistentBrain::instance();
    if (pixmap.isNull() || tab_id_ <= 0 || !brain || !brain->is_open(tab_id_)) return;
    const int zoom_percent = qRound(key.zoom * 100.0);
    // The stored images of a page whose annotations changed show the old ones: they go, and this one is kept.
    if (replaces) brain->invalidate_page(tab_id_, key.page);
    if (!replaces && brain->has_page(tab_id_, key.page, zoom_percent)) return;
    brain->save_page(tab_id_, key.page, zoom_percent, pixmap.toImage(), -1);
}

QPixmap RenderCache::get(int page, double zoom) {
    if (!bridge_ || page < 0 || zoom <= 0) return {};
    const Key key{page, bucket_zoom(zoom)};
    const quint64 revision = revision_of(page);
    {
        QMutexLocker lock(&mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end() && it->revision >= revision) {
            touch(*it);
            return it->pixmap;
        }
    }
    const QImage image = bridge_->render_page(page, float(zoom));
    if (image.isNull()) return {};
    const QPixmap pixmap = QPixmap::fromImage(image);
    insert_from_main_thread(key, pixmap, revision);
    return pixmap;
}

QThreadPool* RenderCache::render_pool() {
    return work_pool(WorkPool::PageRenders);
}

RenderCache::RenderRequest RenderCache::make_request(int page, double zoom, int priority) const {
    RenderRequest request;
    request.key = Key{page, bucket_zoom(zoom)};
    request.zoom = zoom;
    request.priority = priority;
    request.generation = generation_;
    return request;
}

void RenderCache::prefetch(int page, double zoom) {
    if (!bridge_ || page < 0 || zoom <= 0) return;
    if (contains(page, zoom) && !is_stale(Key{page, bucket_zoom(zoom)})) return;
    submit(make_request(page, zoom, kPrefetchPriority), {});
}

void RenderCache::prefetch_neighbors(int page, double zoom, int radius, int page_count,
                                     const std::function<bool(int)>& whole_page_fits) {
    if (!bridge_) return;
    if (radius < 1) radius = 2;
    prefetch_reach_.store(radius, std::memory_order_relaxed);
    auto allowed = [page_count, &whole_page_fits](int p) {
        return p >= 0 && (page_count < 1 || p < page_count) && (!whole_page_fits || whole_page_fits(p));
    };
    for (int d = 1; d <= radius; ++d) {
        if (allowed(page - d)) prefetch(page - d, zoom);
        if (allowed(page + d)) prefetch(page + d, zoom);
    }
}

void RenderCache::prefetch_ahead(Ahead purpose, const QList<int>& pages, double zoom, qint64 bytes) {
    if (!bridge_ || zoom <= 0) return;
    AheadPages& ahead = ahead_[size_t(purpose)];
    const AheadPages& other = ahead_[purpose == Ahead::WayBack ? size_t(Ahead::Ends) : size_t(Ahead::WayBack)];
    const quint64 generation = this->generation();
    if (ahead.generation != generation) {
        ahead.coming.clear();
        ahead.generation = generation;
    }
    QSet<Key> keys;
    for (int page : pages)
        if (page >= 0) keys.insert(Key{page, bucket_zoom(zoom)});
    {
        QMutexLocker lock(&mutex_);
        qint64 shown = 0;
        for (const Key& key : std::as_const(wanted_))
            if (const auto it = entries_.constFind(key); it != entries_.constEnd()) shown += it->bytes;
        const qsizetype most = std::max(max_entries_, entry_floor_);
        if (shown + other.bytes + bytes > byte_budget_ || wanted_.size() + other.keys.size() + keys.size() > most) {
            keys.clear();
            bytes = 0;
        }
        ahead.keys = keys;
        ahead.bytes = bytes;
    }
    for (const Key& key : std::as_const(keys)) {
        if (ahead.coming.contains(key) || (contains_key(key) && !is_stale(key))) continue;
        ahead.coming.insert(key);
        submit(make_request(key.page, zoom, kPrefetchPriority), [this, &ahead, key, generation](const QPixmap&) {
            if (generation == ahead.generation) ahead.coming.remove(key);
        });
    }
}

bool RenderCache::is_ahead(const Key& key) const {
    return std::ranges::any_of(ahead_, [&key](const AheadPages& ahead) { return ahead.keys.contains(key); });
}

void RenderCache::get_async(int page, double zoom, std::function<void(QPixmap)> callback) {
    if (!bridge_ || page < 0 || zoom <= 0) {
        if (callback) callback(QPixmap());
        return;
    }
    {
        QMutexLocker lock(&mutex_);
        auto it = entries_.find(Key{page, bucket_zoom(zoom)});
        if (it != entries_.end() && it->revision >= revision_of(page)) {
            touch(*it);
            const QPixmap copy = it->pixmap;
            lock.unlock();
            if (callback) callback(copy);
            return;
        }
    }
    submit(make_request(page, zoom, kOnDemandPriority), std::move(callback));
}

QPixmap RenderCache::lookup(const Key& key) {
    QMutexLocker lock(&mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    touch(*it);
    return it->pixmap;
}

QPixmap RenderCache::nearest(int page, double zoom, quint64* revision) const {
    QMutexLocker lock(&mutex_);
    QPixmap best;
    if (revision) *revision = 0;
    double best_distance = std::numeric_limits<double>::max();
    double best_zoom = 0;
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        if (it.key().page != page || it.key().tile >= 0) continue;
        const double distance = std::abs(std::log(it.key().zoom / zoom));
        if (distance < best_distance || (distance == best_distance && it.key().zoom > best_zoom)) {
            best_distance = distance;
            best_zoom = it.key().zoom;
            best = it->pixmap;
            if (revision) *revision = it->revision;
        }
    }
    return best;
}

void RenderCache::request(const Key& key, double zoom, const QRect& region, std::function<void()> ready,
                          bool on_screen) {
    if (!bridge_ || key.page < 0 || zoom <= 0) return;
    if (in_flight_.contains(key) || (contains_key(key) && !is_stale(key))) return;
    // A page on screen is missing: background readers of the engine stand back until it is drawn.
    engine::note_foreground_activity();
    RenderRequest r;
    r.key = key;
    r.zoom = zoom;
    r.region = region;
    r.priority = kOnDemandPriority;
    r.generation = generation_;
    r.droppable = true;
    in_flight_.insert(key);
    {
        // The painter names the wanted keys once its paint is done; a worker may take this up before that.
        QMutexLocker lock(&mutex_);
        wanted_.insert(key);
        if (on_screen) margin_.remove(key);
        else margin_.insert(key);
    }
    submit(r, [ready = std::move(ready)](const QPixmap& pixmap) {
        if (!pixmap.isNull() && ready) ready();
    });
}

QPixmap RenderCache::larger_image(const Key& key, quint64* revision) const {
    const quint64 now = revision_of(key.page);
    QMutexLocker lock(&mutex_);
    auto best = entries_.constEnd();
    for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
        const Key& k = it.key();
        if (k.page != key.page || k.tile >= 0 || k.zoom <= key.zoom || k.zoom > key.zoom * kMostScaleDown ||
            it->revision < now)
            continue;
        if (best == entries_.constEnd() || k.zoom < best.key().zoom) best = it;
    }
    if (best == entries_.constEnd()) return {};
    *revision = best->revision;
    return best->pixmap;
}

bool RenderCache::scale_from_larger(const Key& key, QSize size) {
    if (key.tile >= 0 || size.isEmpty() || contains_key(key)) return false;
    quint64 revision = 0;
    const QPixmap larger = larger_image(key, &revision);
    if (larger.isNull()) return false;
    // Averaged down from more pixels than it shows, in a few milliseconds (Qt spreads the scaling over its
    // threads): the first picture at the new zoom is the page at its new size, not one scaled while painting.
    const QPixmap pixmap = larger.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (pixmap.isNull()) return false;
    render_trace::step(key.page, key.tile, "shown", "scaled");
    QMutexLocker lock(&mutex_);
    if (entries_.contains(key)) return false;
    Entry entry;
    entry.pixmap = pixmap;
    entry.bytes = pixmap_bytes(pixmap);
    entry.revision = revision;
    entry.scaled = true;
    touch(entry);
    entries_.insert(key, entry);
    bytes_ += entry.bytes;
    if (over_limits()) evict_if_needed();
    return true;
}

void RenderCache::let_go_far_from_view() {
    const int reach = std::max(prefetch_reach_.load(std::memory_order_relaxed), 1);
    QMutexLocker lock(&mutex_);
    if (wanted_.isEmpty()) return;
    QSet<int> near;
    for (const Key& key : std::as_const(wanted_))
        for (int page = key.page - reach; page <= key.page + reach; ++page) near.insert(page);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (near.contains(it.key().page) || is_ahead(it.key())) {
            ++it;
            continue;
        }
        bytes_ -= it->bytes;
        it = entries_.erase(it);
    }
}

void RenderCache::set_wanted(const QSet<Key>& keys, const QSet<Key>& margin) {
    const qint64 now = monotonic_ms();
    QMutexLocker lock(&mutex_);
    wanted_ = keys;
    margin_ = margin;
    const auto in_viewport = [&](const Key& key) { return keys.contains(key) && !margin.contains(key); };
    for (auto it = in_viewport_since_.begin(); it != in_viewport_since_.end();) {
        if (in_viewport(it.key())) {
            ++it;
            continue;
        }
        if (now - it.value() >= kRestMs) mark_rested(it.key());
        it = in_viewport_since_.erase(it);
    }
    for (const Key& key : keys)
        if (key.tile < 0 && in_viewport(key) && !in_viewport_since_.contains(key))
            in_viewport_since_.insert(key, now);
}

bool RenderCache::is_in_viewport(const Key& key) const {
    QMutexLocker lock(&mutex_);
    return wanted_.contains(key) && !margin_.contains(key);
}

bool RenderCache::is_wanted(const Key& key) const {
    QMutexLocker lock(&mutex_);
    return wanted_.contains(key);
}

bool RenderCache::drawing_for_viewport(int page) const {
    for (const Key& key : in_flight_)
        if (key.page == page && key.tile < 0 && is_in_viewport(key)) return true;
    return false;
}

bool RenderCache::contains_key(const Key& key) const {
    QMutexLocker lock(&mutex_);
    return entries_.contains(key);
}

// Why a queued request is not to be rendered now; asked by the worker that holds the engine, for every request
// in the queue, so the requests for pages the view left while the engine was busy are dropped before any of them
// is rendered.
RenderCache::Skip RenderCache::skip_now(const RenderRequest& request) const {
    // A neighbour of a page the view has since left far behind, or for a zoom it has left: rendering it helps
    // nobody.
    if (request.priority == kPrefetchPriority && far_from_view(request.key)) return Skip::Astray;
    // A neighbour drawn on screen meanwhile (while it was postponed, say): its image is there already.
    if (request.priority == kPrefetchPriority && contains_key(request.key) && !is_stale(request.key))
        return Skip::Discard;
    // A neighbour for later: while the user moves the view, the engine belongs to what is shown.
    if (request.priority == kPrefetchPriority && engine::foreground_busy()) return Skip::Postpone;
    // The cache was cleared after this request went out: its image would be thrown away.
    if (request.generation != generation()) return Skip::Discard;
    // The view has moved on since the request: no engine time for it.
    if (request.droppable && !is_wanted(request.key)) return Skip::Drop;
    return Skip::None;
}

// Asked over and over while a render runs (between pieces of the engine's drawing), so it stays cheap.
RenderCache::Skip RenderCache::give_up_now(const RenderRequest& request) const {
    if (request.generation != generation()) return Skip::Discard;
    if (request.droppable) return is_wanted(request.key) ? Skip::None : Skip::Drop;
    if (request.priority != kPrefetchPriority) return Skip::None;
    if (far_from_view(request.key)) return Skip::Astray;
    // A page on screen waits for the engine (or the window does): the neighbour goes again later, unless it
    // is itself on screen now.
    if ((engine::shown_page_waiting() || engine::view_waiting()) && !is_wanted(request.key))
        return Skip::Postpone;
    return Skip::None;
}

bool RenderCache::far_from_view(const Key& key) const {
    const int reach = prefetch_reach_.load(std::memory_order_relaxed);
    QMutexLocker lock(&mutex_);
    if (wanted_.isEmpty() || is_ahead(key)) return false;
    // A neighbour asked for at a zoom the user has since left would be drawn at that zoom after the pages on
    // screen: a zoom's steps leave one or two behind at each step, each up to a whole page at 400%.
    for (const Key& wanted : wanted_)
        if (qFuzzyCompare(wanted.zoom, key.zoom) && std::abs(wanted.page - key.page) <= reach) return false;
    return true;
}

void RenderCache::submit(const RenderRequest& request, Callback callback) {
    std::shared_ptr<RenderLifetime> token = lifetime_;
    IPdfBridge* bridge = bridge_;
    render_trace::step(request.key.page, request.key.tile, kind_of(request), "queued");
    count_coming(request, true);
    token->queue().push(request, std::move(callback), is_in_viewport(request.key));
    // One worker for each request, but not tied to it: whichever holds the engine first renders the request
    // that comes first then.
    render_pool()->start(
        [token, bridge]() {
            // Held while the bridge uses the engine (it takes it again, as it may), and let go for a page the
            // bridge hands back to be drawn without it. Taken before entering, so a cache that lets go of its
            // bridge waits for the renders running, not for the workers queued here. A worker with a page on
            // screen to draw gets the engine before those waiting with thumbnails or neighbours.
            const engine::EngineUseScope use(token->queue().most_urgent_use());
            std::optional<engine::EngineLock> engine(std::in_place);
            if (!token->enter()) return;
            const RenderCache* cache = token->entered_cache();
            QList<QPair<Skip, RenderQueue::Item>> skipped;
            std::optional<RenderQueue::Item> next =
                token->queue().take_next([cache](const RenderRequest& r) { return cache->skip_now(r); },
                                         [cache](const Key& key) { return cache->is_in_viewport(key); }, skipped);
            RenderRequest done;
            QImage image;
            if (next) {
                render_trace::step(next->request.key.page, next->request.key.tile, kind_of(next->request), "engine");
                // Read before rendering: a change that lands meanwhile leaves the image marked older than it is
                // (rendered once more), never newer.
                done = next->request;
                done.revision = bridge->annotation_revision(done.key.page);
                // The view may leave the page while it renders: the render then stops and the engine goes to
                // what is shown now.
                Skip gave_up = Skip::None;
                const auto in_viewport = [cache](const Key& key) { return cache->is_in_viewport(key); };
                const auto give_up = [&] {
                    gave_up = cache->give_up_now(done);
                    // A page the view moved from the viewport into the margin around it yields the engine to
                    // one now in the viewport itself. It is still wanted: dropped, it is asked for again,
                    // behind that one.
                    if (gave_up == Skip::None && engine && done.droppable && !in_viewport(done.key) &&
                        token->queue().viewport_request_waiting(in_viewport))
                        gave_up = Skip::Drop;
                    return gave_up != Skip::None;
                };
                IPdfBridge::Prepared prepared =
                    bridge->prepare_page_unless(done.key.page, float(done.zoom), done.region, give_up);
                image = std::move(prepared.image);
                if (prepared.draw) {
                    // The next request has the engine meanwhile: the pages around decode side by side.
                    engine.reset();
                    render_trace::step(done.key.page, done.key.tile, kind_of(done), "drawing");
                    image = prepared.draw();
                    if (image.isNull() && gave_up == Skip::None) {
                        engine.emplace();
                        image =
                            bridge->render_page_unless(done.key.page, float(done.zoom), done.region, give_up);
                    }
                }
                if (!image.isNull()) gave_up = Skip::None;
                if (gave_up != Skip::None)
                    render_trace::step(done.key.page, done.key.tile, kind_of(done), "stopped");
                skipped.append({gave_up, std::move(*next)});
                token->queue().finished(done.key);
            }
            token->leave();
            QCoreApplication* app = QCoreApplication::instance();
            // The images, or why there are none, go back to the GUI thread, where the cache may be gone.
            for (auto& [skip, item] : skipped) {
                static constexpr const char* kSteps[] = {"rendered", "postponed", "discarded", "dropped",
                                                         "let go"};
                render_trace::step(item.request.key.page, item.request.key.tile, kind_of(item.request),
                                   kSteps[int(skip)]);
                // A page on screen counts as waiting until its image is handed over on the GUI thread: until then
                // the thumbnail column has not taken it, and background work that started meanwhile would draw
                // the same page again. Without an image there is nothing to wait for.
                if (skip != Skip::None || image.isNull()) item.shown.reset();
                if (!app) continue;
                token->handovers().add([skip, request = skip == Skip::None ? done : item.request,
                                        image = skip == Skip::None ? image : QImage(),
                                        callback = std::move(item.callback),
                                        shown = std::move(item.shown)](RenderLifetime& lifetime) mutable {
                    RenderCache* cache = lifetime.cache();
                    if (!cache) return;
                    switch (skip) {
                        case Skip::None:
                            cache->deliver(request, image, callback);
                            break;
                        case Skip::Postpone:
                            cache->postponed(request, callback);
                            break;
                        case Skip::Discard:
                        case Skip::Astray:
                            cache->deliver(request, QImage(), callback);
                            break;
                        case Skip::Drop:
                            cache->dropped(request, callback);
                            break;
                    }
                    shown.reset();
                });
                QMetaObject::invokeMethod(
                    app, [token] { token->run_handovers(); }, Qt::QueuedConnection);
            }
        },
        request.priority);
}

void RenderCache::hand_over_finished() {
    // Held here: a callback may retire the token (a cache that changes bridge) while its handovers run.
    const std::shared_ptr<RenderLifetime> token = lifetime_;
    token->run_handovers();
}

void RenderCache::hand_over_view_renders(int most_ms) {
    const std::shared_ptr<RenderLifetime> token = lifetime_;
    const QDeadlineTimer deadline(most_ms);
    const auto in_viewport = [this](const Key& key) { return is_in_viewport(key); };
    for (;;) {
        const quint64 seen = token->handovers().added();
        token->run_handovers();
        if (lifetime_ != token || !token->queue().viewport_render_coming(in_viewport)) return;
        if (!token->handovers().wait_past(seen, deadline)) return;
    }
}

void RenderCache::dropped(const RenderRequest& request, const Callback& callback) {
    if (request.generation != generation_) return;
    in_flight_.remove(request.key);
    if (!is_wanted(request.key)) {
        count_coming(request, false);
        return;
    }
    // Wanted again by the time the drop came back: it goes out once more (counted in before this one is
    // counted out, so the image never seems to stop coming meanwhile).
    in_flight_.insert(request.key);
    submit(request, callback);
    count_coming(request, false);
}

void RenderCache::postponed(const RenderRequest& request, const Callback& callback) {
    if (request.generation != generation_ || contains_key(request.key) || far_from_view(request.key)) {
        count_coming(request, false);
        if (callback) callback(QPixmap());
        return;
    }
    // Still on its way while it waits: it is counted out when it goes again (once counted in anew) or is let go.
    std::shared_ptr<RenderLifetime> token = lifetime_;
    const int wait_ms = std::clamp(int(engine::time_until_quiet().count()), kPrefetchPostponeLeastMs,
                                   kPrefetchPostponeMostMs);
    QTimer::singleShot(wait_ms, QCoreApplication::instance(), [token, request, callback]() {
        RenderCache* cache = token->cache();
        if (!cache || request.generation != cache->generation()) return;
        // The view may have moved on while it waited: a neighbour of a page left far behind, or for a zoom
        // left, is let go.
        if (cache->far_from_view(request.key)) {
            render_trace::step(request.key.page, request.key.tile, kind_of(request), "let go");
            cache->count_coming(request, false);
            if (callback) callback(QPixmap());
            return;
        }
        cache->submit(request, callback);
        cache->count_coming(request, false);
    });
}

void RenderCache::deliver(const RenderRequest& request, const QImage& image, const Callback& callback) {
    if (request.droppable && request.generation == generation_) in_flight_.remove(request.key);
    if (image.isNull() || request.generation != generation_) {
        count_coming(request, false);
        if (callback) callback(QPixmap());
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    insert_from_main_thread(request.key, pixmap, request.revision);
    render_trace::step(request.key.page, request.key.tile, kind_of(request), "delivered");
    if (request.key.tile < 0 && image_listener_) image_listener_(request.key.page, pixmap, request.revision);
    // After the listener: what waited for the image has it by now, or draws the page itself.
    count_coming(request, false);
    if (callback) callback(pixmap);
}

}  // namespace pelmar::ui::viewer
