#include "ui/viewer/text_layer_manager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <mutex>

#include "bridge/pdfium/engine.h"
#include "handlers/bridge_lease.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::ui::viewer {

namespace {

// How long a user action's read waits for the engine on the GUI thread before it goes to a worker instead.
constexpr qint64 kLongestEngineWaitMs = 25;
// How long, from its start, a user action's read of a page's fonts may take on the GUI thread (waiting for the
// engine and reading the text included) before the rest goes to a worker: a dense page's fonts take longer.
constexpr qint64 kLongestFontReadMs = 40;
// A page's text is read for what the user does on that page now (a drag that selects, a copy, a search hit to
// mark), while the shared workers may all be taken by page renders waiting for the engine and more renders
// queue behind them (the neighbours of every page turned past). The read goes ahead of those in the queue: it
// takes the next worker that comes free, and then the engine as a page on screen does.
constexpr int kUserReadPriority = 1;

}  // namespace

// The bridge as work on another thread may use it: while the manager lives with it (the token) and the tab
// still lends it (the lease: it ends when the tab closes or opens another document).
struct TextLayerManager::Loan {
    std::shared_ptr<Token> token;
    std::shared_ptr<BridgeLease> lease;
};

namespace {

class LoanUse {
public:
    LoanUse(const std::shared_ptr<BridgeUseToken<TextLayerManager>>& token, BridgeLease& lease)
        : token_(token), lease_(lease) {
        if (!token_->enter()) return;
        entered_ = true;
        bridge_ = lease_.enter();
    }
    ~LoanUse() {
        if (bridge_) lease_.leave();
        if (entered_) token_->leave();
    }
    LoanUse(const LoanUse&) = delete;
    LoanUse& operator=(const LoanUse&) = delete;
    IPdfBridge* bridge() const { return bridge_; }

private:
    const std::shared_ptr<BridgeUseToken<TextLayerManager>>& token_;
    BridgeLease& lease_;
    bool entered_ = false;
    IPdfBridge* bridge_ = nullptr;
};

// The lease is made and let go of on the GUI thread.
void release_on_gui_thread(std::shared_ptr<BridgeLease> lease) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // the application is gone: nothing listens for withdrawals any more
    QMetaObject::invokeMethod(app, [lease = std::move(lease)]() mutable { lease.reset(); }, Qt::QueuedConnection);
}

}  // namespace

TextLayerManager::TextLayerManager(IPdfBridge* bridge, int max_cached, QObject* parent)
    : QObject(parent),
      bridge_(bridge),
      max_cached_(std::max(max_cached, 1)),
      token_(std::make_shared<Token>(this)) {}

TextLayerManager::~TextLayerManager() {
    // Reads and closes still running finish first; later ones find the token retired and leave the bridge alone.
    token_->retire();
}

TextLayerManager::Loan TextLayerManager::loan() const {
    return Loan{token_, std::make_shared<BridgeLease>(bridge_)};
}

// Layers that leave close their text pages on a worker, as closing takes the engine too. Once the manager or
// the tab let go of the document the pages are left to the engine rather than closed through it.
// A read whose delivery never runs (the program ends with it still queued) must not close its text page
// through a bridge that may be gone by then: the page is left to the engine, as for a read that finds the
// program ended.
struct Undelivered {
    std::shared_ptr<TextLayer> layer;
    explicit Undelivered(std::shared_ptr<TextLayer> read) : layer(std::move(read)) {}
    Undelivered(Undelivered&&) noexcept = default;
    Undelivered(const Undelivered&) = delete;
    Undelivered& operator=(const Undelivered&) = delete;
    Undelivered& operator=(Undelivered&&) = delete;
    ~Undelivered() {
        if (layer) layer->forget_text_page();
    }
};

static void drop_on_worker(QList<std::shared_ptr<TextLayer>> layers,
                           std::shared_ptr<BridgeUseToken<TextLayerManager>> token,
                           std::shared_ptr<BridgeLease> lease) {
    work_pool(WorkPool::PageRenders)->start([layers = std::move(layers), token = std::move(token),
                                              lease = std::move(lease)]() mutable {
        {
            const LoanUse use(token, *lease);
            if (!use.bridge()) {
                for (const auto& layer : layers) layer->forget_text_page();
            }
            layers.clear();
        }
        release_on_gui_thread(std::move(lease));
    });
}

TextLayer* TextLayerManager::get(int page) {
    if (!bridge_ || page < 0) return nullptr;
    auto it = entries_.find(page);
    if (it != entries_.end()) {
        touch(page);
        return it->layer.get();
    }
    store(page, std::make_shared<TextLayer>(bridge_, page));
    const auto stored = entries_.constFind(page);
    return stored == entries_.cend() ? nullptr : stored->layer.get();
}

TextLayer* TextLayerManager::get_unless_busy(int page) {
    if (!bridge_ || page < 0) return nullptr;
    if (entries_.contains(page)) return get(page);
    // A short engine job (a small page's render) ends within the wait; a long one is not waited for. The
    // engine's lock is recursive: held here, the read below takes it again without waiting.
    std::unique_lock<engine::EngineMutex> engine(engine::engine_mutex(), std::defer_lock);
    if (!take_engine_soon(engine)) return loaded(page);
    return read_here(page);
}

TextLayer* TextLayerManager::read_here(int page) {
    auto layer = std::make_shared<TextLayer>(bridge_, page);
    // Its glyph names are read from the file, which is never done while the engine is held: a worker reads the
    // page again with the engine free. The layer read here closes its page at once (the engine is held).
    if (!layer->complete()) return loaded(page);
    store(page, std::move(layer));
    return get(page);
}

bool TextLayerManager::take_engine_soon(std::unique_lock<engine::EngineMutex>& engine) {
    QElapsedTimer waited;
    waited.start();
    while (!engine.try_lock()) {
        if (waited.elapsed() >= kLongestEngineWaitMs) return false;
        QThread::usleep(500);
    }
    return true;
}

TextLayer* TextLayerManager::get_with_fonts_unless_busy(int page) {
    if (!bridge_ || page < 0) return nullptr;
    const QDeadlineTimer until(kLongestFontReadMs);
    const auto it = entries_.constFind(page);
    const bool text_in = it != entries_.cend();
    // A page without text has no fonts to read.
    if (text_in && (!it->layer || it->layer->fonts_read())) return get(page);
    if (reading_fonts_.contains(page)) return nullptr;
    // One wait for the engine covers the text and the fonts; the engine's lock is recursive (see above).
    std::unique_lock<engine::EngineMutex> engine(engine::engine_mutex(), std::defer_lock);
    if (!take_engine_soon(engine)) {
        if (!text_in) return loaded(page);
        read_fonts_on_worker(page, it->layer);
        return nullptr;
    }
    TextLayer* layer = text_in ? get(page) : read_here(page);
    if (!layer || layer->read_fonts(until)) return layer;
    engine.unlock();
    read_fonts_on_worker(page, entries_.value(page).layer);
    return nullptr;
}

void TextLayerManager::read_fonts_on_worker(int page, std::shared_ptr<TextLayer> layer) {
    reading_fonts_.insert(page);
    QPointer<TextLayerManager> self(this);
    const quint64 generation = generation_;
    auto read = [self, generation, page, layer = std::move(layer), loan = loan()]() mutable {
        {
            const LoanUse use(loan.token, *loan.lease);
            if (use.bridge()) {
                // One page's fonts under one hold of the engine.
                const std::lock_guard<engine::EngineMutex> engine(engine::engine_mutex());
                layer->read_fonts();
            }
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;  // the program is ending: the cache's reference outlives this one
        QMetaObject::invokeMethod(
            app,
            [self, generation, page, layer = std::move(layer), loan = std::move(loan)]() mutable {
                if (self) {
                    self->take_fonts(generation, page, std::move(layer), std::move(loan));
                } else {
                    drop_on_worker({std::move(layer)}, std::move(loan.token), std::move(loan.lease));
                }
            },
            Qt::QueuedConnection);
    };
    work_pool(WorkPool::PageRenders)->start(std::move(read), kUserReadPriority);
}

void TextLayerManager::take_fonts(quint64 generation, int page, std::shared_ptr<TextLayer> layer, Loan loan) {
    const bool current = generation == generation_;
    if (current) reading_fonts_.remove(page);
    const auto it = entries_.constFind(page);
    if (it != entries_.cend() && it->layer == layer) {
        layer.reset();  // the cache holds it still
        loan.lease.reset();
    } else {
        // A layer that left the cache meanwhile may hold its last reference here: its text page is closed on
        // a worker, as for any layer that leaves.
        drop_on_worker({std::move(layer)}, std::move(loan.token), std::move(loan.lease));
    }
    // What waits for the fonts asks again (and finds the page's text gone, when it left meanwhile).
    if (current) emit fonts_loaded(page);
}

TextLayer* TextLayerManager::loaded(int page) {
    if (!bridge_ || page < 0) return nullptr;
    if (auto it = entries_.find(page); it != entries_.end()) {
        touch(page);
        return it->layer.get();
    }
    if (loading_.contains(page)) return nullptr;
    loading_.insert(page);
    QPointer<TextLayerManager> self(this);
    const quint64 generation = generation_;
    auto read = [self, generation, page, loan = loan()]() mutable {
        std::shared_ptr<TextLayer> layer;
        {
            const LoanUse use(loan.token, *loan.lease);
            if (use.bridge()) layer = std::make_shared<TextLayer>(use.bridge(), page);
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            // The program is ending: the page is left to the engine.
            if (layer) layer->forget_text_page();
            return;
        }
        QMetaObject::invokeMethod(
            app,
            [self, generation, page, held = Undelivered{std::move(layer)}, loan = std::move(loan)]() mutable {
                std::shared_ptr<TextLayer> layer = std::move(held.layer);
                if (self) {
                    self->take_read(generation, page, std::move(layer), std::move(loan));
                } else if (layer) {
                    drop_on_worker({std::move(layer)}, std::move(loan.token), std::move(loan.lease));
                }
            },
            Qt::QueuedConnection);
    };
    work_pool(WorkPool::PageRenders)->start(std::move(read), kUserReadPriority);
    return nullptr;
}

void TextLayerManager::take_read(quint64 generation, int page, std::shared_ptr<TextLayer> layer, Loan loan) {
    if (generation != generation_ || entries_.contains(page)) {
        const bool current = generation == generation_;
        if (current) loading_.remove(page);
        if (layer) drop_on_worker({std::move(layer)}, std::move(loan.token), std::move(loan.lease));
        // Read meanwhile by a direct ask: what waits for this read goes on with that layer.
        if (current) emit layer_loaded(page);
        return;
    }
    loading_.remove(page);
    loan.lease.reset();
    // A null layer: the tab let go of the document before the read; a later paint asks again.
    if (!layer) return;
    store(page, std::move(layer));
    emit layer_loaded(page);
}

void TextLayerManager::store(int page, std::shared_ptr<TextLayer> layer) {
    Entry entry;
    if (layer->has_text_page()) entry.layer = std::move(layer);
    entry.last_used = ++clock_;
    entries_.insert(page, std::move(entry));
    evict_if_needed();
}

void TextLayerManager::forget_reads() {
    ++generation_;
    loading_.clear();
    reading_fonts_.clear();
}

void TextLayerManager::adopt(std::shared_ptr<TextLayer> layer) {
    if (!layer || !bridge_ || layer->bridge() != bridge_ || !layer->has_text_page()) return;
    const int page = layer->page();
    if (page < 0 || entries_.contains(page)) return;
    // A worker's read of the same page still under way finds the page in and is dropped.
    store(page, std::move(layer));
}

bool TextLayerManager::is_cached(int page) const {
    return entries_.contains(page);
}

void TextLayerManager::touch(int page) {
    auto it = entries_.find(page);
    if (it != entries_.end()) it->last_used = ++clock_;
}

void TextLayerManager::invalidate(int page) {
    if (loading_.contains(page)) forget_reads();
    entries_.remove(page);
}

void TextLayerManager::evict_if_needed() {
    // Closing a text page takes the engine too: the layers that leave close on a worker.
    QList<std::shared_ptr<TextLayer>> evicted;
    while (entries_.size() > max_cached_) {
        auto oldest = entries_.end();
        qint64 smallest = std::numeric_limits<qint64>::max();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->last_used < smallest) {
                smallest = it->last_used;
                oldest = it;
            }
        }
        if (oldest->layer) evicted.append(std::move(oldest->layer));
        entries_.erase(oldest);
    }
    if (!evicted.isEmpty() && bridge_) {
        Loan closing = loan();
        drop_on_worker(std::move(evicted), std::move(closing.token), std::move(closing.lease));
    }
}

void TextLayerManager::set_max_cached(int limit) {
    max_cached_ = std::max(limit, 1);
    evict_if_needed();
}

void TextLayerManager::clear() {
    forget_reads();
    if (entries_.isEmpty()) return;
    entries_.clear();
    clock_ = 0;
}

void TextLayerManager::set_bridge(IPdfBridge* bridge) {
    if (bridge == bridge_) return;
    clear();
    token_->retire();
    token_ = std::make_shared<Token>(this);
    bridge_ = bridge;
}

}  // namespace pelmar::ui::viewer
