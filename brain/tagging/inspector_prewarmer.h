#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>

class QThreadPool;

// Reads documents through the inspector ahead of time, so a later InspectorReader::read_all finds them in the
// inspector cache. One job per path: it waits for the start delay (a burst of starts and cancellations costs
// nothing), then runs on the prewarmer's own pool ("PelmarInspectorPrewarmer", 1 to 8 threads, idle threads
// ending after 30 s), stores a fresh result in the cache and reports through finished (and failed).
//
// Threads: any thread may call; one mutex guards the job table, the settings and the counters. Workers touch
// only their own JobState and report back through a queued call, so finished and failed are emitted on the
// prewarmer's thread. The destructor cancels every job and joins the pool with the interpreter lock let go,
// so a worker waiting for the lock can finish; reports still queued are dropped with the object.
namespace pelmar::brain::tagging {

class InspectorPrewarmer : public QObject {
    Q_OBJECT

public:
    struct JobState {
        QString pdf_path;
        QString doc_hash;
        QByteArray key;
        std::atomic_bool cancelled{false};
        // The outcome fields below are written by the job's worker alone.
        qint64 started_ms = 0;
        qint64 finished_ms = 0;
        qint32 nodes_count = 0;
        bool success = false;
        QString error;  // "cancelled" for a cancelled job
    };

    struct Stats {
        qint64 requested = 0;
        qint64 completed = 0;
        qint64 memory_hits = 0;
        qint64 succeeded = 0;
        qint64 cancelled = 0;
        qint64 failed = 0;
        qint64 total_ms = 0;
    };

    explicit InspectorPrewarmer(QObject* parent = nullptr, int max_threads = 2);
    ~InspectorPrewarmer() override;

    // Begins a job for the document (true), or answers at once from the memory cache (true, started and
    // finished with the cached node count, both after this returns), or does nothing when the path already
    // has a job (true). False while switched off, for an empty path, or when the document has no hash.
    bool start(const QString& pdf_path, const QByteArray& key);
    // Withdraws the path's job: one still waiting never runs and is never reported; one running is
    // reported with the error "cancelled" (its result is not stored).
    void cancel(const QString& pdf_path);
    void cancel_all();
    // Forgets the path's job without cancelling it; it is still reported.
    void remove_job(const QString& pdf_path);

    bool is_warming(const QString& pdf_path) const;
    // Whether the inspector cache can answer for the document now.
    bool is_ready(const QString& pdf_path) const;
    std::shared_ptr<JobState> find_job(const QString& pdf_path) const;
    int active_job_count() const;

    // Switching off cancels every job without counting them.
    void set_enabled(bool enabled);
    bool is_enabled() const;
    void set_max_threads(int count);  // 1..8
    int max_threads() const;
    void set_start_delay_ms(int ms);  // 0..10000
    int start_delay_ms() const;
    void set_timeout_ms(int ms);  // 1000..600000; stored only
    int timeout_ms() const;

    Stats stats() const;
    void reset_stats();

    // The completion step of a job, on the prewarmer's thread.
    void on_worker_finished(const QString& pdf_path, const QString& doc_hash, bool success,
                            qint32 nodes_count, qint64 ms, const QString& error);

signals:
    void started(const QString& pdf_path, const QString& doc_hash);
    void finished(const QString& pdf_path, const QString& doc_hash, bool success, qint32 nodes_count);
    void failed(const QString& pdf_path, const QString& error);
    void progress(const QString& pdf_path, qint32 current_page, qint32 total_pages);

private:
    class PrewarmRunnable;

    void queue(const std::shared_ptr<JobState>& job);
    void arm_delay(const std::shared_ptr<JobState>& job, int delay_ms);

    mutable QMutex mutex_;
    std::unique_ptr<QThreadPool> pool_;
    QHash<QString, std::shared_ptr<JobState>> jobs_;
    bool enabled_ = true;
    int max_threads_ = 2;
    int start_delay_ms_ = 1000;
    int timeout_ms_ = 120000;
    Stats stats_;
};

}  // namespace pelmar::brain::tagging
