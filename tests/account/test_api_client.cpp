/*
 * Exercises ApiClient against an in-process HTTPS server and checks both ends of the exchange:
 * what the server received, and the reply, signals and log lines the caller sees. A new server is
 * made before each test or data row; a test then scripts answers by path with set_response(),
 * builds a client from client_options() and posts to it. Those options carry the server's address
 * and the extra certificate that makes it trusted, so a test that needs a bad scheme, no trust or
 * a dead port alters one thing and keeps the rest. The last two tests send nothing and check how
 * options are read from the settings file.
 */
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QtConcurrent/QtConcurrentRun>
#include <QTest>

#include "account/api_client.h"
#include "account/request_task.h"
#include "app/settings_file.h"
#include "tests/account/https_test_server.h"
#include "tests/support/log_capture.h"
#include "support/work_pools/work_pools.h"

using namespace pelmar;
using pelmar::test::CannedResponse;
using pelmar::test::HttpsTestServer;
using pelmar::test::post_on_pool;

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is not a
// test itself: it fills the table for the slot of the same name, which then runs once per row,
// with init() before each run.
class TestApiClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void sendsExactSignedRequest();
    void emptyBodyIsSignedAsBraces();
    void everyRequestCarriesFreshNonce();
    void replyHandling_data();
    void replyHandling();
    void postSignedSyncLeavesErrorUntouchedOnSuccess();
    void nonHttpsUrlIsRefusedUnsent_data();
    void nonHttpsUrlIsRefusedUnsent();
    void upperCaseSchemeCountsAsHttps();
    void unansweredRequestTimesOut();
    void destroyingClientCancelsRequestInFlight_data();
    void destroyingClientCancelsRequestInFlight();
    void oversizedReplyIsRefused_data();
    void oversizedReplyIsRefused();
    void redirectIsNotFollowed();
    void untrustedCertificateIsRefused();
    void unreachableServiceReportsFailure();
    void optionsComeFromSettings();
    void optionsFallBackToOwnValues();

private:
    // Replaced by init(), so recorded requests and scripted answers do not carry over from one
    // test or row to the next. The test object is its parent and frees the last one.
    HttpsTestServer* server_ = nullptr;
};

// Runs once, before the first init(). Qt builds its default settings and data locations from these
// two names, so they have to be set before code that asks for such a path.
void TestApiClient::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmar"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelmar"));
}

// Deleting the old server first also takes it out of this object's child list, so the parent does
// not free it again. The delete does nothing on the first run, when the pointer is still null. A
// server that cannot start fails the test here, before its body runs.
void TestApiClient::init() {
    delete server_;
    server_ = new HttpsTestServer(this);
    QString error;
    QVERIFY2(server_->start(&error), qPrintable(error));
}

// Checks one request field by field. The body is compared as exact bytes, since the signature has
// to match what is really sent.
void TestApiClient::sendsExactSignedRequest() {
    ApiClient client(server_->client_options());
    // Taken just before and just after the call, these two clock readings bracket the timestamp
    // header. Whole seconds are compared inclusively, so a call that begins and ends within one
    // second passes with all three values equal.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const ApiReply reply = post_on_pool(client, QStringLiteral("/auth/login.php"),
                                        QJsonObject{{QStringLiteral("password"), QStringLiteral("p w")},
                                                    {QStringLiteral("email"), QStringLiteral("a@b.c")},
                                                    {QStringLiteral("n"), 3}});
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(reply.error, QString());
    QCOMPARE(reply.http_status, 200);
    QCOMPARE(server_->requests().size(), 1);
    const auto request = server_->requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray("/api/auth/login.php"));
    // QJsonObject keeps its keys sorted, so password, email, n go out as email, n, password,
    // without spaces between the tokens.
    QCOMPARE(request.body, QByteArray(R"({"email":"a@b.c","n":3,"password":"p w"})"));
    QCOMPARE(request.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(request.headers.value("user-agent"), QByteArray("Pelmar/4.0.0"));
    const QByteArray timestamp = request.headers.value("x-pelmar-timestamp");
    // toLongLong() gives 0 for text it cannot parse, so the form is checked separately: decimal
    // digits without sign, spaces or leading zero.
    QVERIFY(
        QRegularExpression(QStringLiteral("^[1-9][0-9]*$")).match(QString::fromLatin1(timestamp)).hasMatch());
    QVERIFY(timestamp.toLongLong() >= before && timestamp.toLongLong() <= after);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$"))
                .match(QString::fromLatin1(request.headers.value("x-pelmar-nonce")))
                .hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                .match(QString::fromLatin1(request.headers.value("x-pelmar-signature")))
                .hasMatch());
    QVERIFY(HttpsTestServer::signature_valid(request, HttpsTestServer::test_key()));
    // The same request must fail under another key of the same length. Without this, a checker
    // that accepts everything would let the line above pass.
    QVERIFY(!HttpsTestServer::signature_valid(request, QByteArray(64, 'f')));
}

// An empty object is still sent as the two bytes {}, and the signature has to cover those bytes
// rather than an empty body.
void TestApiClient::emptyBodyIsSignedAsBraces() {
    ApiClient client(server_->client_options());
    QCOMPARE(post_on_pool(client, QStringLiteral("/auth/me.php"), QJsonObject()).error, QString());
    const auto request = server_->requests().first();
    QCOMPARE(request.body, QByteArray("{}"));
    QVERIFY(HttpsTestServer::signature_valid(request, HttpsTestServer::test_key()));
}

// Sends the same path and body twice through one client. Both posts can fall within one second and
// so carry the same timestamp; for the signatures to differ even then, they have to depend on the
// nonce.
void TestApiClient::everyRequestCarriesFreshNonce() {
    ApiClient client(server_->client_options());
    const QJsonObject body{{QStringLiteral("token"), QStringLiteral("t")}};
    post_on_pool(client, QStringLiteral("/auth/me.php"), body);
    post_on_pool(client, QStringLiteral("/auth/me.php"), body);
    const auto requests = server_->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].body, requests[1].body);
    QVERIFY(requests[0].headers.value("x-pelmar-nonce") != requests[1].headers.value("x-pelmar-nonce"));
    QVERIFY(requests[0].headers.value("x-pelmar-signature") !=
            requests[1].headers.value("x-pelmar-signature"));
    // The second signature must also verify, so a value that merely changes from call to call is
    // not enough.
    QVERIFY(HttpsTestServer::signature_valid(requests[1], HttpsTestServer::test_key()));
}

void TestApiClient::replyHandling_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");        // exact text; "*" = any non-empty text
    QTest::addColumn<QString>("member");       // a member the returned object must hold; empty = none at all
    QTest::addColumn<int>("finished_status");  // -1 = request_finished not emitted

    // The client reports whether the exchange worked, not what the service decided:
    // "success":false with status 200 leaves the error empty and hands the object to the caller.
    QTest::newRow("200 object") << 200 << QByteArray(R"({"success":false,"reason":"no"})") << QString()
                                << QStringLiteral("reason") << 200;
    // Valid JSON that is not an object counts as success with an empty body, so a caller cannot
    // tell it from {} by the error text.
    QTest::newRow("200 array") << 200 << QByteArray("[1,2]") << QString() << QString() << 200;
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>") << QStringLiteral("JSON parse: *")
                                  << QString() << 200;
    // For 401 and 429 the service's own reason becomes the error text, the body is kept and
    // request_finished is still emitted. Without a reason, the client has to supply some text of
    // its own.
    QTest::newRow("401 with reason") << 401 << QByteArray(R"({"reason":"Token expired"})")
                                     << QStringLiteral("Token expired") << QStringLiteral("reason") << 401;
    QTest::newRow("401 without reason") << 401 << QByteArray(R"({"success":false})") << QStringLiteral("*")
                                        << QStringLiteral("success") << 401;
    QTest::newRow("429 with reason") << 429 << QByteArray(R"({"reason":"Slow down"})")
                                     << QStringLiteral("Slow down") << QStringLiteral("reason") << 429;
    // A 500 is treated as a failed exchange although it carries a valid object: its reason is not
    // required to show up in the error, the body is dropped and request_finished stays silent.
    QTest::newRow("500") << 500 << QByteArray(R"({"reason":"boom"})") << QStringLiteral("*") << QString()
                         << -1;
}

void TestApiClient::replyHandling() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(QString, member);
    QFETCH(int, finished_status);
    server_->set_response("/api/x.php", {status, body, CannedResponse::Mode::Answer});
    ApiClient client(server_->client_options());
    // Attached before the post, because a spy records just what is emitted after it was created.
    QSignalSpy finished(&client, &ApiClient::request_finished);
    const ApiReply reply = post_on_pool(client, QStringLiteral("/x.php"), QJsonObject());

    // Three forms of expectation. A lone * asks for some text; a trailing * asks for a prefix with
    // something after it; the rest is compared exactly. For "JSON parse: *" the prefix has 12
    // characters, so the reply's error needs at least 13.
    if (error == QLatin1String("*"))
        QVERIFY(!reply.error.isEmpty());
    else if (error.endsWith(QLatin1Char('*')))
        QVERIFY2(reply.error.startsWith(error.chopped(1)) && reply.error.size() > error.size() - 1,
                 qPrintable(reply.error));
    else
        QCOMPARE(reply.error, error);
    if (member.isEmpty())
        QVERIFY(reply.body.isEmpty());
    else
        QVERIFY(reply.body.contains(member));
    if (finished_status < 0) {
        QCOMPARE(finished.size(), 0);
    } else {
        QCOMPARE(finished.size(), 1);
        // The signal names the path as the caller passed it, without the /api part that the server
        // sees.
        QCOMPARE(finished.first().at(0).toString(), QStringLiteral("/x.php"));
        QCOMPARE(finished.first().at(1).toInt(), finished_status);
    }
}

// Covers the two calls that return the object directly and report failure through a reference
// parameter. The error starts empty and must still be empty after a success.
void TestApiClient::postSignedSyncLeavesErrorUntouchedOnSuccess() {
    ApiClient client(server_->client_options());
    QString error;
    QJsonObject reply;
    // The call runs on a pool thread while the macro below keeps this thread's event loop turning.
    // The lambda writes to error and reply by reference, so both are read once the future has
    // finished.
    QFuture<void> done = QtConcurrent::run(
        [&] { reply = client.post_signed_sync(QStringLiteral("/ok.php"), QJsonObject(), error); });
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 20000);
    QCOMPARE(error, QString());

    server_->set_response("/api/bad.php", {500, "{}", CannedResponse::Mode::Answer});
    // The same error variable is used again: it is still empty from the first call, so text found
    // in it now comes from this failure. The reply is overwritten with an empty object.
    done = QtConcurrent::run(
        [&] { reply = client.post_sync(QStringLiteral("/bad.php"), QJsonObject(), error); });
    QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 20000);
    QVERIFY(!error.isEmpty());
    QVERIFY(reply.isEmpty());
}

void TestApiClient::nonHttpsUrlIsRefusedUnsent_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("http") << QStringLiteral("http");
    QTest::newRow("ftp") << QStringLiteral("ftp");
    QTest::newRow("file") << QStringLiteral("file");
}

// The refusal has to come before anything is sent, so the caller's error, the signals, the log and
// the server's request list are all checked.
void TestApiClient::nonHttpsUrlIsRefusedUnsent() {
    QFETCH(QString, scheme);
    ApiClient::Options options = server_->client_options();
    // Swaps the first five characters, "https", for the row's scheme and leaves host, port and
    // path alone. The request would still point at the running server, so an empty request list
    // means that nothing was sent.
    options.base_url.replace(0, 5, scheme);
    ApiClient client(options);
    QSignalSpy started(&client, &ApiClient::request_started);
    QSignalSpy finished(&client, &ApiClient::request_finished);
    // Has to exist before the post to catch the line the refusal logs.
    pelmar::test::LogCapture log;
    const ApiReply reply = post_on_pool(client, QStringLiteral("/auth/login.php"), QJsonObject());
    QCOMPARE(reply.error, QStringLiteral("HTTPS required"));
    QVERIFY(reply.body.isEmpty());
    // request_started is emitted even for a refused URL, with no request_finished to match it.
    // Code that pairs the two signals has to allow for that.
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 0);
    QVERIFY(log.contains(QStringLiteral("Insecure URL rejected:")));
    // The rejected URL may be logged, the signing key may not.
    QVERIFY(!log.contains(QString::fromLatin1(HttpsTestServer::test_key())));
    QCOMPARE(server_->requests().size(), 0);
}

// URL schemes are case-insensitive, so the check must not compare the raw text with "https".
void TestApiClient::upperCaseSchemeCountsAsHttps() {
    ApiClient::Options options = server_->client_options();
    options.base_url.replace(0, 5, QStringLiteral("HTTPS"));
    ApiClient client(options);
    QCOMPARE(post_on_pool(client, QStringLiteral("/ok.php"), QJsonObject()).error, QString());
    QCOMPARE(server_->requests().size(), 1);
}

void TestApiClient::unansweredRequestTimesOut() {
    server_->set_response("/api/slow.php", {200, "{}", CannedResponse::Mode::Never});
    // 300 is the time-out in milliseconds. The bound of 5000 below leaves room for a slow machine
    // and still shows that the client gave up by itself.
    ApiClient client(server_->client_options(300));
    QSignalSpy finished(&client, &ApiClient::request_finished);
    QElapsedTimer clock;
    clock.start();
    const ApiReply reply = post_on_pool(client, QStringLiteral("/slow.php"), QJsonObject());
    QVERIFY(!reply.error.isEmpty());
    QVERIFY(reply.body.isEmpty());
    // Status 0 stands for no HTTP answer at all, which sets a time-out apart from an error status
    // sent by the service.
    QCOMPARE(reply.http_status, 0);
    QCOMPARE(finished.size(), 0);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // Exactly one arrival: the request did reach the server, and the client did not send it again
    // after the time-out.
    QCOMPARE(server_->request_count("/api/slow.php"), 1);
}

void TestApiClient::destroyingClientCancelsRequestInFlight_data() {
    QTest::addColumn<int>("mode");
    // The mode travels through the table as an int and is cast back to the enum when the response
    // is built.
    QTest::newRow("answer held until the client is gone") << int(CannedResponse::Mode::Hold);
    QTest::newRow("never answered") << int(CannedResponse::Mode::Never);
}

// The account objects run requests on the pool; a client destroyed meanwhile must neither be touched by them
// (the answer arriving afterwards used to emit on the freed client) nor wait for them: the request ends at once
// as cancelled, long before its time-out, and the late answer goes nowhere.
void TestApiClient::destroyingClientCancelsRequestInFlight() {
    QFETCH(int, mode);
    server_->set_response("/api/auth/me.php",
                          {200, R"({"success":true,"user":{"id":7}})", CannedResponse::Mode(mode)});
    QSignalSpy received(server_, &HttpsTestServer::request_received);
    // With a time-out of 60 seconds, an end seen within the 20-second waits below can only come
    // from the cancellation. The client is held by pointer so that it can be destroyed in the
    // middle of the test.
    auto client = std::make_unique<ApiClient>(server_->client_options(60000));
    QSignalSpy finished(client.get(), &ApiClient::request_finished);
    // Outlives the client, so the callback can still be delivered after the client is gone.
    QObject owner;
    bool called = false;
    ApiReply reply;
    run_api_request(&owner, client.get(), QStringLiteral("/auth/me.php"), QJsonObject(),
                    [&](const ApiReply& r) {
                        called = true;
                        reply = r;
                    });
    // Waits until the server has the request. Destroying the client earlier could cancel it before
    // it was sent, which is a different case.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 20000);

    QElapsedTimer clock;
    clock.start();
    // The destructor runs here, in this thread, and has to return within two seconds instead of
    // waiting for the answer.
    client.reset();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // Lets the late answer go once the client no longer exists. The callback must still report the
    // closed error, not this answer.
    server_->release_held();
    QTRY_VERIFY_WITH_TIMEOUT(called, 20000);
    QCOMPARE(reply.error, ApiClient::kClosedError);
    QVERIFY(reply.body.isEmpty());
    // The spy keeps its own list of recorded emissions, so it can be read after the client's end.
    QCOMPARE(finished.size(), 0);
    // Drains the pool before the local objects captured by the callback go out of scope and before
    // the next row starts.
    QVERIFY(pelmar::work_pool(pelmar::WorkPool::LongTasks)->waitForDone(20000));
}

void TestApiClient::oversizedReplyIsRefused_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("announced");
    QTest::addColumn<bool>("accepted");
    // The limit lies between the last two rows: 900 KiB (921600 bytes) passes and 1 MiB plus one
    // byte (1048577) does not. Where no length is announced, the client has to notice the excess
    // from the data that arrives.
    QTest::newRow("8 MiB announced") << 8 * 1024 * 1024 << true << false;
    QTest::newRow("8 MiB unannounced") << 8 * 1024 * 1024 << false << false;
    QTest::newRow("1 MiB and a byte unannounced") << 1024 * 1024 + 1 << false << false;
    QTest::newRow("900 KiB") << 900 * 1024 << true << true;
}

void TestApiClient::oversizedReplyIsRefused() {
    QFETCH(int, size);
    QFETCH(bool, announced);
    QFETCH(bool, accepted);
    // A well-formed JSON object, so only its size can make it fail.
    const QByteArray head = R"({"success":false,"reason":")";
    // The head has 27 bytes and the closing quote and brace 2, so the filler is size - 29 long.
    // For 900 KiB that is 921600 - 29 = 921571 letters, which is also the length of the reason
    // checked below.
    QByteArray body = head + QByteArray(size - head.size() - 2, 'a') + "\"}";
    QCOMPARE(body.size(), size);
    CannedResponse response{200, body, CannedResponse::Mode::Answer};
    response.announce_length = announced;
    server_->set_response("/api/auth/login.php", response);
    ApiClient client(server_->client_options(60000));
    QElapsedTimer clock;
    clock.start();
    const ApiReply reply = post_on_pool(client, QStringLiteral("/auth/login.php"), QJsonObject());
    if (accepted) {
        QCOMPARE(reply.error, QString());
        QCOMPARE(reply.body.value(QStringLiteral("reason")).toString().size(), size - head.size() - 2);
        return;
    }
    QCOMPARE(reply.error, QStringLiteral("Reply too large"));
    QVERIFY(reply.body.isEmpty());
    QVERIFY2(clock.elapsed() < 20000, "the refusal waited for the time-out");
}

void TestApiClient::redirectIsNotFollowed() {
    // Same scheme and host: the network layer's default policy would follow it and send the signed body
    // (with the password) a second time.
    CannedResponse redirect{307, "{}", CannedResponse::Mode::Answer};
    redirect.location = server_->base_url().toUtf8() + "/elsewhere.php";
    server_->set_response("/api/auth/login.php", redirect);
    // The target would answer with success, so a followed redirect would show up as a reply
    // without error as well as in the request count.
    server_->set_response("/api/elsewhere.php", {200, R"({"success":true})", CannedResponse::Mode::Answer});
    ApiClient client(server_->client_options());
    const ApiReply reply =
        post_on_pool(client, QStringLiteral("/auth/login.php"), QJsonObject{{QStringLiteral("password"), 1}});
    QCOMPARE(reply.error, QStringLiteral("Redirect refused (HTTP 307)"));
    QCOMPARE(reply.http_status, 307);
    QVERIFY(reply.body.isEmpty());
    QTest::qWait(200);  // a followed redirect would arrive meanwhile
    QCOMPARE(server_->request_count("/api/elsewhere.php"), 0);
    QCOMPARE(server_->requests().size(), 1);
}

void TestApiClient::untrustedCertificateIsRefused() {
    ApiClient::Options options = server_->client_options();
    // Without the extra certificate the TLS handshake fails, and that comes before any HTTP data:
    // the server records no request, so the signed body has not left the client.
    options.extra_ca_certificates.clear();
    ApiClient client(options);
    const ApiReply reply = post_on_pool(client, QStringLiteral("/ok.php"), QJsonObject());
    QVERIFY(!reply.error.isEmpty());
    QCOMPARE(server_->requests().size(), 0);
}

void TestApiClient::unreachableServiceReportsFailure() {
    // Copied while the server still listens, so the address is that of a real port which close()
    // then gives up.
    ApiClient::Options options = server_->client_options(3000);
    server_->close();  // nothing listens on the port any more
    ApiClient client(options);
    const ApiReply reply = post_on_pool(client, QStringLiteral("/ok.php"), QJsonObject());
    QVERIFY(!reply.error.isEmpty());
    QVERIFY(reply.body.isEmpty());
}

// Writes base URL and key to the settings file and reads them back through from_settings(). The
// time-out and the extra certificates are not written, so their defaults show.
void TestApiClient::optionsComeFromSettings() {
    {
        // The inner block matters: the destructor of QSettings writes pending changes to the file,
        // so they are there before from_settings() reads it.
        QSettings ini(core::settings_file_path(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Account/base_url"), QStringLiteral("https://example.test/api"));
        ini.setValue(QStringLiteral("Account/signing_key"), QString::fromLatin1(QByteArray(64, 'a')));
    }
    const ApiClient::Options options = ApiClient::Options::from_settings();
    QCOMPARE(options.base_url, QStringLiteral("https://example.test/api"));
    QCOMPARE(options.signing_key, QByteArray(64, 'a'));
    QCOMPARE(options.timeout_ms, 10000);
    QVERIFY(options.extra_ca_certificates.isEmpty());
    // Takes the whole group out again, so the example address does not stay in the settings file.
    QSettings(core::settings_file_path(), QSettings::IniFormat).remove(QStringLiteral("Account"));
}

void TestApiClient::optionsFallBackToOwnValues() {
    // Clears the group itself, so the result does not depend on which tests ran before.
    QSettings(core::settings_file_path(), QSettings::IniFormat).remove(QStringLiteral("Account"));
    const ApiClient::Options options = ApiClient::Options::from_settings();
    QVERIFY(options.base_url.startsWith(QLatin1String("https://")));
    // Request paths begin with a slash, so a base URL that ended in one would give a double slash.
    // These checks look at the form of the built-in values, not at the values themselves.
    QVERIFY(!options.base_url.endsWith(QLatin1Char('/')));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                .match(QString::fromLatin1(options.signing_key))
                .hasMatch());
}

// The guiless main creates a QCoreApplication, which is enough for the event loop, signals and
// networking used here. The class with Q_OBJECT is declared in a .cpp, so its generated moc code
// has to be included below.
QTEST_GUILESS_MAIN(TestApiClient)
#include "test_api_client.moc"
