/*
 * Turns start requests into jobs on a private thread pool and brings their outcomes back through
 * queued calls. A request passes through start(), the delay timer if there is a delay, queue(),
 * and the runnable's work() and report(), then ends in on_worker_finished(), which drops the job
 * and emits the signals. Table, timer and runnable share the job state through a shared pointer,
 * so removing a job from the table does not stop it; its cancelled flag does. The mutex is not
 * recursive, so signals are emitted with it released and slots may call back in.
 */
#include "brain/tagging/inspector_prewarmer.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/inspector_python.h"
#include "brain/tagging/inspector_reader.h"
#include "core/persistent/storage/doc_cache_paths.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>

namespace pelmar::brain::tagging {

namespace {

using core::persistent::storage::DocCachePaths;

constexpr int kWaitForJobsMs = 2000;
constexpr int kThreadExpiryMs = 30000;
// work() stores this text and on_worker_finished() compares against it to keep cancelled jobs out
// of the failure count. The comparison is case-sensitive, so the reader's own "Cancelled" does not
// match it.
const QString kCancelled = QStringLiteral("cancelled");

qint64 now_ms() {
    return QDateTime::currentMSecsSinceEpoch();
}

QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

// Carries one job through the pool. It holds its own reference to the job, which therefore
// outlives a cancel() that has already taken it out of the table.
class InspectorPrewarmer::PrewarmRunnable : public QRunnable {
public:
    PrewarmRunnable(InspectorPrewarmer* owner, std::shared_ptr<JobState> job)
        : owner_(owner), job_(std::move(job)) {
        setAutoDelete(true);
    }

    void run() override {
        QElapsedTimer timer;
        timer.start();
        JobState& job = *job_;
        // Replaces the time set by start(), so the start delay and the wait for a free thread are
        // not counted.
        job.started_ms = now_ms();
        work(job);
        report(timer.elapsed());
    }

private:
    void end_cancelled(JobState& job) {
        job.success = false;
        job.error = kCancelled;
        job.finished_ms = now_ms();
    }

    // Settles the outcome on every path before report() reads it. The cancelled flag is checked on
    // entry, after the cache lookup and after the extraction, so a withdrawn job skips whatever
    // expensive step comes next.
    void work(JobState& job) {
        if (job.cancelled) return end_cancelled(job);
        if (InspectorCache::exists(job.doc_hash)) {
            const InspectorResult cached = InspectorCache::load(job.doc_hash, job.key);
            // An entry that exists but does not load, for example under another key, falls through
            // to a fresh extraction.
            if (cached.success) {
                job.nodes_count = qint32(cached.nodes.size());
                job.success = true;
                job.finished_ms = now_ms();
                return;
            }
        }
        if (job.cancelled) return end_cancelled(job);
        const QString name = QFileInfo(job.pdf_path).fileName();
        qCInfo(ui_log).noquote() << "[Prewarmer] Starting extraction:" << quoted(name);
        QElapsedTimer timer;
        timer.start();
        InspectorReadOptions options;
        // Capturing the job by reference is enough, because job_ keeps it alive until run() has
        // returned and the read ends before that.
        options.cancelled = [&job] { return job.cancelled.load(); };
        // A read ahead of time leaves processors to the user: half the workers of a read asked for.
        options.workers = std::max(1, InspectorReadOptions::kMaxWorkers / 2);
        const InspectorResult result = InspectorReader::read_all_uncached(job.pdf_path, options);
        // This check comes before the result is looked at, so a read that completed just as the
        // job was withdrawn is neither stored nor reported as a success.
        if (job.cancelled) {
            qCInfo(ui_log).noquote() << "[Prewarmer] Cancelled during extraction";
            return end_cancelled(job);
        }
        // A read with slow pages is treated as a failure here, so an incomplete node list never
        // reaches the cache, where later reads would take it for the whole document.
        if (result.success && !result.nodes.isEmpty() && result.slow_pages.isEmpty()) {
            // The same page count as read_all settles on, so a later cache answer agrees with a fresh read.
            const int pages = InspectorReader::document_page_count(result.page_count, result.nodes);
            // Without a key nothing is stored, yet the job still succeeds and reports its node
            // count.
            if (!job.key.isEmpty()) InspectorCache::save(job.doc_hash, job.key, result.nodes, pages);
            job.nodes_count = qint32(result.nodes.size());
            job.success = true;
            job.finished_ms = now_ms();
            qCInfo(ui_log).noquote() << "[Prewarmer] Complete:" << job.nodes_count << "nodes in"
                                     << timer.elapsed() << "ms for" << quoted(name);
            return;
        }
        job.success = false;
        job.error = result.error.isEmpty() ? QStringLiteral("empty result") : result.error;
        qCWarning(ui_log).noquote() << "[Prewarmer] Extraction failed:" << quoted(job.error);
        job.finished_ms = now_ms();
    }

    // Copies the outcome into the queued call, so the receiving thread never touches the job
    // state. The owner is also the call's context object, which ties delivery to its thread and
    // drops the call once it is destroyed.
    void report(qint64 ms) {
        const JobState& job = *job_;
        QMetaObject::invokeMethod(
            owner_,
            [owner = owner_, path = job.pdf_path, hash = job.doc_hash, success = job.success,
             count = job.nodes_count, ms,
             error = job.error] { owner->on_worker_finished(path, hash, success, count, ms, error); },
            Qt::QueuedConnection);
    }

    InspectorPrewarmer* owner_;
    std::shared_ptr<JobState> job_;
};

InspectorPrewarmer::InspectorPrewarmer(QObject* parent, int max_threads)
    : QObject(parent), pool_(std::make_unique<QThreadPool>()), max_threads_(std::clamp(max_threads, 1, 8)) {
    pool_->setObjectName(QStringLiteral("PelmarInspectorPrewarmer"));
    pool_->setMaxThreadCount(max_threads_);
    pool_->setExpiryTimeout(kThreadExpiryMs);
    qCInfo(ui_log).noquote() << "[Prewarmer] Created with" << max_threads_ << "threads";
}

// Shuts down in a fixed order: raise the cancelled flags, wait up to two seconds for the workers,
// empty the table, then destroy the pool. The table and mutex must still exist while workers run,
// which is why the pool is ended here and not left to member destruction.
InspectorPrewarmer::~InspectorPrewarmer() {
    qCInfo(ui_log).noquote() << QStringLiteral("[Prewarmer] Destructor — cancelling all jobs");
    cancel_all();
    bool done = false;
    // A worker may be waiting for the interpreter lock; this thread must not hold it while joining.
    inspector_python::without_interpreter_lock([&] { done = pool_->waitForDone(kWaitForJobsMs); });
    if (!done) qCWarning(ui_log).noquote() << "[Prewarmer] Timed out waiting for jobs";
    {
        QMutexLocker lock(&mutex_);
        jobs_.clear();
    }
    // The pool's destructor waits for its threads again, this time without a limit, so no worker
    // is left holding a dangling owner_. The timed wait above only decides whether the warning is
    // logged.
    inspector_python::without_interpreter_lock([&] { pool_.reset(); });
}

bool InspectorPrewarmer::start(const QString& pdf_path, const QByteArray& key) {
    {
        QMutexLocker lock(&mutex_);
        if (!enabled_ || pdf_path.isEmpty() || !pool_) return false;
    }
    // The hash is computed with the mutex released, so other callers are not held up while the
    // document is being identified.
    const QString hash = DocCachePaths::document_hash(pdf_path);
    if (hash.isEmpty()) {
        qCWarning(ui_log).noquote() << "[Prewarmer] Cannot compute hash for:" << quoted(pdf_path);
        return false;
    }
    int delay = 0;
    {
        QMutexLocker lock(&mutex_);
        if (jobs_.contains(pdf_path)) return true;
        const InspectorResult cached = InspectorCache::get_from_memory(hash);
        if (cached.success) {
            // A memory hit creates no job: it raises requested and memory_hits but not completed
            // or succeeded, which on_worker_finished() counts.
            ++stats_.memory_hits;
            ++stats_.requested;
            const qint32 count = qint32(cached.nodes.size());
            // Queued even on the prewarmer's own thread, so that start() returns before the
            // caller's slots see either signal.
            QMetaObject::invokeMethod(
                this,
                [this, pdf_path, hash, count] {
                    emit started(pdf_path, hash);
                    emit finished(pdf_path, hash, true, count);
                },
                Qt::QueuedConnection);
            return true;
        }
        delay = start_delay_ms_;
    }
    auto job = std::make_shared<JobState>();
    job->pdf_path = pdf_path;
    job->doc_hash = hash;
    job->key = key;
    job->started_ms = now_ms();
    {
        QMutexLocker lock(&mutex_);
        // The job enters the table before the signal and before it is queued, so a slot connected
        // to started() can already cancel it, and a quick worker finds an entry to remove.
        jobs_.insert(pdf_path, job);
        ++stats_.requested;
    }
    emit started(pdf_path, hash);
    if (delay == 0)
        queue(job);
    else
        arm_delay(job, delay);
    return true;
}

void InspectorPrewarmer::queue(const std::shared_ptr<JobState>& job) {
    pool_->start(new PrewarmRunnable(this, job));
}

void InspectorPrewarmer::arm_delay(const std::shared_ptr<JobState>& job, int delay_ms) {
    // The timer lives on the prewarmer's thread, whichever thread asked, and dies with the prewarmer.
    QMetaObject::invokeMethod(
        this,
        [this, job, delay_ms] {
            // The timer's closure holds the job and looks at the flag only when it fires. With the
            // default delay of 1000 ms, a job cancelled after 300 ms is released at that point
            // without reaching the pool.
            QTimer::singleShot(delay_ms, this, [this, job] {
                if (!job->cancelled) queue(job);
            });
        },
        QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void InspectorPrewarmer::cancel(const QString& pdf_path) {
    std::shared_ptr<JobState> job;
    {
        QMutexLocker lock(&mutex_);
        // Taking the job out under the lock makes a cancellation count once: a second call for the
        // same path finds null and returns.
        job = jobs_.take(pdf_path);
        if (!job) return;
        ++stats_.cancelled;
    }
    // The flag is atomic and the local pointer keeps the job alive, so it can be set without the
    // mutex.
    job->cancelled = true;
}

void InspectorPrewarmer::cancel_all() {
    QMutexLocker lock(&mutex_);
    for (const auto& job : std::as_const(jobs_)) job->cancelled = true;
    // Has to come before the clear, which would make the size zero.
    stats_.cancelled += jobs_.size();
    jobs_.clear();
}

void InspectorPrewarmer::remove_job(const QString& pdf_path) {
    QMutexLocker lock(&mutex_);
    jobs_.remove(pdf_path);
}

// True from start() until the completion call has run on the prewarmer's thread, so it covers the
// delay and the wait in the pool as well as the read itself. It turns false at once after cancel()
// or remove_job().
bool InspectorPrewarmer::is_warming(const QString& pdf_path) const {
    QMutexLocker lock(&mutex_);
    return jobs_.contains(pdf_path);
}

bool InspectorPrewarmer::is_ready(const QString& pdf_path) const {
    const QString hash = DocCachePaths::document_hash(pdf_path);
    return !hash.isEmpty() && InspectorCache::exists(hash);
}

std::shared_ptr<InspectorPrewarmer::JobState> InspectorPrewarmer::find_job(const QString& pdf_path) const {
    QMutexLocker lock(&mutex_);
    return jobs_.value(pdf_path);
}

int InspectorPrewarmer::active_job_count() const {
    QMutexLocker lock(&mutex_);
    return int(jobs_.size());
}

void InspectorPrewarmer::set_enabled(bool enabled) {
    {
        QMutexLocker lock(&mutex_);
        enabled_ = enabled;
        if (!enabled) {
            // Jobs already handed to the pool still report, so completed can rise after switching
            // off.
            for (const auto& job : std::as_const(jobs_)) job->cancelled = true;
            jobs_.clear();
        }
    }
    qCInfo(ui_log).noquote() << "[Prewarmer]" << (enabled ? "enabled" : "disabled");
}

bool InspectorPrewarmer::is_enabled() const {
    QMutexLocker lock(&mutex_);
    return enabled_;
}

void InspectorPrewarmer::set_max_threads(int count) {
    QMutexLocker lock(&mutex_);
    max_threads_ = std::clamp(count, 1, 8);
    pool_->setMaxThreadCount(max_threads_);
}

int InspectorPrewarmer::max_threads() const {
    QMutexLocker lock(&mutex_);
    return max_threads_;
}

void InspectorPrewarmer::set_start_delay_ms(int ms) {
    QMutexLocker lock(&mutex_);
    start_delay_ms_ = std::clamp(ms, 0, 10000);
}

int InspectorPrewarmer::start_delay_ms() const {
    QMutexLocker lock(&mutex_);
    return start_delay_ms_;
}

void InspectorPrewarmer::set_timeout_ms(int ms) {
    QMutexLocker lock(&mutex_);
    timeout_ms_ = std::clamp(ms, 1000, 600000);
}

int InspectorPrewarmer::timeout_ms() const {
    QMutexLocker lock(&mutex_);
    return timeout_ms_;
}

InspectorPrewarmer::Stats InspectorPrewarmer::stats() const {
    QMutexLocker lock(&mutex_);
    return stats_;
}

void InspectorPrewarmer::reset_stats() {
    QMutexLocker lock(&mutex_);
    stats_ = Stats{};
}

// Closes the job's books under the lock, then emits. A cancelled job raises completed and total_ms
// but neither succeeded nor failed, so those two need not add up to completed.
void InspectorPrewarmer::on_worker_finished(const QString& pdf_path, const QString& doc_hash, bool success,
                                            qint32 nodes_count, qint64 ms, const QString& error) {
    {
        QMutexLocker lock(&mutex_);
        jobs_.remove(pdf_path);
        ++stats_.completed;
        stats_.total_ms += ms;
        if (success)
            ++stats_.succeeded;
        else if (error != kCancelled)
            ++stats_.failed;
    }
    if (success) {
        emit finished(pdf_path, doc_hash, true, nodes_count);
        return;
    }
    // A failure gives two signals, failed() with the reason and then finished() with success
    // false, so a listener to finished() alone still sees every reported job end.
    emit failed(pdf_path, error);
    emit finished(pdf_path, doc_hash, false, 0);
}

}  // namespace pelmar::brain::tagging
