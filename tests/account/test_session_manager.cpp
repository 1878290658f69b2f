/*
 * Drives a SessionManager against a canned local server, a key store slot and the native settings
 * store, and checks what it keeps, sends and signals. For each test `init` builds a fresh fixture,
 * the test signs in with `sign_in` or plants a session with `store_session`, then looks at the
 * manager's state, both stores and the recorded requests. A second manager made by `reopen` or
 * `read_held` shows what survives a restart, since it can learn the session only from the stores.
 * Replies arrive through the event loop, so a test must wait for a callback, signal or log line
 * before it checks the result. Spies count from the moment they are made, so their place among the
 * steps matters.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <ctime>

#include "account/session_values.h"
#include "tests/account/session_fixture.h"
#include "tests/support/log_capture.h"

using namespace pelmar;
using pelmar::test::CannedResponse;
using pelmar::test::SessionFixture;

namespace {

// What a callback reported. `called` tells a callback that never ran from one that reported
// failure, as `ok` is false in both cases.
struct Outcome {
    bool called = false;
    bool ok = false;
    QString error;
};

// One slot serves the whole run, including the second fixture that the time-out case builds, so
// tests must not leave a token they expect the next one not to see.
const QString kTokenSlot = QStringLiteral("auth/token-test-session-manager");

// Thirty days ahead, so the session cannot run out during a test. Qt::ISODate writes whole seconds
// with a trailing Z, so the text loses the milliseconds of the current time.
QString future_expiry() {
    return QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate);
}

// A body that is not a JSON object comes back as an empty object, so the caller's comparison fails
// on missing members instead of needing an error path here.
QJsonObject body_of(const pelmar::test::RecordedRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

}  // namespace

// Private slots are run by QtTest in the order declared. A slot ending in `_data` fills the table
// for the slot of the same name, which then runs once per row, with `init` and `cleanup` around
// each row.
class TestSessionManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signInStoresSessionInKeyStoreAndSettings();
    void signInWithoutValidExpiryIsFailure_data();
    void signInWithoutValidExpiryIsFailure();
    void signInWithoutUsableTokenIsFailure_data();
    void signInWithoutUsableTokenIsFailure();
    void expiryIsReadInItsTimeZone_data();
    void expiryIsReadInItsTimeZone();
    void signInRefusalReportsReason_data();
    void signInRefusalReportsReason();
    void signInTransportFailureReportsText();
    void storedSessionIsLoadedAtNextStart();
    void refreshConfirmsSessionAndRewritesUser();
    void refreshWithoutTokenSendsNothing();
    void refreshOfExpiredSessionSignsOutWithoutRequest();
    void refreshRejectedByServiceSignsOut_data();
    void refreshRejectedByServiceSignsOut();
    void refreshNetworkFailureKeepsSession_data();
    void refreshNetworkFailureKeepsSession();
    void refreshOvertakenBySessionChangeLeavesNewState_data();
    void refreshOvertakenBySessionChangeLeavesNewState();
    void signOutClearsAtOnceThenTellsService();
    void signOutWithoutSessionCallsBackAtOnce();
    void createAccountSendsFieldsAndStoresNothing();
    void storedSessionReadInTheBackgroundIsUnknownUntilItArrives();
    void signInDuringTheBackgroundReadIsNotUndoneByIt();
    void signOutAndCheckAskedDuringTheBackgroundReadWaitForIt();

private:
    // A manager over the fixture's stores that reads them in the background, its read held at a gate until
    // `gate` is released (at most 20 s); `reached` counts the reads that began. On leaving, the manager goes
    // first, then the gate opens and the read ends.
    struct HeldRead {
        QSemaphore gate;
        QSemaphore reached;
        std::unique_ptr<SessionManager> manager;
        ~HeldRead() {
            manager.reset();
            // More permits than reads are expected, so a read still waiting at the gate passes
            // whether or not the test already released it.
            gate.release(10);
            // The observer is static and refers to this struct, so it must not stay installed for
            // managers made by later tests.
            SessionManager::set_read_observer({});
            // The worker may still be using the semaphores. They are destroyed after this body
            // ends, so the wait has to come last in it.
            static_cast<void>(pelmar::work_pool(pelmar::WorkPool::LongTasks)->waitForDone(20000));
        }
    };
    void read_held(HeldRead& held);

    // Signs in against a login reply `reply` and waits for the callback.
    Outcome sign_in(const QByteArray& reply, int status = 200);
    // Plants a session without any request to the service, so the first recorded request is the
    // one the test itself causes.
    void store_session(const QString& token, const QDateTime& expires_at);

    // Replaced for each test, and once inside a test. References taken from it, such as a spy's
    // session, belong to the fixture that was current then.
    std::unique_ptr<SessionFixture> fx_;
};

void TestSessionManager::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmar"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelmar"));
    // A zone far from UTC, so that reading an expiry in the wrong zone shows.
    qputenv("TZ", "Asia/Tokyo");
    // The C library reads TZ again only on this call, and Qt's local time depends on it.
    tzset();
    // Tokyo is nine hours ahead of UTC, so 03:04:05 there is 18:04:05 UTC on the day before. Equal
    // times would mean the zone was not taken up; the failure here then stops the run, since the
    // expiry tests could no longer tell local time from UTC.
    const QDateTime wall(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::LocalTime);
    QVERIFY(wall.toUTC().time() != QTime(3, 4, 5));
}

void TestSessionManager::init() {
    fx_ = std::make_unique<SessionFixture>(kTokenSlot);
    QString error;
    // A failure in `init` makes QtTest skip the test function, so tests can use the fixture
    // without checking it again.
    QVERIFY2(fx_->ok(&error), qPrintable(error));
}

void TestSessionManager::cleanup() {
    // Runs after a failed test too, when the test may have returned before its own release.
    // Replies still held are let go before the server is destroyed.
    fx_->server().release_held();
    fx_.reset();
}

// The outcome is shared with the callback because a late reply may call it after the wait has
// given up and this function has returned. QVERIFY cannot be used here, as it returns without a
// value; on a time-out the caller gets `called` false.
Outcome TestSessionManager::sign_in(const QByteArray& reply, int status) {
    fx_->server().set_response("/api/auth/login.php", {status, reply, CannedResponse::Mode::Answer});
    auto outcome = std::make_shared<Outcome>();
    fx_->session().login_async(QStringLiteral("ann@example.com"), QStringLiteral("secret pw"),
                               [outcome](bool ok, const QString& error) {
                                   *outcome = {true, ok, error};
                               });
    static_cast<void>(QTest::qWaitFor([&] { return outcome->called; }, 20000));  // callers check `called`
    return *outcome;
}

// Saves through the manager itself, so memory, key store and settings all hold the session. The
// user is the same one that the canned login reply names. `expires_at` may lie in the past: the
// session is saved as valid all the same, which the expiry test relies on.
void TestSessionManager::store_session(const QString& token, const QDateTime& expires_at) {
    fx_->session().save_session(
        {token, 7, QStringLiteral("ann@example.com"), QStringLiteral("Ann"), expires_at, true});
}

void TestSessionManager::signInStoresSessionInKeyStoreAndSettings() {
    // Made before the sign-in, or the signal would be missed.
    QSignalSpy logged_in(&fx_->session(), &SessionManager::logged_in);
    const Outcome outcome = sign_in(SessionFixture::login_reply(QStringLiteral("tok-1"), future_expiry()));
    QVERIFY(outcome.called);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.error, QString());
    QCOMPARE(logged_in.size(), 1);
    const auto user = logged_in.first().at(0).value<SessionManager::User>();
    QCOMPARE(user.user_id, 7);
    QCOMPARE(user.email, QStringLiteral("ann@example.com"));
    QCOMPARE(user.name, QStringLiteral("Ann"));
    QVERIFY(fx_->session().is_logged_in());
    QCOMPARE(fx_->session().current().token, QStringLiteral("tok-1"));

    // The token sits in the key store only; the other fields in the native settings store.
    QCOMPARE(fx_->token_store().load(), QStringLiteral("tok-1"));
    QStringList keys = SessionFixture::stored_auth_keys();
    // The settings store promises no useful order, so the names are sorted before they are
    // compared. A token written there by mistake would show as a fifth name.
    keys.sort();
    QCOMPARE(keys, (QStringList{QStringLiteral("expires_at"), QStringLiteral("user_email"),
                                QStringLiteral("user_id"), QStringLiteral("user_name")}));

    const QJsonObject body = body_of(fx_->server().requests().first());
    QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("ann@example.com"));
    QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral("secret pw"));
    // The identifier must be exactly 64 lower-case hex digits. The anchors matter, as a longer
    // text would otherwise match too.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                .match(body.value(QStringLiteral("machine_id")).toString())
                .hasMatch());
    // With the three members checked by name, the count proves that nothing else is sent along
    // with the password.
    QCOMPARE(body.size(), 3);
    QCOMPARE(body.value(QStringLiteral("machine_id")).toString(), machine_identifier());
}

// Null and empty text are separate rows. The impossible date has the right layout but month 13 and
// hour 25, and the last row is a real day without a time of day; neither may be repaired into some
// expiry.
void TestSessionManager::signInWithoutValidExpiryIsFailure_data() {
    QTest::addColumn<QString>("expires_at");
    QTest::newRow("missing") << QString();
    QTest::newRow("empty") << QStringLiteral("");
    QTest::newRow("not a date") << QStringLiteral("soon");
    QTest::newRow("impossible date") << QStringLiteral("2030-13-45 25:61:61");
    QTest::newRow("date only") << QStringLiteral("2030-01-02");
}

// The reply is a success with a token, so only the expiry can make it fail. The checks then cover
// memory, key store and settings, because a sign-in refused halfway must not leave a token that
// the next start would load.
void TestSessionManager::signInWithoutValidExpiryIsFailure() {
    QFETCH(QString, expires_at);
    QSignalSpy logged_in(&fx_->session(), &SessionManager::logged_in);
    const Outcome outcome = sign_in(SessionFixture::login_reply(QStringLiteral("tok-x"), expires_at));
    QVERIFY(outcome.called);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, QStringLiteral("Sign-in reply has no valid expiry"));
    QCOMPARE(logged_in.size(), 0);
    QVERIFY(!fx_->session().is_logged_in());
    QCOMPARE(fx_->session().current().token, QString());
    QCOMPARE(fx_->token_store().load(), QString());
    QVERIFY(SessionFixture::stored_auth_keys().isEmpty());
}

// Raw JSON text lets a row choose the type as well as the value. A number must not be turned into
// the token "12345", and a token of blanks counts as none.
void TestSessionManager::signInWithoutUsableTokenIsFailure_data() {
    QTest::addColumn<QByteArray>("token");  // the JSON text of the "token" member; empty = no member
    QTest::newRow("number") << QByteArray("12345");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty") << QByteArray(R"("")");
    QTest::newRow("blank") << QByteArray(R"("   ")");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("object") << QByteArray(R"({"v":"tok"})");
}

void TestSessionManager::signInWithoutUsableTokenIsFailure() {
    QFETCH(QByteArray, token);
    QSignalSpy logged_in(&fx_->session(), &SessionManager::logged_in);
    // Built by hand so the token can have any JSON type. The row "number" gives
    // {"success":true,"user":"notanobject","expires_at":"...","token":12345}. The expiry is valid,
    // so it cannot be the cause of the failure, and the malformed user must not hide the token
    // error.
    QByteArray reply =
        R"({"success":true,"user":"notanobject","expires_at":")" + future_expiry().toUtf8() + '"';
    if (!token.isEmpty()) reply += R"(,"token":)" + token;
    reply += '}';
    const Outcome outcome = sign_in(reply);
    QVERIFY(outcome.called);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, QStringLiteral("Sign-in reply has no session token"));
    QCOMPARE(logged_in.size(), 0);
    QVERIFY(!fx_->session().is_logged_in());
    QCOMPARE(fx_->token_store().load(), QString());
    QVERIFY(SessionFixture::stored_auth_keys().isEmpty());
}

// Every row names the same instant. 05:04:05 at +02:00 is 03:04:05 UTC, and 21:34:05 at -05:30
// plus five and a half hours is 03:04:05 UTC on the next day. Text without a zone means UTC; read
// as Tokyo time it would come out nine hours early.
void TestSessionManager::expiryIsReadInItsTimeZone_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("utc");
    const QDateTime at(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QTest::newRow("service form, UTC") << QStringLiteral("2030-01-02 03:04:05") << at;
    QTest::newRow("ISO Z") << QStringLiteral("2030-01-02T03:04:05Z") << at;
    QTest::newRow("offset +02:00") << QStringLiteral("2030-01-02 05:04:05+02:00") << at;
    QTest::newRow("offset -05:30") << QStringLiteral("2030-01-01T21:34:05-05:30") << at;
    QTest::newRow("surrounding spaces") << QStringLiteral(" 2030-01-02 03:04:05 ") << at;
}

void TestSessionManager::expiryIsReadInItsTimeZone() {
    QFETCH(QString, text);
    QFETCH(QDateTime, utc);
    const QDateTime parsed = parse_expiry(text);
    QVERIFY(parsed.isValid());
    // Milliseconds since the epoch compare the instant alone, whatever time spec the parsed value
    // carries.
    QCOMPARE(parsed.toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());

    // The same through a sign-in, and across the settings store.
    const Outcome outcome = sign_in(SessionFixture::login_reply(QStringLiteral("tok-tz"), text));
    QVERIFY(outcome.ok);
    QCOMPARE(fx_->session().current().expires_at.toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());
    // The reopened manager has only the stored text to go by, so a zone lost when writing or
    // reading would shift this value.
    QCOMPARE(fx_->reopen()->current().expires_at.toMSecsSinceEpoch(), utc.toMSecsSinceEpoch());
}

// Only an explicit success counts: a reply with a token but no "success" member is a refusal.
// Without a reason the error text is empty, so a caller must judge by `ok` and not by whether
// there is text.
void TestSessionManager::signInRefusalReportsReason_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("error");
    QTest::newRow("reason") << QByteArray(R"({"success":false,"reason":"Wrong password"})")
                            << QStringLiteral("Wrong password");
    QTest::newRow("no reason") << QByteArray(R"({"success":false})") << QString();
    QTest::newRow("no success") << QByteArray(R"({"token":"t"})") << QString();
}

void TestSessionManager::signInRefusalReportsReason() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, error);
    const Outcome outcome = sign_in(reply);
    QVERIFY(outcome.called);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, error);
    QVERIFY(!fx_->session().is_logged_in());
}

void TestSessionManager::signInTransportFailureReportsText() {
    // For a 429 the reason in the body becomes the error text.
    const Outcome rejected = sign_in(R"({"reason":"Too many attempts"})", 429);
    QVERIFY(!rejected.ok);
    QCOMPARE(rejected.error, QStringLiteral("Too many attempts"));
    // The status outranks the body: "success":true in a 500 reply does not sign anyone in. Only
    // some text is required here, not its wording.
    const Outcome failed = sign_in(R"({"success":true})", 500);
    QVERIFY(!failed.ok);
    QVERIFY(!failed.error.isEmpty());
    QVERIFY(!fx_->session().is_logged_in());
}

// The first manager stays alive, so its session can be compared field by field with what the
// second one loads.
void TestSessionManager::storedSessionIsLoadedAtNextStart() {
    QVERIFY(sign_in(SessionFixture::login_reply(QStringLiteral("tok-2"), future_expiry())).ok);
    const auto next = fx_->reopen();
    const SessionManager::Session a = fx_->session().current();
    const SessionManager::Session b = next->current();
    QCOMPARE(b.token, QStringLiteral("tok-2"));
    QCOMPARE(b.user_id, a.user_id);
    QCOMPARE(b.email, a.email);
    QCOMPARE(b.name, a.name);
    // An exact match is possible because the expiry came from text in whole seconds, so the store
    // has no milliseconds to lose.
    QCOMPARE(b.expires_at, a.expires_at);
    QVERIFY(b.valid);
}

void TestSessionManager::refreshConfirmsSessionAndRewritesUser() {
    const QDateTime expiry = QDateTime::currentDateTimeUtc().addDays(1);
    store_session(QStringLiteral("tok-3"), expiry);
    // The reply names a different user and has neither token nor expiry. The user fields must be
    // replaced while the other two are kept from the saved session.
    fx_->server().set_response(
        "/api/auth/me.php",
        {200, R"({"success":true,"user":{"id":8,"email":"bob@example.com","name":"Bob"}})",
         CannedResponse::Mode::Answer});
    // Made after the session is stored, so the one signal counted below is the refresh's own.
    QSignalSpy logged_in(&fx_->session(), &SessionManager::logged_in);
    fx_->session().refresh_async();
    QTRY_COMPARE_WITH_TIMEOUT(logged_in.size(), 1, 20000);
    QCOMPARE(logged_in.first().at(0).value<SessionManager::User>().email, QStringLiteral("bob@example.com"));
    // Comparing the whole object also proves that the token is the only member sent.
    QCOMPARE(body_of(fx_->server().requests().first()),
             (QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-3")}}));
    const auto next = fx_->reopen();
    QCOMPARE(next->current().user_id, 8);
    QCOMPARE(next->current().name, QStringLiteral("Bob"));
    QCOMPARE(next->current().token, QStringLiteral("tok-3"));
    // This expiry comes from the clock with milliseconds, so both sides are cut to whole seconds:
    // 1000250 ms and 1000000 ms both give 1000.
    QCOMPARE(next->current().expires_at.toMSecsSinceEpoch() / 1000, expiry.toMSecsSinceEpoch() / 1000);
}

// Having no session is not the same as having an expired one: the refresh must stay silent and
// raise neither signal.
void TestSessionManager::refreshWithoutTokenSendsNothing() {
    QSignalSpy logged_out(&fx_->session(), &SessionManager::logged_out);
    QSignalSpy expired(&fx_->session(), &SessionManager::session_expired);
    fx_->session().refresh_async();
    QTest::qWait(200);  // nothing is awaited: the point is that nothing happens
    QCOMPARE(fx_->server().requests().size(), 0);
    QCOMPARE(logged_out.size() + expired.size(), 0);
}

void TestSessionManager::refreshOfExpiredSessionSignsOutWithoutRequest() {
    // One second in the past is already expired. Saving it works, but `is_logged_in` is false from
    // the start, while the stored token remains for the refresh to clear.
    store_session(QStringLiteral("tok-4"), QDateTime::currentDateTimeUtc().addSecs(-1));
    QVERIFY(!fx_->session().is_logged_in());
    // Two spies could count the signals but not order them, so both slots append to one list.
    // Listeners see the sign-out first and then its cause.
    QStringList order;
    connect(&fx_->session(), &SessionManager::logged_out, this, [&order] { order << QStringLiteral("out"); });
    connect(&fx_->session(), &SessionManager::session_expired, this,
            [&order] { order << QStringLiteral("expired"); });
    fx_->session().refresh_async();
    // Checked with no event loop in between, so the signals must be raised inside `refresh_async`
    // itself.
    QCOMPARE(order, (QStringList{QStringLiteral("out"), QStringLiteral("expired")}));
    QCOMPARE(fx_->server().requests().size(), 0);
    QVERIFY(SessionFixture::stored_auth_keys().isEmpty());
    QCOMPARE(fx_->token_store().load(), QString());
}

// Both rows are a definite answer about the token, one in the body and one in the status, so both
// must end the session.
void TestSessionManager::refreshRejectedByServiceSignsOut_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("success false") << 200 << QByteArray(R"({"success":false,"reason":"revoked"})");
    QTest::newRow("401") << 401 << QByteArray(R"({"success":false,"reason":"Token expired"})");
}

void TestSessionManager::refreshRejectedByServiceSignsOut() {
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    store_session(QStringLiteral("tok-5"), QDateTime::currentDateTimeUtc().addDays(1));
    fx_->server().set_response("/api/auth/me.php", {status, reply, CannedResponse::Mode::Answer});
    QSignalSpy logged_out(&fx_->session(), &SessionManager::logged_out);
    QSignalSpy expired(&fx_->session(), &SessionManager::session_expired);
    fx_->session().refresh_async();
    // session_expired follows logged_out, so once it has arrived the sign-out signal can be
    // counted without a further wait.
    QTRY_COMPARE_WITH_TIMEOUT(expired.size(), 1, 20000);
    QCOMPARE(logged_out.size(), 1);
    QVERIFY(!fx_->session().is_logged_in());
    QVERIFY(SessionFixture::stored_auth_keys().isEmpty());
    QCOMPARE(fx_->token_store().load(), QString());
}

// None of these says anything about the token, so the user must stay signed in. A numeric text is
// used as the HTTP status; the other two select a way of not answering.
void TestSessionManager::refreshNetworkFailureKeepsSession_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("server error") << QStringLiteral("500");
    QTest::newRow("rate limited") << QStringLiteral("429");
    QTest::newRow("time-out") << QStringLiteral("timeout");
    QTest::newRow("unreachable") << QStringLiteral("closed");
}

void TestSessionManager::refreshNetworkFailureKeepsSession() {
    QFETCH(QString, failure);
    if (failure == QLatin1String("timeout")) {
        // This case needs a fixture with other settings, so the one from `init` is replaced. It
        // must happen before the session is stored and the spies are made, as they belong to the
        // fixture's manager.
        fx_ = std::make_unique<SessionFixture>(kTokenSlot, 300);
        QVERIFY(fx_->ok(nullptr));
        fx_->server().set_response("/api/auth/me.php", {200, "{}", CannedResponse::Mode::Never});
    } else if (failure == QLatin1String("closed")) {
        fx_->server().close();
    } else {
        // The body says "success":false, which with status 200 would sign the user out. With 500
        // or 429 it must be ignored.
        fx_->server().set_response(
            "/api/auth/me.php",
            {failure.toInt(), R"({"success":false,"reason":"busy"})", CannedResponse::Mode::Answer});
    }
    store_session(QStringLiteral("tok-6"), QDateTime::currentDateTimeUtc().addDays(1));
    QSignalSpy logged_out(&fx_->session(), &SessionManager::logged_out);
    QSignalSpy expired(&fx_->session(), &SessionManager::session_expired);
    // Keeping the session raises no signal, so the log line is what shows that the check has
    // ended. The capture starts before the request so that the line cannot be missed.
    pelmar::test::LogCapture log;
    fx_->session().refresh_async();
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("check failed, session kept")), 20000);
    QCOMPARE(logged_out.size() + expired.size(), 0);
    QVERIFY(fx_->session().is_logged_in());
    QCOMPARE(fx_->token_store().load(), QStringLiteral("tok-6"));
    // A new manager finds the token as well, so the session was kept in the stores and not just in
    // memory.
    QCOMPARE(fx_->reopen()->current().token, QStringLiteral("tok-6"));
}

// A late reply concerns the token that was sent, not the current session. Each change is paired
// with a refusal, which could sign out the new session, and a confirmation, which could write back
// the old user.
void TestSessionManager::refreshOvertakenBySessionChangeLeavesNewState_data() {
    QTest::addColumn<bool>("sign_in_again");  // else: sign out
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    const QByteArray confirmed =
        R"({"success":true,"user":{"id":99,"email":"old@example.com","name":"Old"}})";
    const QByteArray refused = R"({"success":false,"reason":"Token expired"})";
    QTest::newRow("sign-in, then refusal") << true << 401 << refused;
    QTest::newRow("sign-in, then confirmation") << true << 200 << confirmed;
    QTest::newRow("sign-out, then refusal") << false << 401 << refused;
    QTest::newRow("sign-out, then confirmation") << false << 200 << confirmed;
}

void TestSessionManager::refreshOvertakenBySessionChangeLeavesNewState() {
    QFETCH(bool, sign_in_again);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    store_session(QStringLiteral("old-token"), QDateTime::currentDateTimeUtc().addDays(1));
    // Hold keeps the reply at the server until `release_held`, which fixes the order of events
    // without relying on timing.
    fx_->server().set_response("/api/auth/me.php", {status, reply, CannedResponse::Mode::Hold});
    pelmar::test::LogCapture log;
    fx_->session().refresh_async();
    // The request must have reached the server before the session changes; otherwise the check
    // might go out for the new state and nothing would be overtaken.
    QTRY_COMPARE_WITH_TIMEOUT(fx_->server().request_count("/api/auth/me.php"), 1, 20000);

    if (sign_in_again)
        QVERIFY(sign_in(SessionFixture::login_reply(QStringLiteral("new-token"), future_expiry())).ok);
    else
        fx_->session().logout_async();
    // Made after the sign-in or sign-out, whose own signals would otherwise be counted below.
    QSignalSpy logged_in(&fx_->session(), &SessionManager::logged_in);
    QSignalSpy logged_out(&fx_->session(), &SessionManager::logged_out);
    QSignalSpy expired(&fx_->session(), &SessionManager::session_expired);
    fx_->server().release_held();
    // The right result is that nothing changes, so the log line is the only sign that the late
    // reply has been handled. Checking earlier would pass without testing anything.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("check overtaken")), 20000);

    QCOMPARE(logged_in.size() + logged_out.size() + expired.size(), 0);
    if (sign_in_again) {
        const SessionManager::Session now = fx_->session().current();
        QVERIFY(now.valid);
        QCOMPARE(now.token, QStringLiteral("new-token"));
        // "Old" here would mean that the late confirmation had overwritten the new user; the
        // reopened manager below checks the same for the settings.
        QCOMPARE(now.name, QStringLiteral("Ann"));
        QCOMPARE(fx_->token_store().load(), QStringLiteral("new-token"));
        QCOMPARE(fx_->reopen()->current().name, QStringLiteral("Ann"));
    } else {
        QVERIFY(!fx_->session().is_logged_in());
        QVERIFY(SessionFixture::stored_auth_keys().isEmpty());
    }
}

// Signing out has two stages. State, stores and signal change inside the call, so it works even if
// the service is slow; the request and the callback follow from the event loop.
void TestSessionManager::signOutClearsAtOnceThenTellsService() {
    store_session(QStringLiteral("tok-7"), QDateTime::currentDateTimeUtc().addDays(1));
    QSignalSpy logged_out(&fx_->session(), &SessionManager::logged_out);
    bool done = false;
    fx_->session().logout_async([&done] { done = true; });
    QCOMPARE(logged_out.size(), 1);
    // No event loop has run yet, so neither the callback nor a request may have happened.
    QVERIFY(!done);
    QCOMPARE(fx_->server().requests().size(), 0);
    QVERIFY(!fx_->session().is_logged_in());
    QVERIFY(SessionFixture::stored_auth_keys().isEmpty());
    QCOMPARE(fx_->token_store().load(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QCOMPARE(fx_->server().requests().size(), 1);
    QCOMPARE(fx_->server().requests().first().path, QByteArray("/api/auth/logout.php"));
    // The token has already left the key store by now, so the manager must hold on to it for the
    // request beyond the clearing.
    QCOMPARE(body_of(fx_->server().requests().first()),
             (QJsonObject{{QStringLiteral("token"), QStringLiteral("tok-7")}}));
}

void TestSessionManager::signOutWithoutSessionCallsBackAtOnce() {
    QSignalSpy logged_out(&fx_->session(), &SessionManager::logged_out);
    bool done = false;
    fx_->session().logout_async([&done] { done = true; });
    // With nothing to tell the service, the callback runs before `logout_async` returns. A caller
    // must be ready for both timings.
    QVERIFY(done);
    QCOMPARE(logged_out.size(), 0);
    QTest::qWait(100);  // nothing is awaited: no request may follow
    QCOMPARE(fx_->server().requests().size(), 0);
}

void TestSessionManager::createAccountSendsFieldsAndStoresNothing() {
    fx_->server().set_response("/api/auth/register.php",
                               {200, R"({"success":true})", CannedResponse::Mode::Answer});
    QSignalSpy logged_in(&fx_->session(), &SessionManager::logged_in);
    Outcome outcome;
    fx_->session().register_async(QStringLiteral("cy@example.com"), QStringLiteral("12345678"), QString(),
                                  [&outcome](bool ok, const QString& error) {
                                      outcome = {true, ok, error};
                                  });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.called, 20000);
    QVERIFY(outcome.ok);
    // A null name is still sent, as an empty string. The exact comparison also shows that no
    // machine_id goes along, unlike at sign-in.
    QCOMPARE(body_of(fx_->server().requests().first()),
             (QJsonObject{{QStringLiteral("email"), QStringLiteral("cy@example.com")},
                          {QStringLiteral("password"), QStringLiteral("12345678")},
                          {QStringLiteral("name"), QString()}}));
    // Creating an account does not sign in, even when it succeeds.
    QCOMPARE(logged_in.size(), 0);
    QVERIFY(!fx_->session().is_logged_in());

    fx_->server().set_response("/api/auth/register.php", {200, R"({"success":false,"reason":"Email taken"})",
                                                          CannedResponse::Mode::Answer});
    // Without the reset `called` would still be true from the first attempt, and the wait below
    // would end at once with the old result.
    outcome = {};
    fx_->session().register_async(QStringLiteral("cy@example.com"), QStringLiteral("12345678"), QString(),
                                  [&outcome](bool ok, const QString& error) {
                                      outcome = {true, ok, error};
                                  });
    QTRY_VERIFY_WITH_TIMEOUT(outcome.called, 20000);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.error, QStringLiteral("Email taken"));
}


// The observer must be in place before the read starts. It reports arrival first and then blocks,
// so a test that acquires `reached` knows the read has begun and is held. The manager shares the
// fixture's client and key store but is a separate object from `fx_->session()`.
void TestSessionManager::read_held(HeldRead& held) {
    SessionManager::set_read_observer([&held] {
        held.reached.release();
        held.gate.tryAcquire(1, 20000);
    });
    held.manager = std::make_unique<SessionManager>(&fx_->client(), fx_->token_store(), nullptr,
                                                    SessionManager::Reading::Later);
    held.manager->read_in_background();
}

// The key store's answer can take hundreds of milliseconds: the window's manager reads it on a worker, answers
// as signed out (and "not known") meanwhile, and has the stored session once the read ends.
void TestSessionManager::storedSessionReadInTheBackgroundIsUnknownUntilItArrives() {
    // Saved through the fixture's manager, so the new one can get it only from the stores.
    store_session(QStringLiteral("tok-bg"), QDateTime::currentDateTimeUtc().addDays(1));
    HeldRead held;
    read_held(held);
    SessionManager* manager = held.manager.get();
    QSemaphore& gate = held.gate;
    QSemaphore& reached = held.reached;
    // Both spies are made while the read is held, so no signal of the new manager's read can slip
    // past them.
    QSignalSpy known(manager, &SessionManager::session_known);
    QSignalSpy logged_in(manager, &SessionManager::logged_in);
    // Without this wait the checks below might run before the read had begun and would say nothing
    // about the time during it.
    QVERIFY(reached.tryAcquire(1, 10000));
    QVERIFY(!manager->is_known());
    QVERIFY(!manager->is_logged_in());
    QVERIFY(!manager->current().valid);

    gate.release();
    // `wait` counts only signals raised after it starts. That holds here because the result
    // reaches the manager through the event loop, which does not run between the release and this
    // line.
    QVERIFY(known.wait(10000));
    QVERIFY(manager->is_known());
    QVERIFY(manager->is_logged_in());
    QCOMPARE(manager->current().token, QStringLiteral("tok-bg"));
    QCOMPARE(manager->current().name, QStringLiteral("Ann"));
    QCOMPARE(logged_in.size(), 0);  // nobody signed in: a sign-in dialog open meanwhile must not close
}

// The stored session and the new one differ in token and name, so the final checks tell which of
// the two won.
void TestSessionManager::signInDuringTheBackgroundReadIsNotUndoneByIt() {
    store_session(QStringLiteral("tok-old"), QDateTime::currentDateTimeUtc().addDays(1));
    HeldRead held;
    read_held(held);
    SessionManager* manager = held.manager.get();
    QSemaphore& gate = held.gate;
    QSemaphore& reached = held.reached;
    QSignalSpy known(manager, &SessionManager::session_known);
    QVERIFY(reached.tryAcquire(1, 10000));
    manager->save_session({QStringLiteral("tok-new"), 8, QStringLiteral("bo@example.com"), QStringLiteral("Bo"),
                           QDateTime::currentDateTimeUtc().addDays(2), true});
    // The new session counts at once, although the read is still held.
    QVERIFY(manager->is_logged_in());
    gate.release();
    // The read still ends with session_known after a sign-in, so code waiting for that signal is
    // not left hanging.
    QVERIFY(known.wait(10000));
    QCOMPARE(manager->current().token, QStringLiteral("tok-new"));
    QCOMPARE(manager->current().name, QStringLiteral("Bo"));
}

void TestSessionManager::signOutAndCheckAskedDuringTheBackgroundReadWaitForIt() {
    store_session(QStringLiteral("tok-wait"), QDateTime::currentDateTimeUtc().addDays(1));
    HeldRead held;
    read_held(held);
    SessionManager* manager = held.manager.get();
    QSemaphore& gate = held.gate;
    QSemaphore& reached = held.reached;
    QSignalSpy logged_out(manager, &SessionManager::logged_out);
    QVERIFY(reached.tryAcquire(1, 10000));
    // Both calls are made while the session is unknown. They must be kept and carried out in this
    // order, since a sign-out done first would leave no token to check.
    manager->refresh_async();
    bool done = false;
    manager->logout_async([&done] { done = true; });
    // Runs the event loop so that a request sent too early would have time to show up.
    QTest::qWait(100);
    // Nothing acted on a session not read yet: no request, the stored session untouched.
    QVERIFY(!done);
    QCOMPARE(logged_out.size(), 0);
    QCOMPARE(fx_->server().requests().size(), 0);
    QCOMPARE(fx_->token_store().load(), QStringLiteral("tok-wait"));

    gate.release();
    // Once read, the check goes out for the stored token, then the sign-out clears it and tells the service.
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    QCOMPARE(logged_out.size(), 1);
    QCOMPARE(fx_->token_store().load(), QString());
    QStringList paths;
    // The test asks only that both requests were made, not in which order they reached the server.
    // The joined paths serve as the failure message.
    for (const auto& request : fx_->server().requests()) paths << QString::fromLatin1(request.path);
    QVERIFY2(paths.contains(QStringLiteral("/api/auth/logout.php")), qPrintable(paths.join(u' ')));
    QVERIFY2(paths.contains(QStringLiteral("/api/auth/me.php")), qPrintable(paths.join(u' ')));
}

// A QCoreApplication is enough, as nothing here needs a window. The moc output is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestSessionManager)
#include "test_session_manager.moc"
