/*
 * Runs a local TLS server that records requests and plays back canned replies. start() loads the
 * key pair and picks the port, so it must succeed before base_url() or client_options() is of use.
 * Each accepted socket collects bytes in buffers_ until read_from has a full request, which is
 * recorded, announced and matched by path to a reply. That reply goes out at once, later through
 * release_held(), or not at all. The sockets need the event loop of the server's thread, so
 * post_on_pool runs the blocking client call on another one.
 */
#include "tests/account/https_test_server.h"

#include <QFile>
#include <QFutureWatcher>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

namespace pelmar::test {
namespace {

struct Credentials {
    QByteArray certificate;
    QByteArray key;
    QString error;
};

// Made on the first call and kept for the process, failure included: a later call returns the same
// error without running openssl again. The files are read into memory because the temporary
// directory is deleted when the lambda returns.
const Credentials& credentials() {
    static const Credentials made = [] {
        Credentials c;
        QTemporaryDir dir;
        const QString cert_path = dir.filePath(QStringLiteral("cert.pem"));
        const QString key_path = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(
            QStringLiteral("openssl"),
            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
             QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
             QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key_path,
             QStringLiteral("-out"), cert_path});
        // waitForFinished is also false when the program cannot be started; the fixed prefix keeps
        // the error from being empty, so start() reports it instead of "no certificate".
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            c.error =
                QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
            return c;
        }
        QFile cert(cert_path), key(key_path);
        if (cert.open(QIODevice::ReadOnly)) c.certificate = cert.readAll();
        if (key.open(QIODevice::ReadOnly)) c.key = key.readAll();
        return c;
    }();
    return made;
}

QByteArray reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 307:
            return "Temporary Redirect";
        case 401:
            return "Unauthorized";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

HttpsTestServer::HttpsTestServer(QObject* parent) : QTcpServer(parent) {}

bool HttpsTestServer::start(QString* error) {
    const Credentials& c = credentials();
    certificate_ = QSslCertificate(c.certificate, QSsl::Pem);
    key_ = QSslKey(c.key, QSsl::Ec, QSsl::Pem);
    if (certificate_.isNull() || key_.isNull()) {
        if (error) *error = c.error.isEmpty() ? QStringLiteral("no certificate") : c.error;
        return false;
    }
    // Port 0 lets the system choose a free port, so test programs can run side by side;
    // serverPort() gives the real number afterwards.
    if (!listen(QHostAddress::LocalHost, 0)) {
        if (error) *error = errorString();
        return false;
    }
    return true;
}

QString HttpsTestServer::base_url() const {
    return QStringLiteral("https://127.0.0.1:%1/api").arg(serverPort());
}

QByteArray HttpsTestServer::test_key() {
    return QByteArrayLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
}

ApiClient::Options HttpsTestServer::client_options(int timeout_ms) const {
    ApiClient::Options options;
    options.base_url = base_url();
    options.signing_key = test_key();
    options.timeout_ms = timeout_ms;
    options.extra_ca_certificates = {certificate_};
    return options;
}

void HttpsTestServer::set_response(const QByteArray& path, const CannedResponse& response) {
    responses_.insert(path, response);
}

void HttpsTestServer::release_held() {
    // The list is emptied first, so a second call cannot answer the same request twice. The
    // QPointer is null when the connection ended and its socket has been deleted.
    const auto held = std::exchange(held_, {});
    for (const auto& [socket, response] : held)
        if (socket) answer(socket, response);
}

int HttpsTestServer::request_count(const QByteArray& path) const {
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                          [&path](const RecordedRequest& r) { return r.path == path; }));
}

bool HttpsTestServer::signature_valid(const RecordedRequest& request, const QByteArray& key) {
    // Timestamp 5, nonce ab and body {} give "5\nab\n{}". The body is used byte for byte as
    // received, and the result is compared as lower-case hex.
    const QByteArray message = request.headers.value("x-pelmar-timestamp") + '\n' +
                               request.headers.value("x-pelmar-nonce") + '\n' + request.body;
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData(message);
    return mac.result().toHex() == request.headers.value("x-pelmar-signature");
}

void HttpsTestServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { read_from(socket); });
    // The buffer entry goes with the socket, since a later socket may get the same address.
    // deleteLater is needed because the socket is still emitting this signal.
    connect(socket, &QSslSocket::disconnected, this, [this, socket] {
        buffers_.remove(socket);
        socket->deleteLater();
    });
    socket->startServerEncryption();
}

void HttpsTestServer::read_from(QSslSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype header_end = buffer.indexOf("\r\n\r\n");
    if (header_end < 0) return;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(header_end).split('\n');
    const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
    request.method = request_line.value(0);
    request.path = request_line.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                   lines[i].mid(colon + 1).trimmed());
    }
    // A missing or unreadable length counts as 0, which gives an empty body.
    const qsizetype length = request.headers.value("content-length").toLongLong();
    // With header_end 35 and length 2, the body starts at 39 and 41 bytes are needed; until then
    // the bytes stay buffered for the next readyRead.
    if (buffer.size() < header_end + 4 + length) return;
    request.body = buffer.mid(header_end + 4, length);
    buffer.clear();
    requests_.append(request);
    // The request is recorded before the signal and matched after it, so a directly connected slot
    // finds it in requests() and can still set its response.
    emit request_received(request.path);

    const CannedResponse response = responses_.value(request.path, CannedResponse());
    if (response.mode == CannedResponse::Mode::Hold)
        held_.append({QPointer<QSslSocket>(socket), response});
    else if (response.mode == CannedResponse::Mode::Answer)
        answer(socket, response);
}

void HttpsTestServer::answer(QSslSocket* socket, const CannedResponse& response) {
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                       reason_phrase(response.status) + "\r\nContent-Type: application/json\r\n";
    if (response.announce_length)
        reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!response.location.isEmpty()) reply += "Location: " + response.location + "\r\n";
    reply += "Connection: close\r\n\r\n" + response.body;
    socket->write(reply);
    // Closes only after the pending bytes are written; the close also ends a body sent without a
    // length.
    socket->disconnectFromHost();
}

ApiReply post_on_pool(ApiClient& client, const QString& path, const QJsonObject& body) {
    QFutureWatcher<ApiReply> watcher;
    QSignalSpy finished(&watcher, &QFutureWatcherBase::finished);
    watcher.setFuture(QtConcurrent::run([&client, path, body] { return client.post(path, body); }));
    // The spy is connected before the future is set, so the signal is not missed. wait() runs the
    // event loop, which lets a server on this thread answer; a call that is already done skips it.
    if (!watcher.isFinished()) finished.wait(30000);
    // The task borrows client by reference, so it must have ended before this returns.
    watcher.waitForFinished();
    return watcher.result();
}

}  // namespace pelmar::test
