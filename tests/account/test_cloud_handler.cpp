/*
 * Checks that a CloudHandler built without its two constructor objects refuses the commands that
 * need the service, and says so truthfully. Commands go straight to on_signal(), and in the last
 * test through a CommandRouter loaded with the real command table. The returned HandlerResult is
 * then compared with the signals the handler emitted, so the two ways of reporting cannot drift
 * apart. The account query is the exception that succeeds; signing out is refused for a reason of
 * its own.
 */
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "account/cloud_command_ids.h"
#include "account/cloud_handler.h"
#include "bus/command_router.h"
#include "bus/command_table.h"

using namespace pelmar;

namespace {

// Builds the message that a menu action would send. The payload may be left out for commands that
// need no data.
Signal command(CommandId id, const QVariantMap& payload = {}) {
    Signal s;
    s.id = id;
    s.source = QStringLiteral("Menu");
    s.payload = payload;
    return s;
}

// Records every signal of the handler, by name, in emission order.
class SignalLog {
public:
    explicit SignalLog(QObject* object) {
        const QMetaObject* meta = object->metaObject();
        // Starts at methodOffset(), so just the methods declared by the object's own class are
        // looked at; inherited signals such as destroyed() would distort the total. Slots and
        // invokable methods are skipped.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            // A QSignalSpy can be neither copied nor moved, so the vector holds pointers. Signals
            // are found through the meta-object, so one added to the handler later is counted
            // without a change here.
            spies_.push_back(
                {QString::fromLatin1(method.name()), std::make_unique<QSignalSpy>(object, method)});
        }
    }
    int total() const {
        int n = 0;
        for (const auto& [name, spy] : spies_) n += spy->size();
        return n;
    }
    // An unknown name ends the program through qFatal(), so a mistyped name cannot pass as a
    // signal that was not emitted. Overloads share a name; the first one declared is returned.
    QSignalSpy& operator[](const char* name) {
        for (auto& [n, spy] : spies_)
            if (n == QLatin1String(name)) return *spy;
        qFatal("no signal %s", name);
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies_;
};

}  // namespace

class TestCloudHandler : public QObject {
    Q_OBJECT
private slots:
    void init();

    void commandsThatNeedTheServiceRefuse_data();
    void commandsThatNeedTheServiceRefuse();
    void accountAnswersSignedOut();
    void signOutWithoutSessionRefuses();
    void routerAnswersCloudCommandsWithTheRefusal();

private:
    std::unique_ptr<CloudHandler> handler_;
};

// A new handler for each test and row, so that no state set by one command can affect the next.
void TestCloudHandler::init() {
    handler_ = std::make_unique<CloudHandler>(nullptr, nullptr);
}

// Every command the table sends to "cloud" (read from the table, so a new one is covered), and an id without
// a case, except the account query and sign-out, with a payload that would let it do its work.
void TestCloudHandler::commandsThatNeedTheServiceRefuse_data() {
    QTest::addColumn<CommandId>("id");
    int rows = 0;
    for (const SignalContract& contract : all_contracts()) {
        if (!contract.to.contains(QStringLiteral("cloud"))) continue;
        if (contract.id == cmd::CLOUD_ACCOUNT || contract.id == cmd::CLOUD_LOGOUT) continue;
        QTest::newRow(qPrintable(contract.name)) << contract.id;
        ++rows;
    }
    // Guards against an empty loop: if no contract named "cloud" as its target, the test would
    // otherwise have almost nothing to check and still pass.
    QVERIFY(rows > 0);
    QTest::newRow("id without a case") << CommandId(1306);
}

// Nothing is reported as started, in progress or finished, the answer is a refusal that says why, and the
// account stays as it was: a command that moved no data never answers success.
void TestCloudHandler::commandsThatNeedTheServiceRefuse() {
    QFETCH(CommandId, id);
    // Created before the command is sent, so emissions made during on_signal() are recorded.
    SignalLog log(handler_.get());
    const QVariantMap payload{{QStringLiteral("local_path"), QStringLiteral("/tmp/a.pdf")},
                              {QStringLiteral("remote_path"), QStringLiteral("docs/a.pdf")},
                              {QStringLiteral("url"), QStringLiteral("https://example.org/a.pdf")},
                              {QStringLiteral("email"), QStringLiteral("a@b.c")},
                              {QStringLiteral("password"), QStringLiteral("secret")},
                              {QStringLiteral("query"), QStringLiteral("report")}};
    const HandlerResult r = handler_->on_signal(command(id, payload));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.startsWith(QStringLiteral("Not available")), qPrintable(r.error));
    QVERIFY(r.data.isEmpty());
    // One signal in total, and the next line shows that it is cloud_error with the same text as
    // the result. Together they rule out a start, progress or finish signal without naming any of
    // those.
    QCOMPARE(log.total(), 1);
    QCOMPARE(log["cloud_error"].first().at(0).toString(), r.error);
    // A command carrying an e-mail and a password must not leave a session or an address behind
    // either. An invalid last_sync means that no sync time was recorded.
    QVERIFY(!handler_->is_logged_in());
    QCOMPARE(handler_->account().email, QString());
    QVERIFY(!handler_->account().last_sync.isValid());
}

// Being signed out is a valid answer to the account query, not an error: the result is ok,
// logged_in is false and no signal is emitted.
void TestCloudHandler::accountAnswersSignedOut() {
    SignalLog log(handler_.get());
    const HandlerResult r = handler_->on_signal(command(cmd::CLOUD_ACCOUNT));
    QVERIFY(r.ok);
    QCOMPARE(r.data.value(QStringLiteral("logged_in")), QVariant(false));
    QCOMPARE(log.total(), 0);
    QVERIFY(!handler_->has_document());
}

void TestCloudHandler::signOutWithoutSessionRefuses() {
    SignalLog log(handler_.get());
    const HandlerResult r = handler_->on_signal(command(cmd::CLOUD_LOGOUT));
    QVERIFY(!r.ok);
    // This is not the "Not available" text of the other commands, since there is simply no session
    // to end.
    QCOMPARE(r.error, QStringLiteral("Not logged in"));
    QCOMPARE(log["cloud_error"].size(), 1);
}

void TestCloudHandler::routerAnswersCloudCommandsWithTheRefusal() {
    CommandRouter router;
    // The router finds a handler by the name it was registered under, which has to be the "cloud"
    // that the contracts use as target. The handler's own name(), checked at the end, is a
    // different string.
    router.register_handler(QStringLiteral("cloud"), handler_.get());
    router.load_contracts(all_contracts());
    QSignalSpy errors(handler_.get(), &CloudHandler::cloud_error);
    const HandlerResult r = router.issue(cmd::CLOUD_UPLOAD, 0, QStringLiteral("Menu"),
                                         {{QStringLiteral("local_path"), QStringLiteral("/tmp/a.pdf")}});
    QVERIFY(!r.ok);
    // The handler's refusal has to come back from issue() unchanged, and cloud_error must be
    // emitted once, not a second time on account of the router.
    QCOMPARE(r.error, QString::fromUtf8(CloudHandler::kUnavailable));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(handler_->name(), QStringLiteral("CloudHandler"));
}

// Handler and router need no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestCloudHandler)
#include "test_cloud_handler.moc"
