#include "handlers/save_job.h"

#include <QThread>

#include "bridge/ipdf_bridge.h"
#include "bridge/pdfium/engine.h"

namespace pelmar {

SaveJob::SaveJob(IPdfBridge* bridge, QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)), lease_(bridge) {}

SaveJob::~SaveJob() {
    if (thread_) thread_->wait();
}

void SaveJob::start() {
    if (thread_) return;
    thread_ = QThread::create([this] {
        // The page on screen and its neighbours get the engine first; the save's write waits between renders.
        const engine::EngineUseScope use(engine::EngineUse::Background);
        const LeasedBridge leased(lease_);
        status_ = leased.bridge()
                      ? leased.bridge()->save_document(path_)
                      : Status(Failure(FailureKind::NoDocument, QStringLiteral("the document was closed")));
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

}  // namespace pelmar
