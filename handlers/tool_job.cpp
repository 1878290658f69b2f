/*
 * Runs work on a pool thread and brings progress and the outcome back to the job's own thread.
 * start creates a control shared by job and worker, and the job's share doubles as its running
 * flag. The job therefore counts as running until its outcome is handled, not merely until the
 * worker returns.
 */
#include "handlers/tool_job.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include "bridge/bridge_lease.h"
#include "support/work_pools/work_pools.h"

namespace pelmar {

void JobControl::report(int done, int total) {
    if (relay_) relay_(done, total);
}

ToolJob::ToolJob(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFutureWatcher<JobOutcome>::finished, this, [this] {
        const QFuture<JobOutcome> future = watcher_.future();
        const JobOutcome outcome = future.resultCount() > 0 ? future.result() : JobOutcome::failure(tr("Stopped"));
        // Cleared before the emit, so a slot connected to finished can call start again at once.
        control_.reset();
        emit finished(outcome.ok, outcome.error, outcome.data);
    });
}

ToolJob::~ToolJob() {
    // Cancelling first shortens the wait, and the disconnect keeps the outcome handler from
    // running on a job being destroyed.
    cancel();
    watcher_.disconnect(this);
    watcher_.waitForFinished();
}

bool ToolJob::running() const {
    return control_ != nullptr;
}

bool ToolJob::start(Work work) {
    if (running()) return false;
    auto control = std::make_shared<JobControl>();
    // Progress crosses to the job's thread queued. The job outlives its worker (the destructor waits), and Qt
    // drops a queued call whose context object is gone.
    control->relay_ = [this](int done, int total) {
        QMetaObject::invokeMethod(this, [this, done, total] { emit progress(done, total); }, Qt::QueuedConnection);
    };
    control_ = control;
    // The lambda holds its own share of the control, so the reference the work receives stays
    // valid whatever happens to control_.
    watcher_.setFuture(QtConcurrent::run(work_pool(WorkPool::LongTasks),
                                         [control, work = std::move(work)] { return work(*control); }));
    return true;
}

bool ToolJob::start_on(BridgeLease& lease, std::function<JobOutcome(IPdfBridge&, JobControl&)> work) {
    return start([&lease, work = std::move(work)](JobControl& control) {
        LeasedBridge use(lease);
        if (!use.bridge()) return JobOutcome::failure(ToolJob::tr("The document was closed"));
        return work(*use.bridge(), control);
    });
}

void ToolJob::cancel() {
    if (control_) control_->cancelled_ = true;
}

void ToolJob::wait() {
    watcher_.waitForFinished();
    // The outcome arrives as an event, so waiting on the future alone would leave running() true.
    // Other pending events of this thread may run here too.
    QCoreApplication::processEvents();
}

}  // namespace pelmar
