#pragma once

#include <QList>
#include <QObject>
#include <QSizeF>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "bridge/records.h"

namespace pelmar {
class IPdfBridge;
}
namespace pelmar::core::persistent::storage {
class AnnotationStore;
}

// What a newly opened document's load reads from every page, read on a worker thread so that the GUI thread
// never waits on the engine (or on the engine lock a render holds) while a long document loads: the page
// sizes, then the annotations, each page from the tab's annotation store when it holds the page and from the
// engine otherwise (the engine's list is then stored, an empty one too). An engine read of a page's annotations
// waits while a page on screen waits for its image (engine::ShownPageRender). Results reach the GUI thread in page
// order and in batches: a batch is posted only once the one before was taken, so a busy GUI thread gets fewer,
// larger batches rather than a queue of them.
//
// Threads and ownership: the object lives on the GUI thread and emits there. The bridge is held, not owned,
// and must outlive the read: stop() (and the destructor) cancels it and waits for the page under way. The
// store is shared with the document cache, which may close meanwhile. One read at a time; a new one stops the
// one before.
namespace pelmar::ui::viewer {

// One page's annotations as the load read them.
struct PageAnnotations {
    int page = 0;
    QList<Annotation> records;
};

class LoadWorker : public QObject {
    Q_OBJECT
public:

    explicit LoadWorker(QObject* parent = nullptr);
    ~LoadWorker() override;
    LoadWorker(const LoadWorker&) = delete;
    LoadWorker& operator=(const LoadWorker&) = delete;

    // Reads the size of pages [0, pages) as the bridge reports them, except those marked in `known` (their
    // place in sizes_read holds an empty size): sizes_read, then finished.
    void read_sizes(IPdfBridge* bridge, int pages, const QList<bool>& known = {});
    // Reads the annotations of pages [0, pages): annotations_read, then finished. A null store reads every
    // page from the bridge and stores nothing; so does a store for which `is_its_document`, when given, answers
    // false on the worker before the first page (the store was made for another file).
    void read_annotations(IPdfBridge* bridge, std::shared_ptr<core::persistent::storage::AnnotationStore> store,
                          int pages, std::function<bool()> is_its_document = {});
    // From now on the annotation read stores nothing more: the document was changed, and what the engine now
    // reports is no longer what the file on disk holds, which is what the store keeps.
    void stop_storing() { storing_ = false; }
    // Cancels the read under way and waits for its worker; nothing more is emitted for it.
    void stop();
    bool is_running() const { return running_; }
    // Of the last annotation read: the pages taken from the store, and those the bridge loaded (none for a
    // document whose files hold no annotation).
    int pages_from_cache() const { return from_cache_; }
    int pages_from_bridge() const { return from_bridge_; }

signals:
    // The sizes of pages first .. first + sizes.size() - 1.
    void sizes_read(int first, const QList<QSizeF>& sizes);
    // The annotations of consecutive pages, in page order.
    void annotations_read(const QList<pelmar::ui::viewer::PageAnnotations>& pages);
    // The read is complete: everything it read was emitted before.
    void finished();

private:
    // What the worker has read and the GUI thread has not taken yet.
    struct Pending {
        int first_size = 0;
        QList<QSizeF> sizes;
        QList<PageAnnotations> annotations;
        bool posted = false;
        bool done = false;
    };

    template <typename Body>
    void start(Body body);
    // Worker side: adds to what is pending and posts a delivery unless one is on its way.
    template <typename Add>
    void hand_over(Add add);
    // GUI side: takes what is pending and emits it; after the last of it, finished.
    void deliver();

    std::thread thread_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> storing_{true};
    bool running_ = false;
    // Counts the reads started (GUI thread), so a delivery stops once a slot has begun another read.
    int generation_ = 0;
    std::mutex mutex_;
    Pending pending_;
    std::atomic<int> from_cache_{0};
    std::atomic<int> from_bridge_{0};
};

}  // namespace pelmar::ui::viewer

