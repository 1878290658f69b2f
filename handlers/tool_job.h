#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace pelmar {

class BridgeLease;
class IPdfBridge;

// What long work sees of its job: whether the user cancelled, and a way to report how far it got.
// Thread-safe; the work calls it from its worker thread.
class JobControl {
public:
    bool cancelled() const { return cancelled_.load(); }
    // The same question as a callable, for a bridge that asks before each step whether the work was given up;
    // valid while this control lives (as long as the work runs).
    std::function<bool()> given_up() const {
        return [this] { return cancelled(); };
    }
    // The flag itself, for libraries that poll a flag of their own.
    const std::atomic_bool* cancel_flag() const { return &cancelled_; }
    // `done` of `total` steps are finished; delivered to the GUI thread as ToolJob::progress.
    void report(int done, int total);

private:
    friend class ToolJob;
    std::atomic_bool cancelled_{false};
    std::function<void(int, int)> relay_;
};

// The outcome of one piece of long work: ok false with a reason, or ok true with the work's data.
struct JobOutcome {
    bool ok = false;
    QString error;
    QVariantMap data;

    static JobOutcome success(const QVariantMap& data = {}) { return {true, {}, data}; }
    static JobOutcome failure(const QString& error) { return {false, error, {}}; }
};

// Runs one piece of long work at a time on the global thread pool, so the GUI thread stays free; progress and
// the outcome arrive on the thread that owns the job (the GUI thread). Destroying a running job cancels it
// and waits for the worker to stop, so the work never outlives what it captured from its owner.
class ToolJob : public QObject {
    Q_OBJECT
public:
    using Work = std::function<JobOutcome(JobControl&)>;

    explicit ToolJob(QObject* parent = nullptr);
    ~ToolJob() override;

    bool running() const;
    // Starts `work`; false (nothing started) while an earlier work still runs.
    bool start(Work work);
    // Starts `work` on the bridge `lease` lends, entered for the work's whole time; a lease retired before
    // the work began ends it with "The document was closed". The lease must outlive the work.
    bool start_on(BridgeLease& lease, std::function<JobOutcome(IPdfBridge&, JobControl&)> work);
    // Asks the running work to stop at its next check; it then finishes with its own outcome.
    void cancel();
    // Blocks until the running work finished and its outcome was delivered; for tests and shutdown.
    void wait();

signals:
    void progress(int done, int total);
    void finished(bool ok, const QString& error, const QVariantMap& data);

private:
    std::shared_ptr<JobControl> control_;
    QFutureWatcher<JobOutcome> watcher_;
};

}  // namespace pelmar
