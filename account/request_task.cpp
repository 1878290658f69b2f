/*
 * Moves a blocking request to the LongTasks pool and brings its reply back to the owner's thread.
 */
#include "account/request_task.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>

#include "support/work_pools/work_pools.h"

namespace pelmar {

void run_api_request(QObject* owner, ApiClient* client, const QString& path, const QJsonObject& body,
                     std::function<void(const ApiReply&)> done) {
    auto* watcher = new QFutureWatcher<ApiReply>(owner);
    // Connected before setFuture(), so that even a task that ends at once is reported.
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner, [watcher, done = std::move(done)] {
        // Deletion is deferred because the watcher is still emitting and its result is read next.
        watcher->deleteLater();
        if (done) done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(work_pool(WorkPool::LongTasks), client->request(path, body)));
}

}  // namespace pelmar
