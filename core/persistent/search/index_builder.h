#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QRunnable>
#include <QSemaphore>
#include <atomic>
#include <memory>

namespace pelmar {
class IPdfBridge;
}
namespace pelmar::core::persistent::storage {
class TextStore;
}

// The background task that fills a document's page-text store and full-text index: for every page it takes
// the text from the PDF bridge, stores it encrypted and adds it to the index, then compacts the index. A page
// that holds no text gets an empty row, so a document of scanned pages still counts as indexed.
//
// Threads and ownership: made on the GUI thread, run once on the orchestrator's one-thread indexing pool,
// which deletes it afterwards; its signals reach the orchestrator queued. The builder shares ownership of the
// text store and the index, so they outlive its run whatever the tab does; it drops them at the end of run(),
// before it releases `ended`, so whoever waits on that may close them at once. The cancel flag belongs to the
// tab's cache context and is shared with the builder, so cancelling never reaches into a builder the pool may
// be deleting. The bridge is not owned: the orchestrator waits for a cancelled builder to stop before the tab
// lets its bridge go.
namespace pelmar::core::persistent::search {

class SearchIndex;

// "pelmar.persistent.search.builder".
const QLoggingCategory& lcIB();

// What the tab's context and its builder share: the cancel flag, whether the run has started (until then the
// pool may still give the runnable back), and its end.
struct IndexRunState {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> started{false};
    QSemaphore ended;  // released once when run() has let go of the stores and the bridge
    // Set (before `finished`) when the run ended with every page's text in the index, counted on the
    // builder's thread, so whoever asks whether the index covers the document need not count it again.
    std::atomic<bool> complete{false};
};

class IndexBuilder : public QObject, public QRunnable {
    Q_OBJECT
public:
    // A negative page count is taken as 0. `state` may be null (then the builder makes its own).
    IndexBuilder(IPdfBridge* bridge, std::shared_ptr<storage::TextStore> text_store,
                 std::shared_ptr<SearchIndex> index, int total_pages, bool skip_indexed,
                 std::shared_ptr<IndexRunState> state = {});
    ~IndexBuilder() override;

    // Periodic progress every `pages` pages, clamped to 1-10000.
    void set_progress_interval(int pages);
    int progress_interval() const { return progress_interval_; }
    // Any thread: the run stops before its next page.
    void cancel();
    bool is_cancelled() const;
    std::shared_ptr<IndexRunState> state() const { return state_; }

    void run() override;

signals:
    void progress(int done, int total);
    void finished(bool success);
    void error(const QString& message);

private:
    bool check_dependencies();
    void index_pages();
    void release();

    IPdfBridge* bridge_;
    std::shared_ptr<storage::TextStore> text_store_;
    std::shared_ptr<SearchIndex> index_;
    int total_pages_;
    bool skip_indexed_;
    int progress_interval_ = 100;
    std::shared_ptr<IndexRunState> state_;
};

}  // namespace pelmar::core::persistent::search
