#include "handlers/repair_job.h"

#include <QThread>

namespace pelmar {

RepairJob::RepairJob(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

RepairJob::~RepairJob() {
    cancel();
    if (thread_) thread_->wait();
}

void RepairJob::cancel() {
    cancelled_.store(true);
}

void RepairJob::start() {
    if (thread_) return;
    thread_ = QThread::create([this] { copy_ = detail::RepairedCopy::make(path_, &cancelled_); });
    thread_->setParent(this);
    thread_->setObjectName(QStringLiteral("PelmarRepair"));
    // QThread::finished comes from the thread as it ends; queued here, copy_ is written by then.
    connect(thread_, &QThread::finished, this, [this] {
        thread_->wait();
        emit finished();
    });
    thread_->start();
}

std::unique_ptr<detail::RepairedCopy> RepairJob::take_copy() {
    if (thread_ && !thread_->isFinished()) return nullptr;
    return std::move(copy_);
}

}  // namespace pelmar
