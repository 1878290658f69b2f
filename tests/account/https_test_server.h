#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>

#include "account/api_client.h"

class QSslSocket;

// A small HTTPS server for the account tests, listening on 127.0.0.1 on the GUI thread of the test. Its
// certificate and key are made at test time with the openssl program (subject alternative name IP 127.0.0.1);
// clients trust it by adding certificate() to their CA list, never by turning verification off. It reads one
// HTTP/1.1 request per connection, records it, and answers with the response set for the path (200 "{}" by
// default), holds the answer until release_held(), or never answers.
namespace pelmar::test {

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

struct CannedResponse {
    enum class Mode { Answer, Hold, Never };
    int status = 200;
    QByteArray body = "{}";
    Mode mode = Mode::Answer;
    QByteArray location;          // sent as a Location header when not empty (redirects)
    bool announce_length = true;  // false: no Content-Length, the body ends when the connection closes
};

class HttpsTestServer : public QTcpServer {
    Q_OBJECT
public:
    explicit HttpsTestServer(QObject* parent = nullptr);

    // Makes (once per process) the certificate and starts listening. False with `error` set on failure.
    bool start(QString* error);
    QSslCertificate certificate() const { return certificate_; }
    // "https://127.0.0.1:<port>/api"
    QString base_url() const;
    // Client options that point at this server and trust its certificate; the signing key is test_key().
    ApiClient::Options client_options(int timeout_ms = 10000) const;
    static QByteArray test_key();

    // The answer for requests to `path` (the full URL path, such as "/api/auth/me.php").
    void set_response(const QByteArray& path, const CannedResponse& response);
    // Sends the held answers now.
    void release_held();
    QList<RecordedRequest> requests() const { return requests_; }
    int request_count(const QByteArray& path) const;

    // Whether the request's X-Pelmar-Signature is HMAC-SHA256 of "timestamp\nnonce\nbody" under `key`, worked
    // out here independently of the client.
    static bool signature_valid(const RecordedRequest& request, const QByteArray& key);

signals:
    void request_received(const QByteArray& path);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void read_from(QSslSocket* socket);
    void answer(QSslSocket* socket, const CannedResponse& response);

    QSslCertificate certificate_;
    QSslKey key_;
    QHash<QByteArray, CannedResponse> responses_;
    QHash<QSslSocket*, QByteArray> buffers_;
    QList<QPair<QPointer<QSslSocket>, CannedResponse>> held_;
    QList<RecordedRequest> requests_;
};

// Runs client.post on the global thread pool and waits (processing events, so the server can answer) until it
// finishes; the way the account objects call the transport.
ApiReply post_on_pool(ApiClient& client, const QString& path, const QJsonObject& body);

}  // namespace pelmar::test
