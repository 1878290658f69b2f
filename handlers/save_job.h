#pragma once

#include <QObject>
#include <QString>

#include <optional>

#include "bridge/bridge_lease.h"
#include "bridge/detail/file_stamp.h"
#include "bridge/result.h"

class QThread;

namespace pelmar {

class IPdfBridge;

// One save of a tab's document to `path` on a thread of its own, so the window goes on painting and answering
// while the bridge writes (the engine's copy, qpdf's clean-up and read-back of it, the rename: hundreds of
// milliseconds for a long document). The bridge is used through a lease, so a tab that lets its bridge go
// waits for the save under way and a save not yet begun finds the document gone. The engine's part of the
// save takes the engine lock like every other user of the engine, after the pages the user looks at.
// The file at `path` is replaced only while it is still `expected` (the file found there as the save began),
// so what another writer puts there meanwhile stays (IPdfBridge::save_document). `finished` arrives on the
// owning thread; status() then tells the bridge's outcome. A bridge that is not thread-safe
// (IPdfBridge::is_thread_safe) saves on the owning thread instead, its outcome still delivered from the event
// loop.
//
// Threads: construct, start and destroy on the owning (GUI) thread. The destructor waits for the save: a save
// is never cut off halfway (the bridge leaves the file at `path` either as it was or as saved).
class SaveJob : public QObject {
    Q_OBJECT
public:
    SaveJob(IPdfBridge* bridge, QString path, std::optional<detail::FileStamp> expected = std::nullopt,
            QObject* parent = nullptr);
    ~SaveJob() override;

    void start();
    const QString& path() const { return path_; }
    // After `finished`: success, or why nothing was saved ("the document was closed" when the tab let its
    // bridge go before the save began).
    const Status& status() const { return status_; }
    // The bridge saved from while its tab still holds it; null once the tab let it go.
    IPdfBridge* bridge() const { return lease_.lent(); }

signals:
    void finished();

private:
    // The bridge's save through the lease, on whichever thread runs it.
    Status save();

    const QString path_;
    const std::optional<detail::FileStamp> expected_;
    BridgeLease lease_;
    Status status_{Done{}};
    QThread* thread_ = nullptr;
    bool started_ = false;
};

}  // namespace pelmar
