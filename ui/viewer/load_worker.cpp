#include "ui/viewer/load_worker.h"

#include <QMetaObject>

#include <chrono>
#include <utility>

#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"
#include "core/persistent/storage/annotation_store.h"
#include "ui/viewer/document_cache_link.h"

namespace pelmar::ui::viewer {

using core::persistent::storage::AnnotationStore;
using core::persistent::storage::StoredAnnotation;

namespace {

// Sizes are cheap (a few microseconds a page): handed over in runs, so a long document is not one post per
// page.
constexpr int kSizesPerHandOver = 256;

QList<Annotation> from_store(const QList<StoredAnnotation>& stored) {
    QList<Annotation> records;
    records.reserve(stored.size());
    for (const StoredAnnotation& s : stored) records.append(DocumentCacheLink::to_annotation(s));
    return records;
}

QList<StoredAnnotation> to_store(const QList<Annotation>& records) {
    QList<StoredAnnotation> stored;
    stored.reserve(records.size());
    for (const Annotation& record : records) stored.append(DocumentCacheLink::to_stored(record));
    return stored;
}

}  // namespace

LoadWorker::LoadWorker(QObject* parent) : QObject(parent) {}

LoadWorker::~LoadWorker() {
    stop();
}

void LoadWorker::read_sizes(IPdfBridge* bridge, int pages, const QList<bool>& known) {
    start([this, bridge, pages, known] {
        QList<QSizeF> run;
        int first = 0;
        for (int page = 0; page < pages && !cancelled_; ++page) {
            if (known.value(page)) {
                run.append(QSizeF());
            } else {
                engine::give_way();
                run.append(bridge ? bridge->page_size(page) : QSizeF(-1, -1));
            }
            if (run.size() < kSizesPerHandOver && page + 1 < pages) continue;
            hand_over([&](Pending& p) {
                if (p.sizes.isEmpty()) p.first_size = first;
                p.sizes.append(run);
            });
            first = page + 1;
            run.clear();
        }
    });
}

void LoadWorker::read_annotations(IPdfBridge* bridge, std::shared_ptr<AnnotationStore> store, int pages,
                                  std::function<bool()> is_its_document) {
    from_cache_ = 0;
    from_bridge_ = 0;
    storing_ = true;
    start([this, bridge, given = std::move(store), pages, is_its_document = std::move(is_its_document)] {
        const std::shared_ptr<AnnotationStore> store =
            given && is_its_document && !is_its_document() ? nullptr : given;
        for (int page = 0; page < pages && !cancelled_; ++page) {
            PageAnnotations read{page, {}};
            std::optional<QList<StoredAnnotation>> stored;
            // The const read leaves the store's last error alone: the GUI thread may ask it meanwhile.
            if (store) stored = std::as_const(*store).cached_page(page);
            if (stored) {
                read.records = from_store(*stored);
                ++from_cache_;
            } else {
                // Reading a page's annotations loads the whole page, its images' data included (megabytes on
                // a page of photographs): not done when the document's files hold none, and otherwise after a
                // page on screen still waiting for its image has had the engine.
                if (bridge && !bridge->annotations_absent()) {
                    engine::yield_to_foreground(std::chrono::milliseconds(0),
                                                [this] { return cancelled_.load(); });
                    read.records = bridge->get_annotations(page);
                    ++from_bridge_;
                }
                if (store && storing_) store->save_page(page, to_store(read.records));
            }
            hand_over([&](Pending& p) { p.annotations.append(std::move(read)); });
        }
    });
}

template <typename Body>
void LoadWorker::start(Body body) {
    stop();
    cancelled_ = false;
    running_ = true;
    ++generation_;
    thread_ = std::thread([this, body = std::move(body)] {
        // The reads wait for the engine behind a page on screen, as the pages around it do.
        const engine::EngineUseScope use(engine::EngineUse::Prefetch);
        body();
        hand_over([](Pending& p) { p.done = true; });
    });
}

void LoadWorker::stop() {
    cancelled_ = true;
    if (thread_.joinable()) thread_.join();
    running_ = false;
    std::lock_guard lock(mutex_);
    // A delivery already posted finds nothing and emits nothing.
    pending_ = Pending{};
}

template <typename Add>
void LoadWorker::hand_over(Add add) {
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        add(pending_);
        post = !pending_.posted;
        pending_.posted = true;
    }
    if (post) QMetaObject::invokeMethod(this, &LoadWorker::deliver, Qt::QueuedConnection);
}

void LoadWorker::deliver() {
    Pending taken;
    {
        std::lock_guard lock(mutex_);
        taken = std::exchange(pending_, Pending{});
    }
    if (!running_) return;
    const int generation = generation_;
    if (!taken.sizes.isEmpty()) emit sizes_read(taken.first_size, taken.sizes);
    // A slot may stop this read, or start another.
    if (generation != generation_ || !running_) return;
    if (!taken.annotations.isEmpty()) emit annotations_read(taken.annotations);
    if (generation != generation_ || !running_ || !taken.done) return;
    if (thread_.joinable()) thread_.join();
    running_ = false;
    emit finished();
}

}  // namespace pelmar::ui::viewer
