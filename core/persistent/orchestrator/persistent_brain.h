#pragma once

#include <atomic>

#include <QHash>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/persistent/search/search_hit.h"
#include "core/persistent/storage/stored_annotation.h"
#include "support/full_text_pages.h"

class QThreadPool;
class QTimer;

namespace pelmar {
class IPdfBridge;
}
namespace pelmar::core::persistent::storage {
class AnnotationStore;
class DiskRenderCache;
class TextStore;
}  // namespace pelmar::core::persistent::storage
namespace pelmar::core::persistent::search {
class IndexBuilder;
class SearchIndex;
struct IndexRunState;
}  // namespace pelmar::core::persistent::search

// The one door to the encrypted document cache. For every tab it opens a context: the document's identity
// and key, its four stores (rendered pages, page text, annotations, full-text index), its entry in the disk
// quota, and a background index build. It saves rendered pages in the background, passes annotation and
// search calls through to the tab's stores, and on close applies the quota, sparing every document still open
// in a tab. It also answers the search handler's questions about the index (IFullTextPages).
//
// Threads and ownership: a QObject of the GUI thread, made and owned by the main window; the constructor
// registers it as instance() and the destructor withdraws it. Every public call is GUI-thread only. The
// window's opens set a cache up on a long-task worker (the file's hash, the key store's answer, decrypting and
// opening the stores all take time); the worker lets go of the stores' database connections and the GUI
// thread takes them over, so each connection is only ever used by the thread that opened it. A close or a
// new open of the tab before the set-up ends drops its result, and so does the destructor (without waiting
// for it). It owns two pools: indexing (one thread) and page saves (two threads). Pool tasks share ownership
// of the stores they use, so a tab closed mid-task never frees a store under them; their last reference
// always comes back to the GUI thread, which keeps each store's own database connection. The quota's database
// may be opened the same way, on a worker whose connection the GUI thread takes over. Closing a tab
// cancels its index build and waits up to 3 s for it to stop; a build still inside a page then (text
// extraction can take any time) is left to end on its own: the close returns, and the context's stores are
// closed and the quota applied once the build lets go. Until then uses_bridge() is true for the tab's bridge,
// whose owner must keep it alive that long. A close does not wait for page saves. At destruction every build
// is waited for.
namespace pelmar::core::persistent::orchestrator {

class CacheQuota;

// "pelmar.persistent.orchestrator.brain".
const QLoggingCategory& lcPB();

class PersistentBrain : public QObject, public IFullTextPages {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultQuotaBytes = 10737418240LL;  // 10 GiB

    // Where the disk quota's database (tracking.db) is opened: here, before the constructor returns, or on a
    // long-task worker, the GUI thread then taking over the connection (the window's cache, made after the
    // first view). Until a quota opened in the background is in, quota() is null, nothing is evicted, and the
    // documents opened meanwhile are recorded when it arrives.
    enum class QuotaOpening { Now, InBackground };

    explicit PersistentBrain(QObject* parent = nullptr, QuotaOpening quota_opening = QuotaOpening::Now);
    ~PersistentBrain() override;

    static PersistentBrain* instance();
    static void set_instance(PersistentBrain* brain);

    // Opens the tab's cache for the document the bridge holds (closing an earlier one of the tab first).
    // False, with the reason in last_error(tab) where there is one, when the tab id, path or bridge is bad,
    // the key store is unavailable, or a store cannot open. Emits opened(tab, hash) on success.
    bool open(int tab_id, const QString& pdf_path, IPdfBridge* bridge);
    // The same open without waiting: the set-up runs on a worker and the call returns at once, true when it
    // started (false, as open(), for a bad tab id, path or bridge). opened(tab, hash) follows when the cache
    // is ready, open_failed(tab, reason) when it cannot be (the reason also in last_error(tab)). Until then
    // the tab is_opening() and every call for it answers as for a tab without a cache. The bridge's owner
    // closes the tab (close()) before the bridge goes.
    bool open_in_background(int tab_id, const QString& pdf_path, IPdfBridge* bridge);
    bool is_opening(int tab_id) const;
    // Closes the tab's cache: stops its index build, saves the index, records the document's size and
    // applies the quota. Emits closed(tab). Nothing for a tab without a cache. Returns within about 3 s even
    // when the build is stuck on a page; the index is then saved when the build lets go.
    void close(int tab_id);
    void close_all();

    bool is_open(int tab_id) const;
    bool is_ready(int tab_id) const;
    QString doc_hash(int tab_id) const;
    // The document of the tab's cache, also while it is being set up.
    QString pdf_path(int tab_id) const;
    // The key of the tab's open cache (a copy, 32 bytes), for the caches of other parts that keep data of the
    // same document; empty when the tab has no open cache.
    QByteArray cache_key(int tab_id) const;
    // The reason the tab's last open failed; "no context" when there is none.
    QString last_error(int tab_id) const;
    int total_pages(int tab_id) const;
    int indexed_pages(int tab_id) const;
    bool is_indexed(int tab_id) const;

    bool has_page(int tab_id, int page, int zoom) const;
    QImage load_page(int tab_id, int page, int zoom);
    // Queues a save of a copy of the image on the page-save pool; true when queued. While a few saves are
    // still waiting, or their images and this one pass 16 MB, the page is not queued (false): the store is a
    // cache, and a backlog of page images would only hold memory and take the processor from the page on
    // screen. Saves run at a lower processor priority than the window.
    bool save_page(int tab_id, int page, int zoom, const QImage& image, int quality);
    bool invalidate_page(int tab_id, int page);

    bool has_annotations(int tab_id, int page) const;
    QList<storage::StoredAnnotation> load_annotations(int tab_id, int page);
    bool save_annotations(int tab_id, int page, const QList<storage::StoredAnnotation>& list);
    bool invalidate_annotations(int tab_id, int page);
    // The tab's annotation store, shared so that a document's load can read and write it on its worker
    // thread while the cache may close meanwhile; null without one. While a load holds it, the calls above
    // must not be used for the tab.
    std::shared_ptr<storage::AnnotationStore> annotation_store(int tab_id) const;

    QList<search::SearchHit> search(int tab_id, const QString& query, int limit);

    qint64 disk_usage_bytes(int tab_id) const;
    qint64 total_cache_bytes() const;
    qint64 quota_bytes() const;
    void set_quota_bytes(qint64 bytes);
    // True while an index build (of an open tab, or of a closed one still on its page) may call `bridge`;
    // the bridge's owner keeps it alive until this answers false.
    bool uses_bridge(const IPdfBridge* bridge) const;

    // Applies the quota sparing every document open in a tab. While a cache is still being set up (its
    // document's identity is not known here yet) nothing is evicted: the quota is applied once the last
    // set-up has ended. Returns how many documents were evicted now.
    int enforce_quota(int tab_id);
    // The quota (null while it is opened in the background; not ready when tracking.db could not open); owned
    // here.
    CacheQuota* quota() { return quota_.get(); }
    bool quota_ready() const;

    // Whether the tab's cache is open, has an identity, its index holds every page's searchable text and no
    // change was reported since it opened (an index found whole at the open is counted here once); and the
    // pages the trigram index cannot rule out. Both read the index on the calling thread.
    bool covers(int tab) const;
    std::optional<QList<int>> pages_that_may_hold(int tab, const QString& query);
    // IFullTextPages: the same question for a worker to ask (the counting of an index found whole at the open
    // included), made without reading the index.
    PageQuery page_query(int tab, const QString& query) override;
    PageText page_text(int tab) override;
    void document_changed(int tab) override;

    // Runs at the start of every set-up, on the thread that does it; tests make the set-up slow with it. Set
    // it any time; a set-up already past its start keeps the one it saw.
    static void set_setup_observer(std::function<void()> observer);
    // Runs at the start of every open of the quota, on the thread that opens it; the same rules.
    static void set_quota_open_observer(std::function<void()> observer);

signals:
    void indexing_progress(int tab_id, int done, int total);
    void indexing_finished(int tab_id, bool success);
    void indexing_error(int tab_id, const QString& message);
    void opened(int tab_id, const QString& doc_hash);
    void open_failed(int tab_id, const QString& reason);
    // An open failed because no key store (the desktop's Secret Service) answers: no document gets a cache
    // until one does. After open_failed, at every such failure.
    void key_store_unreachable();
    void closed(int tab_id);

private:
    struct BrainContext;
    struct SetUp;
    struct SetUpOutbox;

    BrainContext* context(int tab_id);
    const BrainContext* context(int tab_id) const;
    // The checks both opens make and the tab's earlier cache closed; the new context, or null.
    std::shared_ptr<BrainContext> begin_open(int tab_id, const QString& pdf_path, IPdfBridge* bridge);
    // The slow part of an open, on any thread: identity, key and stores. False with ctx.last_error set; also
    // false (without a reason) when `cancelled` turns true between its steps.
    static bool set_up(int tab_id, BrainContext& ctx, const std::atomic<bool>* cancelled);
    static bool open_stores(int tab_id, BrainContext& ctx);
    // Records a set-up's outcome for the tab: the context, its quota entry and index build, opened(); or the
    // failure, open_failed(). GUI thread.
    bool finish_open(int tab_id, const std::shared_ptr<BrainContext>& ctx, bool set_up_ok);
    // A background set-up has ended: its result is taken over unless the tab dropped it meanwhile.
    void take_set_up(int tab_id, const std::shared_ptr<SetUp>& setup);
    // Drops the tab's set-up still running, if any.
    void cancel_set_up(int tab_id);
    void start_indexing(int tab_id, BrainContext& ctx);
    // Cancels the build and waits a bounded time for it; false when it is still on its page.
    bool stop_indexing(BrainContext& ctx);
    // Saves and closes the context's stores and applies the quota.
    void finish_close(BrainContext& ctx);
    // Finishes the closes whose build has let go since.
    void finish_drained();
    static void release_context(BrainContext& ctx);
    // The hashes of every open document, plus `extra`.
    QSet<QString> open_hashes(const QString& extra = {}) const;
    // Applies the quota sparing `spared`, unless a set-up is still running: then the quota waits for the
    // last one to end (run_deferred_quota()).
    int enforce_sparing(const QSet<QString>& spared);
    void run_deferred_quota();
    // Opens the quota on a long-task worker; take_quota() receives it.
    void open_quota_in_background();
    // A quota opened in the background: its connection is taken over, and every document open meanwhile is
    // recorded in it.
    void take_quota(const std::shared_ptr<CacheQuota>& quota);

    QHash<int, std::shared_ptr<BrainContext>> contexts_;
    // The tabs' set-ups still running, and every set-up whose worker has not ended (dropped ones included).
    QHash<int, std::shared_ptr<SetUp>> opening_;
    QList<std::shared_ptr<SetUp>> running_setups_;
    // The quota was to be applied while a set-up ran.
    bool quota_deferred_ = false;
    std::shared_ptr<SetUpOutbox> outbox_;
    // Closed tabs whose build was still on a page; polled by drain_timer_ until it lets go.
    QList<std::shared_ptr<BrainContext>> draining_;
    QTimer* drain_timer_ = nullptr;
    QHash<int, QString> failures_;  // reasons of failed opens, until the tab's next open or close
    std::shared_ptr<CacheQuota> quota_;
    // The quota's size, also before the quota is in.
    qint64 quota_max_bytes_ = kDefaultQuotaBytes;
    QThreadPool* index_pool_ = nullptr;
    QThreadPool* render_pool_ = nullptr;
    std::atomic<int> pending_saves_{0};  // queued or running page saves
    std::atomic<qint64> pending_save_bytes_{0};  // the bytes of their images
    static PersistentBrain* s_instance_;
};

}  // namespace pelmar::core::persistent::orchestrator
