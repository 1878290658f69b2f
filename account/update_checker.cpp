/*
 * Sends the program's version and platform to the service and turns the reply into a CheckResult.
 * check_async starts the request; its completion fills a fresh result, either from the reply or
 * with the transport's error, then announces an available update and calls the callback. No result
 * is kept, so overlapping checks do not mix.
 */
#include "account/update_checker.h"

#include <QCoreApplication>
#include <QJsonObject>

#include "account/api_client.h"
#include "account/request_task.h"

namespace pelmar {
namespace {

qint64 size_from(const QJsonValue& value) {
    // A JSON number that is not whole, such as 1.5, gives 0.
    if (value.isDouble()) return value.toInteger();
    if (!value.isString()) return 0;
    bool ok = false;
    const qint64 size = value.toString().toLongLong(&ok);
    // The entire text must be a number: "2048" gives 2048, "2048 KB" gives 0.
    return ok ? size : 0;
}

}  // namespace

UpdateChecker::UpdateChecker(ApiClient* client, QObject* parent) : QObject(parent), client_(client) {
    // Registers the type by name, so that queued connections can carry the signal's argument.
    qRegisterMetaType<UpdateChecker::CheckResult>();
}

UpdateChecker* UpdateChecker::instance() {
    static UpdateChecker* const checker = new UpdateChecker(ApiClient::instance());
    return checker;
}

QString UpdateChecker::current_version() {
    return QCoreApplication::applicationVersion();
}

QString UpdateChecker::platform() {
    return QStringLiteral("linux-x64");
}

void UpdateChecker::fill_from_reply(const QJsonObject& reply, CheckResult& result) {
    // A member that is missing or not a string reads as empty text.
    auto text = [&reply](const char* key) { return reply.value(QString::fromLatin1(key)).toString(); };
    result.update_available = reply.value(QStringLiteral("update_available")).toBool();
    result.mandatory = reply.value(QStringLiteral("mandatory")).toBool();
    result.latest_version = text("latest_version");
    result.min_supported = text("min_supported");
    result.download_url = text("download_url");
    result.release_notes = text("release_notes");
    result.file_size = size_from(reply.value(QStringLiteral("file_size")));
    result.checksum_sha256 = text("checksum_sha256");
    result.release_date = text("release_date");
}

void UpdateChecker::check_async(CheckDone done) {
    const QString version = current_version();
    const QJsonObject body{{QStringLiteral("version"), version}, {QStringLiteral("platform"), platform()}};
    run_api_request(this, client_, QStringLiteral("/update/check.php"), body,
                    [this, version, done = std::move(done)](const ApiReply& reply) {
                        CheckResult result;
                        // The captured copy, so the result names the version that was sent.
                        result.current_version = version;
                        if (reply.error.isEmpty())
                            fill_from_reply(reply.body, result);
                        else
                            result.error = reply.error;
                        // The signal goes out before the callback; a failed check reaches only the
                        // callback.
                        if (result.error.isEmpty() && result.update_available) emit update_available(result);
                        if (done) done(result);
                    });
}

}  // namespace pelmar
