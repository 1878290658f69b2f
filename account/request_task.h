#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

#include "account/api_client.h"

class QObject;

namespace pelmar {

// Runs one signed request of `client` as a task on the global thread pool and hands its reply to `done` on
// the thread of `owner` (the GUI thread for the account objects), through a future watcher whose parent is
// `owner`. Path and body are copied into the task, which holds the client's shared state rather than the
// client: `client` may be destroyed while the task runs (the task then ends with ApiClient::kClosedError). When
// `owner` is destroyed first, `done` never runs.
void run_api_request(QObject* owner, ApiClient* client, const QString& path, const QJsonObject& body,
                     std::function<void(const ApiReply&)> done);

}  // namespace pelmar
