#include "account/api_client.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSettings>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "support/logging/log_categories.h"
#include "app/settings_file.h"

namespace pelmar {
namespace {

const char* const kDefaultBaseUrl = "https://api.pelmar.app/api";
// Shared with the service; settings may replace it (group "Account", key "signing_key").
const char* const kDefaultSigningKey = "03c5cb39109761ebb4759f22e1153cad236b805362b4219ab9343f11697f3f22";

// The service's replies are small JSON objects; anything larger is refused before it fills the memory.
constexpr qint64 kMaxReplyBytes = 1024 * 1024;

QByteArray random_nonce() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof(words)).toHex();
}

QNetworkRequest build_request(const QUrl& url, const ApiClient::Options& options, const QByteArray& timestamp,
                              const QByteArray& nonce, const QByteArray& signature) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Pelmar/4.0.0"));
    request.setRawHeader("X-Pelmar-Timestamp", timestamp);
    request.setRawHeader("X-Pelmar-Nonce", nonce);
    request.setRawHeader("X-Pelmar-Signature", signature);
    request.setTransferTimeout(options.timeout_ms);
    // A redirect would send the password, nonce and signature again to wherever it points; a 3xx reply is
    // reported as a failure instead.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!options.extra_ca_certificates.isEmpty()) tls.addCaCertificates(options.extra_ca_certificates);
    request.setSslConfiguration(tls);
    return request;
}

bool is_read_status(int status) {
    return status == 401 || status == 429;
}

bool is_redirect(int status) {
    return status >= 300 && status < 400;
}

}  // namespace

const QString ApiClient::kClosedError = QStringLiteral("Cancelled: the account client was closed");

// What a request needs from its client, shared with every request in flight so that it may outlive the client.
// `client` and `in_flight` are guarded by `mutex`; the options never change.
struct ApiClient::Shared {
    Shared(Options options_in, ApiClient* owner) : options(std::move(options_in)), client(owner) {}

    // Emits through the client while it lives; the client's destructor waits for an emission in progress.
    template <class Emit>
    void notify(Emit emit_signal) {
        QMutexLocker lock(&mutex);
        if (client) emit_signal(client);
    }
    bool closed() {
        QMutexLocker lock(&mutex);
        return client == nullptr;
    }

    const Options options;
    QMutex mutex;
    ApiClient* client;
    QList<QNetworkReply*> in_flight;  // replies that live on the pool threads running them
};

namespace {

// Keeps a reply in the list the client's destructor aborts, from construction to destruction (before the reply
// goes); `accepted()` is false, and the reply aborted, when the client was already gone.
class InFlight {
public:
    InFlight(QMutex& mutex, QList<QNetworkReply*>& list, bool client_alive, QNetworkReply* reply)
        : mutex_(mutex), list_(list), reply_(reply), accepted_(client_alive) {
        if (accepted_) list_.append(reply_);
    }
    ~InFlight() {
        QMutexLocker lock(&mutex_);
        list_.removeOne(reply_);
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
    bool accepted() const { return accepted_; }

private:
    QMutex& mutex_;
    QList<QNetworkReply*>& list_;
    QNetworkReply* reply_;
    bool accepted_;
};

}  // namespace

ApiClient::Options ApiClient::Options::from_settings() {
    QSettings ini(core::settings_file_path(), QSettings::IniFormat);
    Options options;
    options.base_url = ini.value(QStringLiteral("Account/base_url")).toString();
    if (options.base_url.isEmpty()) options.base_url = QString::fromLatin1(kDefaultBaseUrl);
    options.signing_key = ini.value(QStringLiteral("Account/signing_key")).toString().toUtf8();
    if (options.signing_key.isEmpty()) options.signing_key = QByteArray(kDefaultSigningKey);
    return options;
}

ApiClient::ApiClient(Options options, QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>(std::move(options), this)) {}

ApiClient::~ApiClient() {
    QMutexLocker lock(&shared_->mutex);
    shared_->client = nullptr;
    // Each reply belongs to the pool thread that waits for it: the abort is delivered by that thread's loop,
    // and the request then ends at once with kClosedError.
    for (QNetworkReply* reply : std::as_const(shared_->in_flight))
        QMetaObject::invokeMethod(reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
}

const ApiClient::Options& ApiClient::options() const {
    return shared_->options;
}

ApiClient* ApiClient::instance() {
    static ApiClient* const client = new ApiClient(Options::from_settings());
    return client;
}

QByteArray ApiClient::signing_message(const QByteArray& timestamp, const QByteArray& nonce,
                                      const QByteArray& body) {
    return timestamp + '\n' + nonce + '\n' + body;
}

QByteArray ApiClient::sign(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toHex();
}

ApiReply ApiClient::post(const QString& path, const QJsonObject& body) {
    return post_with(shared_, path, body);
}

std::function<ApiReply()> ApiClient::request(const QString& path, const QJsonObject& body) const {
    return [shared = shared_, path, body] { return post_with(shared, path, body); };
}

ApiReply ApiClient::post_with(const std::shared_ptr<Shared>& shared, const QString& path,
                              const QJsonObject& body) {
    QElapsedTimer clock;
    clock.start();
    const Options& options = shared->options;
    shared->notify([&](ApiClient* client) { emit client->request_started(path); });

    // QJsonObject keeps its members sorted by key, so the compact form is the canonical one that is signed.
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QByteArray timestamp = QByteArray::number(QDateTime::currentSecsSinceEpoch());
    const QByteArray nonce = random_nonce();
    const QByteArray signature = sign(options.signing_key, signing_message(timestamp, nonce, payload));
    const QUrl url(options.base_url + path, QUrl::TolerantMode);

    ApiReply result;
    if (url.scheme() != QLatin1String("https")) {
        result.error = QStringLiteral("HTTPS required");
        qCCritical(brain_log()) << "Insecure URL rejected:" << url.toString(QUrl::RemoveUserInfo);
        return result;
    }

    QNetworkAccessManager network;
    const QNetworkRequest request = build_request(url, options, timestamp, nonce, signature);
    std::unique_ptr<QNetworkReply> reply(network.post(request, payload));
    QMutexLocker registering(&shared->mutex);
    const InFlight in_flight(shared->mutex, shared->in_flight, shared->client != nullptr, reply.get());
    registering.unlock();
    if (!in_flight.accepted()) {
        reply->abort();
        result.error = kClosedError;
        return result;
    }
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    bool too_large = false;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Checked as the bytes arrive (and against the announced length), so at most about the cap is buffered.
    QNetworkReply* watched = reply.get();
    QObject::connect(watched, &QNetworkReply::downloadProgress, watched,
                     [watched, &too_large](qint64 received, qint64 total) {
                         if (too_large || (received <= kMaxReplyBytes && total <= kMaxReplyBytes)) return;
                         too_large = true;
                         watched->abort();
                     });
    deadline.start(options.timeout_ms);
    if (!reply->isFinished()) loop.exec();
    const qint64 elapsed = clock.elapsed();

    if (shared->closed()) {
        if (!reply->isFinished()) reply->abort();
        result.error = kClosedError;
        return result;
    }
    if (too_large) {
        qCWarning(brain_log()) << "Reply over" << kMaxReplyBytes << "bytes refused from" << path;
        result.error = QStringLiteral("Reply too large");
        return result;
    }
    if (!reply->isFinished()) {
        reply->abort();
        result.error = QStringLiteral("Request timeout");
        return result;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (is_redirect(status)) {
        qCWarning(brain_log()) << "Redirect" << status << "not followed for" << path;
        result.http_status = status;
        result.error = QStringLiteral("Redirect refused (HTTP %1)").arg(status);
        return result;
    }
    if (reply->error() != QNetworkReply::NoError && !is_read_status(status)) {
        result.http_status = status;
        result.error = reply->errorString();
        return result;
    }

    result.http_status = status;
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        result.error = QStringLiteral("JSON parse: ") + parse_error.errorString();
    else
        result.body = document.object();
    shared->notify([&](ApiClient* client) { emit client->request_finished(path, status, elapsed); });
    if (is_read_status(status)) {
        const QJsonValue reason = result.body.value(QStringLiteral("reason"));
        if (reason.isString() && !reason.toString().isEmpty()) result.error = reason.toString();
        if (result.error.isEmpty()) result.error = reply->errorString();
    }
    return result;
}

QJsonObject ApiClient::post_signed_sync(const QString& path, const QJsonObject& body, QString& error) {
    ApiReply reply = post(path, body);
    if (!reply.error.isEmpty()) error = reply.error;
    return reply.body;
}

QJsonObject ApiClient::post_sync(const QString& path, const QJsonObject& body, QString& error) {
    return post_signed_sync(path, body, error);
}

}  // namespace pelmar
