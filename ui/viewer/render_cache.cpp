#include "ui/viewer/render_cache.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

#include <cmath>
#include <limits>

#include "bridge/ipdf_bridge.h"
#include "core/persistent/orchestrator/persistent_brain.h"

namespace pelmar::ui::viewer {

// Shared between a cache and the renders it submitted for one bridge. A render enters before it touches the
// bridge and leaves right after; retire() refuses new entries and waits until the running ones have left, so
// once it returns nothing of this token uses the bridge any more. `cache` is read on the GUI thread only, and
// only while the token is alive (retire runs on the GUI thread as well).
class RenderLifetime {
public:
    explicit RenderLifetime(RenderCache* cache) : cache_(cache) {}

    bool enter() {
        QMutexLocker lock(&mutex_);
        if (!alive_) return false;
        ++running_;
        return true;
    }

    void leave() {
        QMutexLocker lock(&mutex_);
        if (--running_ == 0) idle_.wakeAll();
    }

    void retire() {
        QMutexLocker lock(&mutex_);
        alive_ = false;
        while (running_ > 0) idle_.wait(&mutex_);
    }

    // The cache, or null once the token was retired.
    RenderCache* cache() {
        QMutexLocker lock(&mutex_);
        return alive_ ? cache_ : nullptr;
    }

private:
    QMutex mutex_;
    QWaitCondition idle_;
    RenderCache* cache_;
    bool alive_ = true;
    int running_ = 0;
};

bool operator==(const RenderCache::Key& a, const RenderCache::Key& b) {
    return a.page == b.page && qFuzzyCompare(a.zoom, b.zoom);
}

size_t qHash(const RenderCache::Key& key, size_t seed) {
    return qHashMulti(seed, key.page, int(key.zoom * 100));
}

RenderCache::RenderCache(IPdfBridge* bridge, int max_entries)
    : bridge_(bridge),
      lifetime_(std::make_shared<RenderLifetime>(this)),
      max_entries_(std::max(max_entries, 1)) {}

RenderCache::~RenderCache() {
    lifetime_->retire();
    QMutexLocker lock(&mutex_);
    entries_.clear();
}

void RenderCache::retire_renders() {
    lifetime_->retire();
    lifetime_ = std::make_shared<RenderLifetime>(this);
}

void RenderCache::set_bridge(IPdfBridge* bridge) {
    if (bridge == bridge_) return;
    retire_renders();
    bump_generation();
    QMutexLocker lock(&mutex_);
    bridge_ = bridge;
    entries_.clear();
}

void RenderCache::clear() {
    bump_generation();
    QMutexLocker lock(&mutex_);
    entries_.clear();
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
    QMutexLocker lock(&mutex_);
    entries_.removeIf([page](const auto& it) { return it.key().page == page; });
}

void RenderCache::invalidate_zoom(double zoom) {
    bump_generation();
    const Key probe{0, bucket_zoom(zoom)};
    QMutexLocker lock(&mutex_);
    entries_.removeIf([&probe](const auto& it) { return qFuzzyCompare(it.key().zoom, probe.zoom); });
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

void RenderCache::evict_if_needed() {
    while (entries_.size() > max_entries_) {
        auto oldest = entries_.end();
        qint64 smallest = std::numeric_limits<qint64>::max();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->last_used < smallest) {
                smallest = it->last_used;
                oldest = it;
            }
        }
        if (oldest == entries_.end()) return;
        entries_.erase(oldest);
    }
}

void RenderCache::insert_from_main_thread(const Key& key, const QPixmap& pixmap) {
    write_through(key, pixmap);
    QMutexLocker lock(&mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
        touch(*it);
        return;
    }
    Entry entry;
    entry.pixmap = pixmap;
    touch(entry);
    entries_.insert(key, entry);
    if (entries_.size() > max_entries_) evict_if_needed();
}

// A page new to the tab's encrypted document cache is saved there in the background (outside the lock).
void RenderCache::write_through(const Key& key, const QPixmap& pixmap) const {
    using core::persistent::orchestrator::PersistentBrain;
    PersistentBrain* brain = PersistentBrain::instance();
    if (pixmap.isNull() || tab_id_ <= 0 || !brain || !brain->is_open(tab_id_)) return;
    const int zoom_percent = qRound(key.zoom * 100.0);
    if (brain->has_page(tab_id_, key.page, zoom_percent)) return;
    brain->save_page(tab_id_, key.page, zoom_percent, pixmap.toImage(), -1);
}

QPixmap RenderCache::get(int page, double zoom) {
    if (!bridge_ || page < 0 || zoom <= 0) return {};
    const Key key{page, bucket_zoom(zoom)};
    {
        QMutexLocker lock(&mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end()) {
            touch(*it);
            return it->pixmap;
        }
    }
    const QImage image = bridge_->render_page(page, float(zoom));
    if (image.isNull()) return {};
    const QPixmap pixmap = QPixmap::fromImage(image);
    insert_from_main_thread(key, pixmap);
    return pixmap;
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
    if (contains(page, zoom)) return;
    submit(make_request(page, zoom, kPrefetchPriority), {});
}

void RenderCache::prefetch_neighbors(int page, double zoom, int radius, int page_count) {
    if (!bridge_) return;
    if (radius < 1) radius = 2;
    auto allowed = [page_count](int p) { return p >= 0 && (page_count < 1 || p < page_count); };
    for (int d = 1; d <= radius; ++d) {
        if (allowed(page - d)) prefetch(page - d, zoom);
        if (allowed(page + d)) prefetch(page + d, zoom);
    }
}

void RenderCache::get_async(int page, double zoom, std::function<void(QPixmap)> callback) {
    if (!bridge_ || page < 0 || zoom <= 0) {
        if (callback) callback(QPixmap());
        return;
    }
    {
        QMutexLocker lock(&mutex_);
        auto it = entries_.find(Key{page, bucket_zoom(zoom)});
        if (it != entries_.end()) {
            touch(*it);
            const QPixmap copy = it->pixmap;
            lock.unlock();
            if (callback) callback(copy);
            return;
        }
    }
    submit(make_request(page, zoom, kOnDemandPriority), std::move(callback));
}

void RenderCache::submit(const RenderRequest& request, Callback callback) {
    std::shared_ptr<RenderLifetime> token = lifetime_;
    IPdfBridge* bridge = bridge_;
    QThreadPool::globalInstance()->start(
        [token, bridge, request, callback = std::move(callback)]() {
            if (!token->enter()) return;
            const QImage image = bridge->render_page(request.key.page, float(request.zoom));
            token->leave();
            QCoreApplication* app = QCoreApplication::instance();
            if (!app) return;
            QMetaObject::invokeMethod(
                app,
                [token, request, image, callback]() {
                    if (RenderCache* cache = token->cache()) cache->deliver(request, image, callback);
                },
                Qt::QueuedConnection);
        },
        request.priority);
}

void RenderCache::deliver(const RenderRequest& request, const QImage& image, const Callback& callback) {
    if (image.isNull() || request.generation != generation_) {
        if (callback) callback(QPixmap());
        return;
    }
    const QPixmap pixmap = QPixmap::fromImage(image);
    insert_from_main_thread(request.key, pixmap);
    if (callback) callback(pixmap);
}

}  // namespace pelmar::ui::viewer
