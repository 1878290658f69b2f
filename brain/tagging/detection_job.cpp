#include "brain/tagging/detection_job.h"

#include "brain/tagging/detection_pipeline.h"
#include "brain/tagging/detection_result_cache.h"
#include "brain/tagging/document_source.h"
#include "brain/tagging/structure_store.h"
#include "bridge/pdfium_bridge.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "support/logging/log_categories.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThread>

namespace pelmar::brain::tagging {

namespace {

// Words for the stages in the status bar.
QString stage_words(PipelineStage stage) {
    switch (stage) {
        case PipelineStage::Provider:
            return QStringLiteral("Reading text");
        case PipelineStage::Color:
            return QStringLiteral("Finding coloured boxes");
        case PipelineStage::Detection:
            return QStringLiteral("Finding blocks");
        case PipelineStage::Table:
            return QStringLiteral("Finding tables");
        case PipelineStage::Structure:
            return QStringLiteral("Checking structure");
        case PipelineStage::Semantic:
            return QStringLiteral("Finding sections");
        case PipelineStage::Export:
            return QStringLiteral("Building tags");
        default:
            return QString();
    }
}

}  // namespace

DetectionJob::DetectionJob(DetectionRequest request, QObject* parent)
    : QObject(parent), request_(std::move(request)), cancel_(std::make_shared<std::atomic<int>>(0)) {}

DetectionJob::~DetectionJob() {
    cancel();
    if (thread_) thread_->wait();
}

void DetectionJob::start() {
    if (thread_) return;
    thread_ = QThread::create([this] {
        std::shared_ptr<StructureStore> store_to_save;
        // Only whole-document runs are kept: a page range is quick to detect and would push the book out.
        const bool whole = request_.first_page <= 0 && request_.last_page < 0;
        const QString hash = request_.cache_key.isEmpty() || !whole
                                 ? QString()
                                 : core::persistent::storage::DocCachePaths::document_hash(request_.pdf_path);
        const QByteArray fingerprint =
            DetectionResultCache::fingerprint(request_.first_page, request_.last_page, request_.options);
        bool from_cache = false;
        DetectionOutcome outcome = run(hash, fingerprint, &store_to_save, &from_cache);
        // Queued to the job's thread; dropped when the job is gone by then.
        QMetaObject::invokeMethod(
            this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
        // The caches are written after the results went out; a cancel before it starts skips them (the atomic
        // writer never leaves a half-written file either way). A run that left slow pages out is not kept, so
        // the next run reads them again.
        if (store_to_save && cancel_->load() == 0) store_to_save->save();
        if (!hash.isEmpty() && !from_cache && outcome.ok && outcome.slow_pages.isEmpty() &&
            cancel_->load() == 0)
            DetectionResultCache::save(hash, request_.cache_key, fingerprint,
                                       {outcome.tags, outcome.page_count});
    });
    thread_->setParent(this);
    thread_->setObjectName(QStringLiteral("PelmarDetection"));
    // The job goes when its thread has ended (after the structure cache was written), never while it runs.
    connect(thread_, &QThread::finished, this, &QObject::deleteLater);
    thread_->start(QThread::LowPriority);
}

void DetectionJob::cancel() {
    cancel_->store(1);
}

bool DetectionJob::is_running() const {
    return thread_ && thread_->isRunning();
}

bool DetectionJob::wait(int ms) {
    return !thread_ || thread_->wait(QDeadlineTimer(ms));
}

DetectionOutcome DetectionJob::run(const QString& doc_hash, const QByteArray& fingerprint,
                                   std::shared_ptr<StructureStore>* store_to_save, bool* from_cache) const {
    QElapsedTimer timer;
    timer.start();
    DetectionOutcome outcome;
    // An unchanged document with the same pages and options gives the same tags: read them back. The
    // structure store already holds this run's blocks and the user's edits of them, so nothing is written.
    if (!doc_hash.isEmpty()) {
        if (std::optional<CachedDetection> cached =
                DetectionResultCache::load(doc_hash, request_.cache_key, fingerprint)) {
            outcome.ok = true;
            outcome.tags = std::move(cached->tags);
            outcome.page_count = cached->page_count;
            outcome.elapsed_ms = timer.elapsed();
            *from_cache = true;
            qCInfo(ui_log()) << "[DetectionJob] ended: ok" << outcome.tags.size() << "tags from the cache in"
                             << outcome.elapsed_ms << "ms";
            return outcome;
        }
    }
    DocumentFile copy;
    copy.path = request_.pdf_path;
    copy.folder = request_.document_copy;
    copy.copy_from = request_.copy_from;
    if (const QString failed = DocumentSource::write_copy(copy); !failed.isEmpty()) {
        outcome.error = failed;
        return outcome;
    }
    PdfiumBridge bridge;
    const Status opened = bridge.open_document(request_.pdf_path);
    if (!opened.ok()) {
        outcome.error = QStringLiteral("cannot open the document: %1").arg(opened.reason());
        return outcome;
    }
    PipelineContext ctx;
    ctx.bridge = &bridge;
    ctx.pdf_path = request_.pdf_path;
    ctx.cache_key = request_.cache_key;
    ctx.options = request_.options;
    ctx.first_page = request_.first_page;
    ctx.last_page = request_.last_page;
    ctx.page_count = bridge.page_count();
    ctx.page_time_limit_ms = request_.page_time_limit_ms;
    ctx.cancel = cancel_;
    ctx.defer_store_save = true;
    ctx.on_progress = [this](PipelineStage stage, int current, int total, const QString& message) {
        const QString words = stage_words(stage);
        QString text = message;
        if (!words.isEmpty() && total > 1)
            text = QStringLiteral("%1: %2 of %3").arg(words).arg(current).arg(total);
        else if (!words.isEmpty())
            text = words + QStringLiteral("…");
        // Only the latest report waits for the GUI thread: one queued call at a time, so a thread that falls
        // behind (a loaded machine) does not meet a backlog of a thousand page reports in one go.
        const std::shared_ptr<LatestProgress> latest = latest_progress_;
        {
            QMutexLocker lock(&latest->mutex);
            latest->current = current;
            latest->total = total;
            latest->text = text;
            if (latest->posted) return;
            latest->posted = true;
        }
        QMetaObject::invokeMethod(
            const_cast<DetectionJob*>(this),
            [job = const_cast<DetectionJob*>(this), latest] {
                QMutexLocker lock(&latest->mutex);
                const int now = latest->current;
                const int of = latest->total;
                const QString words = latest->text;
                latest->posted = false;
                lock.unlock();
                emit job->progress(now, of, words);
            },
            Qt::QueuedConnection);
    };
    DetectionPipeline pipeline;
    outcome.ok = pipeline.run(ctx);
    outcome.cancelled = ctx.stage == PipelineStage::Cancelled || (!outcome.ok && cancel_->load() != 0);
    outcome.error = ctx.error;
    outcome.slow_pages = ctx.slow_pages;
    outcome.page_count = ctx.page_count;
    if (outcome.ok) {
        outcome.tags = std::move(ctx.tags);
        *store_to_save = std::move(ctx.store_to_save);
    }
    outcome.elapsed_ms = timer.elapsed();
    qCInfo(ui_log()) << "[DetectionJob] ended:"
                     << (outcome.ok          ? "ok"
                         : outcome.cancelled ? "cancelled"
                                             : "failed")
                     << outcome.tags.size() << "tags in" << outcome.elapsed_ms << "ms";
    return outcome;
}

}  // namespace pelmar::brain::tagging
