#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

#include "bridge/detail/repaired_copy.h"

class QThread;

namespace pelmar {

// Makes the repaired copy of a file the engine refused (detail::RepairedCopy::make: the PDF library reads and
// rewrites the whole file, seconds for a big one) on a thread of its own, so the window goes on answering
// meanwhile. `finished` arrives on the owning thread; take_copy() then hands over the copy, null when the
// library could not read the file. A copy nobody takes is removed with the job.
//
// Threads: construct, start, cancel and destroy on the owning (GUI) thread. The destructor cancels (the
// library's writing stops at its next object) and waits for the thread.
class RepairJob : public QObject {
    Q_OBJECT
public:
    explicit RepairJob(QString path, QObject* parent = nullptr);
    ~RepairJob() override;

    void start();
    void cancel();
    // The file being repaired.
    const QString& path() const { return path_; }
    // After `finished`: the copy (once), null when there is none.
    std::unique_ptr<detail::RepairedCopy> take_copy();

signals:
    void finished();

private:
    const QString path_;
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<detail::RepairedCopy> copy_;
    QThread* thread_ = nullptr;
};

}  // namespace pelmar
