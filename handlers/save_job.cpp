#include "handlers/save_job.h"

#include <QThread>

#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"

namespace pelmar {

SaveJob::SaveJob(IPdfBridge* bridge, QString path, std::optional<detail::FileStamp> expected, QObject* parent)
    : QObject(parent), path_(std::move(path)), expected_(expected), lease_(bridge) {}

SaveJob::~SaveJob() {
    if (thread_) thread_->wait();
}

void SaveJob::start() {
    if (started_) return;
    started_ = true;
    // A bridge that does not serialise its own calls is not used from two threads: it saves here, and the
    // outcome still comes from the event loop, as from the worker.
    IPdfBridge* bridge = lease_.lent();
    if (bridge && !bridge->is_thread_safe()) {
        status_ = save();
        QMetaObject::invokeMethod(this, &SaveJob::finished, Qt::QueuedConnection);
        return;
    }
    thread_ = QThread::create([this] {
        // The page on screen and its neighbours get the engine first; the save's write waits between renders.
        const engine::EngineUseScope use(engine::EngineUse::Background);
        status_ = save();
    });
    thread_->setParent(this);
    thread_->setObjectName(QStringLiteral("PelmarSave"));
    // QThread::finished comes from the thread as it ends; queued here, status_ is written by then.
    connect(thread_, &QThread::finished, this, [this] {
        thread_->wait();
        emit finished();
    });
    thread_->start();
}

Status SaveJob::save() {
    const LeasedBridge leased(lease_);
    if (!leased.bridge()) return Failure(FailureKind::NoDocument, QStringLiteral("the document was closed"));
    return leased.bridge()->save_document(path_, expected_);
}

}  // namespace pelmar
