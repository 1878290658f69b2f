#include "core/persistent/orchestrator/persistent_brain.h"

#include <chrono>

#include <QMutex>
#include <QThreadPool>
#include <QTimer>

#include "support/logging/log_categories.h"
#include "bridge/detail/idle_heap_release.h"
#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/crypto/document_key.h"
#include "core/persistent/orchestrator/cache_quota.h"
#include "core/persistent/search/index_builder.h"
#include "core/persistent/search/search_index.h"
#include "core/persistent/search/working_folder.h"
#include "core/persistent/storage/annotation_store.h"
#include "core/persistent/storage/disk_render_cache.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/text_store.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::core::persistent::orchestrator {

using search::IndexBuilder;
using search::IndexRunState;
using search::SearchIndex;
using storage::AnnotationStore;
using storage::DiskRenderCache;
using storage::DocCachePaths;
using storage::TextStore;

namespace {

constexpr int kProgressInterval = 100;
constexpr int kCloseWaitMs = 3000;
// How often a closed tab's build that was still on a page is asked whether it has let go.
constexpr int kDrainPollMs = 50;
// Page saves waiting or running at most; later pages are not saved meanwhile.
constexpr int kMostPendingSaves = 3;
// The most bytes of page images those saves hold, beyond the first: a save waits until the user stops, and
// the images of a zoom step by step (tens of megabytes each at 300-400%) would be held all that time.
constexpr qint64 kMostPendingSaveBytes = qint64(16) << 20;
// How long the user has been still before a page image is encoded for the store.
constexpr std::chrono::milliseconds kSaveQuiet{600};

}  // namespace

struct PersistentBrain::BrainContext {
    std::shared_ptr<DiskRenderCache> render_cache;
    std::shared_ptr<TextStore> text_store;
    std::shared_ptr<AnnotationStore> annotation_store;
    std::shared_ptr<SearchIndex> search_index;
    // The running build: its shared state (cancel flag, end) and, until it starts, the queued runnable.
    std::shared_ptr<IndexRunState> run;
    IndexBuilder* queued_builder = nullptr;
    QString doc_hash;
    QString pdf_path;
    QByteArray key;
    IPdfBridge* bridge = nullptr;
    int total_pages = 0;
    bool ready = false;
    // The document changed after its text was read: the index no longer answers for it.
    bool changed = false;
    // The index held every page's text when counted (an open that needed no build); kept, as it only grows.
    // Shared with the questions asked of the index on workers, which may do the counting.
    std::shared_ptr<std::atomic<bool>> covered = std::make_shared<std::atomic<bool>>(false);
    QString last_error;
    bool no_key_store = false;  // the set-up failed because no key store answers
};

// A cache being set up on a worker. The worker alone touches the context until it has posted the result back
// to the GUI thread.
struct PersistentBrain::SetUp {
    std::shared_ptr<BrainContext> ctx;
    QString pdf_path;  // the GUI thread's copy, for pdf_path() meanwhile
    std::atomic<bool> cancelled{false};
    bool ok = false;
};

// Where a worker (a set-up, the quota's open) posts its result: the brain while it lives. The destructor clears
// it under the lock, so a worker either posts before the brain goes (the posted result is dropped with it) or
// finds no brain and lets its stores go itself; the destructor never waits for a worker (one may still be
// queued behind long tasks of other kinds).
struct PersistentBrain::SetUpOutbox {
    QMutex lock;
    PersistentBrain* brain = nullptr;
};

PersistentBrain* PersistentBrain::s_instance_ = nullptr;

namespace {

// A test hook run at the start of some background step, on its thread; settable from any thread.
class StepObserver {
public:
    void set(std::function<void()> observer) {
        const QMutexLocker lock(&lock_);
        observer_ = std::move(observer);
    }
    void run() {
        std::function<void()> observer;
        {
            const QMutexLocker lock(&lock_);
            observer = observer_;
        }
        if (observer) observer();
    }

private:
    QMutex lock_;
    std::function<void()> observer_;
};

StepObserver& setup_observer() {
    static StepObserver observer;
    return observer;
}

StepObserver& quota_open_observer() {
    static StepObserver observer;
    return observer;
}

}  // namespace

void PersistentBrain::set_setup_observer(std::function<void()> observer) {
    setup_observer().set(std::move(observer));
}

void PersistentBrain::set_quota_open_observer(std::function<void()> observer) {
    quota_open_observer().set(std::move(observer));
}

const QLoggingCategory& lcPB() {
    return persistent_log("orchestrator.brain");
}

PersistentBrain::PersistentBrain(QObject* parent, QuotaOpening quota_opening)
    : QObject(parent), outbox_(std::make_shared<SetUpOutbox>()) {
    outbox_->brain = this;
    index_pool_ = new QThreadPool(this);
    index_pool_->setMaxThreadCount(1);
    render_pool_ = new QThreadPool(this);
    render_pool_->setMaxThreadCount(2);
    drain_timer_ = new QTimer(this);
    drain_timer_->setInterval(kDrainPollMs);
    connect(drain_timer_, &QTimer::timeout, this, &PersistentBrain::finish_drained);
    // Plaintext copies left by a run that ended without closing its indexes.
    const int stale = search::WorkingFolder::remove_stale();
    if (stale > 0) qCInfo(lcPB()) << "removed" << stale << "stale index working copies";

    if (quota_opening == QuotaOpening::InBackground) {
        open_quota_in_background();
    } else {
        quota_open_observer().run();
        quota_ = std::make_shared<CacheQuota>(quota_max_bytes_);
        if (quota_->is_ready()) {
            quota_->prune_missing();
        } else {
            qCWarning(lcPB()) << "CacheQuota init failed — LRU disabled";
        }
    }
    s_instance_ = this;
}

void PersistentBrain::open_quota_in_background() {
    work_pool(WorkPool::LongTasks)->start([outbox = outbox_, max_bytes = quota_max_bytes_] {
        quota_open_observer().run();
        auto quota = std::make_shared<CacheQuota>(max_bytes);
        if (quota->is_ready()) quota->prune_missing();
        // This thread's connection closes here; the GUI thread opens its own.
        quota->release_connection();
        const QMutexLocker lock(&outbox->lock);
        if (PersistentBrain* brain = outbox->brain)
            QMetaObject::invokeMethod(
                brain, [brain, quota] { brain->take_quota(quota); }, Qt::QueuedConnection);
    });
}

void PersistentBrain::take_quota(const std::shared_ptr<CacheQuota>& quota) {
    if (!quota->adopt_connection()) {
        qCWarning(lcPB()) << "CacheQuota init failed — LRU disabled";
        quota_ = quota;
        return;
    }
    quota->set_max_bytes(quota_max_bytes_);
    quota_ = quota;
    // The documents opened while the quota was on its way were not recorded: without a row, their size would
    // never count and they could never be evicted.
    for (const auto& ctx : std::as_const(contexts_))
        if (ctx->ready) quota_->touch_doc(ctx->doc_hash, ctx->total_pages, 0);
    for (const auto& ctx : std::as_const(draining_))
        if (!ctx->doc_hash.isEmpty()) quota_->touch_doc(ctx->doc_hash, ctx->total_pages, 0);
    qCInfo(lcPB()) << "disk quota ready," << quota_->doc_count() << "documents recorded";
}

bool PersistentBrain::quota_ready() const {
    return quota_ && quota_->is_ready();
}

PersistentBrain::~PersistentBrain() {
    // A set-up's worker posts its result to this object: it must have done so before the object goes. The
    // posted results are dropped with it.
    {
        const QMutexLocker lock(&outbox_->lock);
        outbox_->brain = nullptr;
    }
    for (const std::shared_ptr<SetUp>& setup : std::as_const(running_setups_)) setup->cancelled.store(true);
    opening_.clear();
    if (!contexts_.isEmpty()) close_all();
    // At exit a build still on a page is waited for: its stores and index are closed only once it let go.
    index_pool_->waitForDone();
    finish_drained();
    // A set-up still on its worker may be writing its document's cache: the quota leaves every document
    // alone then, and the next run applies it.
    enforce_sparing(QSet<QString>());
    running_setups_.clear();
    if (s_instance_ == this) s_instance_ = nullptr;
    // Page saves hand their last store reference back to this object; they must all have run before it goes.
    // Those not yet started are only a warmer cache for the next visit: they are dropped rather than keep the
    // window's close waiting for a queue of image encodes.
    render_pool_->clear();
    render_pool_->waitForDone();
    quota_.reset();
}

PersistentBrain* PersistentBrain::instance() {
    return s_instance_;
}

void PersistentBrain::set_instance(PersistentBrain* brain) {
    s_instance_ = brain;
}

PersistentBrain::BrainContext* PersistentBrain::context(int tab_id) {
    auto it = contexts_.find(tab_id);
    return it == contexts_.end() ? nullptr : it->get();
}

const PersistentBrain::BrainContext* PersistentBrain::context(int tab_id) const {
    auto it = contexts_.constFind(tab_id);
    return it == contexts_.cend() ? nullptr : it->get();
}

QByteArray PersistentBrain::cache_key(int tab_id) const {
    const BrainContext* ctx = context(tab_id);
    return ctx && ctx->ready ? ctx->key : QByteArray();
}

std::shared_ptr<PersistentBrain::BrainContext> PersistentBrain::begin_open(int tab_id,
                                                                           const QString& pdf_path,
                                                                           IPdfBridge* bridge) {
    if (tab_id < 1) {
        qCWarning(lcPB()) << "open: invalid tab_id" << tab_id;
        return nullptr;
    }
    if (context(tab_id) || opening_.contains(tab_id)) close(tab_id);
    failures_.remove(tab_id);
    if (pdf_path.isEmpty()) {
        qCWarning(lcPB()) << "open: empty path";
        return nullptr;
    }
    if (!bridge || !bridge->is_open()) {
        qCWarning(lcPB()) << "open: invalid bridge";
        return nullptr;
    }
    auto ctx = std::make_shared<BrainContext>();
    ctx->pdf_path = pdf_path;
    ctx->bridge = bridge;
    ctx->total_pages = bridge->page_count();
    return ctx;
}

bool PersistentBrain::open(int tab_id, const QString& pdf_path, IPdfBridge* bridge) {
    const std::shared_ptr<BrainContext> ctx = begin_open(tab_id, pdf_path, bridge);
    if (!ctx) return false;
    const bool ok = set_up(tab_id, *ctx, nullptr);
    return finish_open(tab_id, ctx, ok);
}

bool PersistentBrain::open_in_background(int tab_id, const QString& pdf_path, IPdfBridge* bridge) {
    const std::shared_ptr<BrainContext> ctx = begin_open(tab_id, pdf_path, bridge);
    if (!ctx) return false;
    auto setup = std::make_shared<SetUp>();
    setup->ctx = ctx;
    setup->pdf_path = pdf_path;
    opening_.insert(tab_id, setup);
    running_setups_.append(setup);
    work_pool(WorkPool::LongTasks)->start([outbox = outbox_, tab_id, setup] {
        {
            // One set-up at a time: two tabs of one new document must not both make it a key, and a store of
            // a document is opened by one thread at a time.
            static QMutex one_at_a_time;
            const QMutexLocker lock(&one_at_a_time);
            setup->ok = !setup->cancelled.load() && set_up(tab_id, *setup->ctx, &setup->cancelled);
            // The connections this thread opened close here; the GUI thread opens its own.
            if (setup->ctx->render_cache) setup->ctx->render_cache->release_connection();
            if (setup->ctx->search_index) setup->ctx->search_index->release_connection();
        }
        const QMutexLocker lock(&outbox->lock);
        if (PersistentBrain* brain = outbox->brain) {
            QMetaObject::invokeMethod(
                brain, [brain, tab_id, setup] { brain->take_set_up(tab_id, setup); }, Qt::QueuedConnection);
        } else {
            release_context(*setup->ctx);
        }
    });
    return true;
}

bool PersistentBrain::is_opening(int tab_id) const {
    return opening_.contains(tab_id);
}

void PersistentBrain::take_set_up(int tab_id, const std::shared_ptr<SetUp>& setup) {
    running_setups_.removeOne(setup);
    const auto current = opening_.constFind(tab_id);
    if (current == opening_.cend() || *current != setup || setup->cancelled.load()) {
        // The tab closed or opened another document meanwhile.
        release_context(*setup->ctx);
        run_deferred_quota();
        return;
    }
    opening_.erase(current);
    BrainContext& ctx = *setup->ctx;
    bool ok = setup->ok;
    if (ok && !(ctx.render_cache->adopt_connection() && ctx.search_index->adopt_connection())) {
        ctx.last_error = QStringLiteral("cannot reopen the stores");
        qCWarning(lcPB()) << "tab" << tab_id << ":" << ctx.last_error;
        ok = false;
    }
    finish_open(tab_id, setup->ctx, ok);
    run_deferred_quota();
}

void PersistentBrain::cancel_set_up(int tab_id) {
    const auto it = opening_.find(tab_id);
    if (it == opening_.end()) return;
    (*it)->cancelled.store(true);
    opening_.erase(it);
}

bool PersistentBrain::set_up(int tab_id, BrainContext& ctx, const std::atomic<bool>* cancelled) {
    setup_observer().run();
    const auto dropped = [cancelled] { return cancelled && cancelled->load(); };
    ctx.doc_hash = DocCachePaths::document_hash(ctx.pdf_path);
    if (ctx.doc_hash.isEmpty()) {
        ctx.last_error = QStringLiteral("cannot compute doc hash");
        qCWarning(lcPB()) << "open:" << ctx.last_error;
        return false;
    }
    if (dropped()) return false;
    crypto::DocumentKeyResult key = crypto::DocumentKey::obtain(ctx.doc_hash);
    if (key.key.isEmpty()) {
        qCWarning(lcPB()) << "tab" << tab_id << ":" << key.error;
        ctx.last_error = key.error;
        ctx.no_key_store = key.no_key_store;
        return false;
    }
    ctx.key = key.key;
    crypto::Crypto::wipe(key.key);
    if (dropped()) return false;
    return open_stores(tab_id, ctx);
}

bool PersistentBrain::finish_open(int tab_id, const std::shared_ptr<BrainContext>& ctx, bool set_up_ok) {
    if (!set_up_ok) {
        const QString reason = ctx->last_error;
        if (!reason.isEmpty()) failures_.insert(tab_id, reason);
        const bool no_key_store = ctx->no_key_store;
        release_context(*ctx);
        emit open_failed(tab_id, reason);
        if (no_key_store) emit key_store_unreachable();
        return false;
    }
    ctx->ready = true;
    contexts_.insert(tab_id, ctx);
    if (quota_ && quota_->is_ready()) quota_->touch_doc(ctx->doc_hash, ctx->total_pages, 0);
    start_indexing(tab_id, *ctx);
    qCInfo(lcPB()) << "opened tab" << tab_id << "doc" << ctx->doc_hash.left(12);
    emit opened(tab_id, ctx->doc_hash);
    return true;
}

bool PersistentBrain::open_stores(int tab_id, BrainContext& ctx) {
    auto fail = [&](const char* reason) {
        ctx.last_error = QString::fromLatin1(reason);
        qCWarning(lcPB()) << "tab" << tab_id << ":" << reason;
        return false;
    };
    ctx.render_cache = std::make_shared<DiskRenderCache>(ctx.doc_hash, ctx.key);
    if (!ctx.render_cache->is_ready()) {
        ctx.render_cache.reset();
        return fail("DiskRenderCache init failed");
    }
    ctx.text_store = std::make_shared<TextStore>(ctx.doc_hash, ctx.key);
    if (!ctx.text_store->is_ready()) {
        ctx.text_store.reset();
        return fail("TextStore init failed");
    }
    ctx.search_index = std::make_shared<SearchIndex>(ctx.doc_hash, ctx.key);
    if (!ctx.search_index->is_ready()) {
        ctx.search_index.reset();
        return fail("SearchIndex init failed");
    }
    ctx.annotation_store = std::make_shared<AnnotationStore>(ctx.doc_hash, ctx.key);
    if (!ctx.annotation_store->is_ready()) {
        ctx.annotation_store.reset();
        return fail("AnnotationStore init failed");
    }
    return true;
}

void PersistentBrain::start_indexing(int tab_id, BrainContext& ctx) {
    if (!ctx.search_index || !ctx.text_store || !ctx.bridge) return;
    if (ctx.search_index->indexed_count() >= ctx.total_pages && ctx.total_pages >= 1) {
        emit indexing_progress(tab_id, ctx.total_pages, ctx.total_pages);
        emit indexing_finished(tab_id, true);
        return;
    }
    ctx.run = std::make_shared<IndexRunState>();
    auto* builder =
        new IndexBuilder(ctx.bridge, ctx.text_store, ctx.search_index, ctx.total_pages, true, ctx.run);
    builder->set_progress_interval(kProgressInterval);
    connect(builder, &IndexBuilder::progress, this,
            [this, tab_id](int done, int total) { emit indexing_progress(tab_id, done, total); });
    connect(builder, &IndexBuilder::error, this,
            [this, tab_id](const QString& message) { emit indexing_error(tab_id, message); });
    const std::weak_ptr<IndexRunState> run = ctx.run;
    connect(builder, &IndexBuilder::finished, this, [this, tab_id, run](bool success) {
        // The run's shared state stays with the context: the builder reports before it lets go of the stores,
        // and a close waits for that. Only the build this handler belongs to is touched; the tab may have
        // opened a new one since.
        if (BrainContext* current = context(tab_id); current && current->run == run.lock())
            current->queued_builder = nullptr;
        emit indexing_finished(tab_id, success);
    });
    ctx.queued_builder = builder;
    index_pool_->start(builder);
}

bool PersistentBrain::stop_indexing(BrainContext& ctx) {
    if (!ctx.run) return true;
    ctx.run->cancelled.store(true);
    // A builder that has not started is alive and may still be taken off the queue. Only this thread makes
    // builders, so the pointer cannot have come to name another one meanwhile.
    if (ctx.queued_builder && !ctx.run->started.load() && index_pool_->tryTake(ctx.queued_builder)) {
        delete ctx.queued_builder;
    } else if (!ctx.run->ended.tryAcquire(1, kCloseWaitMs)) {
        qCWarning(lcPB()) << "close: index build of doc" << ctx.doc_hash.left(12) << "still on its page after"
                          << kCloseWaitMs << "ms; it is finished when it lets go";
        return false;
    }
    ctx.queued_builder = nullptr;
    ctx.run.reset();
    return true;
}

void PersistentBrain::close(int tab_id) {
    failures_.remove(tab_id);
    cancel_set_up(tab_id);
    auto it = contexts_.find(tab_id);
    if (it == contexts_.end()) return;
    const std::shared_ptr<BrainContext> ctx = *it;
    contexts_.erase(it);
    const QString hash = ctx->doc_hash;
    if (stop_indexing(*ctx)) {
        finish_close(*ctx);
    } else {
        // The page may take any time; the tab does not wait for it. The build is cancelled and stops before
        // its next page; its stores stay open until then and are closed by finish_drained().
        draining_.append(ctx);
        drain_timer_->start();
    }
    qCInfo(lcPB()) << "closed tab" << tab_id << "doc" << hash.left(12);
    emit closed(tab_id);
}

void PersistentBrain::finish_close(BrainContext& ctx) {
    if (ctx.search_index && ctx.search_index->is_open()) ctx.search_index->close();
    const QString hash = ctx.doc_hash;
    release_context(ctx);
    if (quota_ && quota_->is_ready()) {
        // The row was registered without a size; the real one (index image just written included) decides.
        quota_->refresh_doc_size(hash);
        enforce_sparing(open_hashes(hash));
    }
}

void PersistentBrain::finish_drained() {
    for (qsizetype i = draining_.size() - 1; i >= 0; --i) {
        const std::shared_ptr<BrainContext> ctx = draining_.at(i);
        if (!ctx->run->ended.tryAcquire(1, 0)) continue;
        draining_.removeAt(i);
        ctx->queued_builder = nullptr;
        ctx->run.reset();
        finish_close(*ctx);
    }
    if (draining_.isEmpty()) drain_timer_->stop();
}

bool PersistentBrain::uses_bridge(const IPdfBridge* bridge) const {
    if (!bridge) return false;
    for (const auto& ctx : draining_)
        if (ctx->bridge == bridge) return true;
    for (const auto& ctx : contexts_)
        if (ctx->bridge == bridge && ctx->run) return true;
    return false;
}

void PersistentBrain::release_context(BrainContext& ctx) {
    ctx.annotation_store.reset();
    ctx.search_index.reset();
    ctx.text_store.reset();
    ctx.render_cache.reset();
    crypto::Crypto::wipe(ctx.key);
    ctx.key.clear();
    ctx.doc_hash.clear();
    ctx.pdf_path.clear();
    ctx.bridge = nullptr;
    ctx.total_pages = 0;
    ctx.ready = false;
}

void PersistentBrain::close_all() {
    for (int tab : opening_.keys()) cancel_set_up(tab);
    const QList<int> tabs = contexts_.keys();
    for (int tab : tabs) close(tab);
    failures_.clear();
    const int evicted = enforce_sparing(QSet<QString>());
    if (evicted > 0) qCInfo(lcPB()) << "Cleanup on exit: deleted" << evicted << "old doc caches";
}

int PersistentBrain::enforce_sparing(const QSet<QString>& spared) {
    if (!quota_ || !quota_->is_ready()) return 0;
    // A set-up's document is known to its worker only: its cache may be the next one the quota would take,
    // while the worker makes its key and opens its stores.
    if (!running_setups_.isEmpty()) {
        quota_deferred_ = true;
        return 0;
    }
    quota_deferred_ = false;
    return quota_->enforce(spared);
}

void PersistentBrain::run_deferred_quota() {
    if (quota_deferred_ && running_setups_.isEmpty()) enforce_sparing(open_hashes());
}

QSet<QString> PersistentBrain::open_hashes(const QString& extra) const {
    QSet<QString> hashes;
    for (const auto& ctx : contexts_)
        if (!ctx->doc_hash.isEmpty()) hashes.insert(ctx->doc_hash);
    for (const auto& ctx : draining_)
        if (!ctx->doc_hash.isEmpty()) hashes.insert(ctx->doc_hash);
    if (!extra.isEmpty()) hashes.insert(extra);
    return hashes;
}

bool PersistentBrain::is_open(int tab_id) const {
    const BrainContext* ctx = context(tab_id);
    return ctx && ctx->ready;
}

bool PersistentBrain::is_ready(int tab_id) const {
    return is_open(tab_id);
}

QString PersistentBrain::doc_hash(int tab_id) const {
    const BrainContext* ctx = context(tab_id);
    return ctx ? ctx->doc_hash : QString();
}

QString PersistentBrain::pdf_path(int tab_id) const {
    if (const BrainContext* ctx = context(tab_id)) return ctx->pdf_path;
    const auto setup = opening_.constFind(tab_id);
    return setup != opening_.cend() ? (*setup)->pdf_path : QString();
}

QString PersistentBrain::last_error(int tab_id) const {
    if (const BrainContext* ctx = context(tab_id)) return ctx->last_error;
    const auto failure = failures_.constFind(tab_id);
    return failure != failures_.cend() ? *failure : QStringLiteral("no context");
}

int PersistentBrain::total_pages(int tab_id) const {
    const BrainContext* ctx = context(tab_id);
    return ctx ? ctx->total_pages : 0;
}

int PersistentBrain::indexed_pages(int tab_id) const {
    const BrainContext* ctx = context(tab_id);
    return ctx && ctx->search_index ? ctx->search_index->indexed_count() : 0;
}

bool PersistentBrain::is_indexed(int tab_id) const {
    const BrainContext* ctx = context(tab_id);
    if (!ctx || !ctx->search_index || ctx->total_pages < 1) return false;
    return ctx->search_index->indexed_count() >= ctx->total_pages;
}

bool PersistentBrain::has_page(int tab_id, int page, int zoom) const {
    const BrainContext* ctx = context(tab_id);
    return ctx && ctx->render_cache && ctx->render_cache->contains(page, zoom);
}

QImage PersistentBrain::load_page(int tab_id, int page, int zoom) {
    BrainContext* ctx = context(tab_id);
    return ctx && ctx->render_cache ? ctx->render_cache->load(page, zoom) : QImage();
}

bool PersistentBrain::save_page(int tab_id, int page, int zoom, const QImage& image, int quality) {
    BrainContext* ctx = context(tab_id);
    if (!ctx || !ctx->render_cache) return false;
    const qint64 bytes = image.sizeInBytes();
    if (pending_saves_.load() >= kMostPendingSaves) return false;
    if (pending_saves_.load() > 0 && pending_save_bytes_.load() + bytes > kMostPendingSaveBytes) return false;
    ++pending_saves_;
    pending_save_bytes_ += bytes;
    // The worker shares the image (it only reads it): a deep copy here would cost the GUI thread a page's worth
    // of memory traffic for every page drawn.
    std::shared_ptr<DiskRenderCache> cache = ctx->render_cache;
    render_pool_->start([this, cache = std::move(cache), page, zoom, copy = image, quality, bytes]() mutable {
        engine::lower_this_thread_priority();
        // Encoding a page image is tens to hundreds of milliseconds of a core: it waits until the user has
        // stopped (and holds no lock meanwhile), and then until no page on screen is being drawn.
        engine::pause_while_user_active(kSaveQuiet);
        engine::yield_to_foreground();
        cache->save(page, zoom, copy, quality);
        copy = QImage();
        pending_save_bytes_ -= bytes;
        --pending_saves_;
        // The store's own connection belongs to the GUI thread, so its last reference is dropped there. The
        // encoder's memory, freed now, goes back to the system once the window is still.
        QMetaObject::invokeMethod(
            this,
            [cache = std::move(cache)]() mutable {
                cache.reset();
                pelmar::detail::IdleHeapRelease::shared().note_activity();
            },
            Qt::QueuedConnection);
    });
    return true;
}

bool PersistentBrain::invalidate_page(int tab_id, int page) {
    BrainContext* ctx = context(tab_id);
    return ctx && ctx->render_cache && ctx->render_cache->remove_page(page);
}

bool PersistentBrain::has_annotations(int tab_id, int page) const {
    const BrainContext* ctx = context(tab_id);
    return ctx && ctx->annotation_store && ctx->annotation_store->contains(page);
}

QList<storage::StoredAnnotation> PersistentBrain::load_annotations(int tab_id, int page) {
    BrainContext* ctx = context(tab_id);
    return ctx && ctx->annotation_store ? ctx->annotation_store->load_page(page)
                                        : QList<storage::StoredAnnotation>();
}

bool PersistentBrain::save_annotations(int tab_id, int page, const QList<storage::StoredAnnotation>& list) {
    BrainContext* ctx = context(tab_id);
    return ctx && ctx->annotation_store && ctx->annotation_store->save_page(page, list);
}

std::shared_ptr<storage::AnnotationStore> PersistentBrain::annotation_store(int tab_id) const {
    const BrainContext* ctx = context(tab_id);
    return ctx ? ctx->annotation_store : nullptr;
}

bool PersistentBrain::invalidate_annotations(int tab_id, int page) {
    BrainContext* ctx = context(tab_id);
    return ctx && ctx->annotation_store && ctx->annotation_store->remove_page(page);
}

QList<search::SearchHit> PersistentBrain::search(int tab_id, const QString& query, int limit) {
    BrainContext* ctx = context(tab_id);
    return ctx && ctx->search_index ? ctx->search_index->query(query, limit) : QList<search::SearchHit>();
}

qint64 PersistentBrain::disk_usage_bytes(int tab_id) const {
    const BrainContext* ctx = context(tab_id);
    return ctx && ctx->render_cache ? ctx->render_cache->total_size_bytes() : 0;
}

qint64 PersistentBrain::total_cache_bytes() const {
    return quota_ ? quota_->total_size() : 0;
}

qint64 PersistentBrain::quota_bytes() const {
    return quota_ ? quota_->max_bytes() : quota_max_bytes_;
}

void PersistentBrain::set_quota_bytes(qint64 bytes) {
    quota_max_bytes_ = bytes;
    if (quota_) quota_->set_max_bytes(bytes);
}

int PersistentBrain::enforce_quota(int tab_id) {
    return enforce_sparing(open_hashes(doc_hash(tab_id)));
}

namespace {

// Whether an index found at the open holds every page's text: counted once, then only read, as it only grows
// until the document changes.
bool index_whole(SearchIndex& index, int total_pages, std::atomic<bool>& covered) {
    if (covered.load()) return true;
    if (total_pages < 1 || index.indexed_count() < total_pages || index.text_page_count() < total_pages)
        return false;
    covered.store(true);
    return true;
}

}  // namespace

bool PersistentBrain::covers(int tab) const {
    const BrainContext* ctx = context(tab);
    if (!is_open(tab) || !ctx || ctx->changed || ctx->doc_hash.isEmpty() || !ctx->search_index) return false;
    // The build that reads the text says when it has read every page.
    if (ctx->run) return ctx->run->complete.load();
    return index_whole(*ctx->search_index, ctx->total_pages, *ctx->covered);
}

std::optional<QList<int>> PersistentBrain::pages_that_may_hold(int tab, const QString& query) {
    BrainContext* ctx = context(tab);
    if (!ctx || !ctx->search_index || ctx->changed) return std::nullopt;
    return ctx->search_index->pages_that_may_hold(query);
}

IFullTextPages::PageQuery PersistentBrain::page_query(int tab, const QString& query) {
    const BrainContext* ctx = context(tab);
    if (!is_open(tab) || !ctx || ctx->changed || ctx->doc_hash.isEmpty() || !ctx->search_index) return {};
    if (ctx->run && !ctx->run->complete.load()) return {};
    // Counting the index's rows takes tens of milliseconds on a book: an index found whole at the open is
    // counted by the first question, on its worker, not on the window's thread before the search's first
    // page.
    return [index = ctx->search_index, covered = ctx->covered, total = ctx->total_pages,
            built = bool(ctx->run), query]() -> std::optional<QList<int>> {
        if (!built && !index_whole(*index, total, *covered)) return std::nullopt;
        return index->pages_that_may_hold(query);
    };
}

IFullTextPages::PageText PersistentBrain::page_text(int tab) {
    const BrainContext* ctx = context(tab);
    if (!is_open(tab) || !ctx || ctx->changed || ctx->doc_hash.isEmpty() || !ctx->text_store ||
        !ctx->text_store->by_character())
        return {};
    // A page's file is written whole before its index row, and never again for this document: a text read
    // while the build goes on is the page's.
    return [store = ctx->text_store](int page) -> std::optional<QString> {
        QString text = store->load(page);
        if (text.isNull()) return std::nullopt;
        return text;
    };
}

void PersistentBrain::document_changed(int tab) {
    BrainContext* ctx = context(tab);
    if (!ctx) return;
    ctx->changed = true;
    // The texts stored are the file's, read again at every open of it: a page read from the changed
    // document (another page's after a deletion, say) would stand in for the file's own. The build stops
    // before its next page and goes on from there at the file's next open.
    if (ctx->run) ctx->run->cancelled.store(true);
}

}  // namespace pelmar::core::persistent::orchestrator
