#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <memory>

// The signed request transport of the account service. Every request is a JSON POST over HTTPS carrying a
// timestamp, a one-time nonce and an HMAC-SHA256 signature over both and over the exact body bytes.
//
// Threads: post() and post_signed_sync() block their calling thread for up to the time-out and are meant for
// pool threads (never the GUI thread). Calls on several threads may overlap: each call makes its own HTTP
// client and event loop on the calling thread, and the options are read-only after construction. The signals
// are emitted on the calling thread. The process-wide client lives until exit; tests make their own.
//
// Lifetime: a request made with request() holds the client's shared state, not the client, so the client may
// be destroyed while requests run on the pool. The destructor does not wait for them: it asks each one to
// abort (through its own thread's event loop) and returns at once; those requests end with the error
// kClosedError and emit nothing more.
namespace pelmar {

// The outcome of one request, keeping the HTTP status so that callers can tell the service's refusal apart
// from a network failure.
struct ApiReply {
    QJsonObject
        body;       // the reply's top-level object; empty on failure or when the top level is not an object
    QString error;  // empty on success
    int http_status = 0;  // 0 when no reply came (refused URL, time-out, connection failure)
};

class ApiClient : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString base_url;        // "https://host/api", no trailing slash; request paths are appended as text
        QByteArray signing_key;  // the HMAC key: the 64 ASCII hex characters themselves, not their decoding
        int timeout_ms = 10000;  // transfer time-out and limit of the wait for a reply
        // Certificates trusted besides the system's; empty in the program. TLS verification always stays on.
        QList<QSslCertificate> extra_ca_certificates;

        // Base URL and signing key from group "Account" of the INI settings file ("base_url", "signing_key"),
        // each falling back to the program's own value when missing or empty. The key is never logged.
        static Options from_settings();
    };

    explicit ApiClient(Options options, QObject* parent = nullptr);
    // Aborts the requests still in flight (without waiting for them) and cuts them off from the signals.
    ~ApiClient() override;

    // The error of a request whose client was destroyed before its reply came.
    static const QString kClosedError;

    // The process-wide client, made on first use from Options::from_settings() (so the organisation and
    // application names must be set first) and kept until the process ends.
    static ApiClient* instance();

    // Sends `body` signed to base URL + `path` (`path` starts with "/") and waits for the reply. Failures,
    // each with an empty body: a scheme other than https ("HTTPS required", nothing sent), no reply within
    // the time-out ("Request timeout"), a reply body over 1 MiB, announced or received ("Reply too large",
    // the transfer is aborted), a redirect (3xx: "Redirect refused (HTTP 307)" with the status; it is never
    // followed, so the signed body goes nowhere else), a transport failure or an HTTP error status other than
    // 401 and 429
    // (the network layer's text), a body that is not JSON ("JSON parse: ..."). A 401 or 429 reply keeps its
    // parsed body and reports the body's non-empty "reason", else the network layer's text. A 200 reply with
    // "success" false is no failure here: the caller reads "reason".
    ApiReply post(const QString& path, const QJsonObject& body);

    // post() as a call that may outlive this client: run it later on any thread but the GUI thread (it
    // blocks like post()). Path and body are copied in.
    std::function<ApiReply()> request(const QString& path, const QJsonObject& body) const;

    // post() in the shape the account operations use: returns the reply object and, on failure only, sets
    // `error` to a non-empty text (left untouched on success).
    QJsonObject post_signed_sync(const QString& path, const QJsonObject& body, QString& error);
    // The same operation under a second name.
    QJsonObject post_sync(const QString& path, const QJsonObject& body, QString& error);

    const Options& options() const;

    // The bytes signed for one request: timestamp, a line feed, nonce, a line feed, then the body bytes.
    static QByteArray signing_message(const QByteArray& timestamp, const QByteArray& nonce,
                                      const QByteArray& body);
    // HMAC-SHA256 of `message` under `key`, as 64 lower-case hex characters.
    static QByteArray sign(const QByteArray& key, const QByteArray& message);

signals:
    // At the start of every call, with the request path.
    void request_started(const QString& endpoint);
    // Only when a reply's body was read (also for a body that is not JSON).
    void request_finished(const QString& endpoint, int http_code, qint64 elapsed_ms);

private:
    struct Shared;
    static ApiReply post_with(const std::shared_ptr<Shared>& shared, const QString& path, const QJsonObject& body);

    std::shared_ptr<Shared> shared_;
};

}  // namespace pelmar
