#include <QMetaMethod>
#include <QRegularExpression>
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
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            spies_.push_back(
                {QString::fromLatin1(method.name()), std::make_unique<QSignalSpy>(object, method)});
        }
    }
    int total() const {
        int n = 0;
        for (const auto& [name, spy] : spies_) n += spy->size();
        return n;
    }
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

    void refusesWorkBeforeSignIn_data();
    void refusesWorkBeforeSignIn();
    void signInWithEmptyPayloadUsesCustomProvider();
    void signInTakesProviderAndEmail();
    void uploadNeedsLocalPath();
    void uploadReportsItselfFinished();
    void downloadReportsItselfFinished();
    void syncStampsLastSyncEvenWhenPaused();
    void shareLinkComesFromClock();
    void signOutResetsAccountButNotPause();
    void otherCommandsSucceedSilently_data();
    void otherCommandsSucceedSilently();
    void routerDeliversCloudCommands();

private:
    std::unique_ptr<CloudHandler> handler_;
};

void TestCloudHandler::init() {
    handler_ = std::make_unique<CloudHandler>(nullptr, nullptr);
}

void TestCloudHandler::refusesWorkBeforeSignIn_data() {
    QTest::addColumn<CommandId>("id");
    QTest::newRow("sync") << cmd::CLOUD_SYNC;
    QTest::newRow("sync now") << cmd::CLOUD_SYNC_NOW;
    QTest::newRow("upload") << cmd::CLOUD_UPLOAD;
    QTest::newRow("download") << cmd::CLOUD_DOWNLOAD;
    QTest::newRow("share link") << cmd::CLOUD_SHARE_LINK;
}

void TestCloudHandler::refusesWorkBeforeSignIn() {
    QFETCH(CommandId, id);
    SignalLog log(handler_.get());
    const HandlerResult r =
        handler_->on_signal(command(id, {{QStringLiteral("local_path"), QStringLiteral("/a.pdf")}}));
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("Not logged in"));
    QVERIFY(r.data.isEmpty());
    QCOMPARE(log.total(), 1);
    QCOMPARE(log["cloud_error"].first().at(0).toString(), QStringLiteral("Not logged in"));
}

void TestCloudHandler::signInWithEmptyPayloadUsesCustomProvider() {
    SignalLog log(handler_.get());
    QVERIFY(handler_->on_signal(command(cmd::CLOUD_LOGIN)).ok);
    QVERIFY(handler_->is_logged_in());
    QCOMPARE(handler_->account().provider, QStringLiteral("custom"));
    QCOMPARE(handler_->account().email, QString());
    QCOMPARE(handler_->account().display_name, QString());
    QCOMPARE(log["logged_in"].size(), 1);
    QCOMPARE(log["account_changed"].size(), 1);
}

void TestCloudHandler::signInTakesProviderAndEmail() {
    handler_->on_signal(command(cmd::CLOUD_LOGIN, {{QStringLiteral("provider"), QStringLiteral("drive")},
                                                   {QStringLiteral("email"), QStringLiteral("a@b.c")}}));
    QCOMPARE(handler_->account().provider, QStringLiteral("drive"));
    QCOMPARE(handler_->account().email, QStringLiteral("a@b.c"));
    QCOMPARE(handler_->account().display_name, QStringLiteral("a@b.c"));
    QVERIFY(!handler_->has_document());
}

void TestCloudHandler::uploadNeedsLocalPath() {
    handler_->on_signal(command(cmd::CLOUD_LOGIN));
    SignalLog log(handler_.get());
    const HandlerResult r = handler_->on_signal(command(cmd::CLOUD_UPLOAD));
    QVERIFY(!r.ok);
    QCOMPARE(r.error, QStringLiteral("No local path"));
    QCOMPARE(log.total(), 1);
    QCOMPARE(log["cloud_error"].first().at(0).toString(), QStringLiteral("No local path"));
}

void TestCloudHandler::uploadReportsItselfFinished() {
    handler_->on_signal(command(cmd::CLOUD_LOGIN));
    QStringList order;
    connect(handler_.get(), &CloudHandler::upload_started, this,
            [&](const QString& p) { order << "started " + p; });
    connect(handler_.get(), &CloudHandler::upload_progress, this,
            [&](int percent) { order << "progress " + QString::number(percent); });
    connect(handler_.get(), &CloudHandler::upload_finished, this,
            [&](const QString& u) { order << "finished " + u; });
    const HandlerResult r =
        handler_->on_signal(command(cmd::CLOUD_UPLOAD, {{QStringLiteral("local_path"), "/a.pdf"},
                                                        {QStringLiteral("remote_path"), "docs/a.pdf"}}));
    QVERIFY(r.ok);
    QCOMPARE(order, (QStringList{"started /a.pdf", "progress 0", "progress 100", "finished docs/a.pdf"}));
    QCOMPARE(r.data, (QVariantMap{{"local_path", "/a.pdf"}, {"remote_path", "docs/a.pdf"}}));
}

void TestCloudHandler::downloadReportsItselfFinished() {
    handler_->on_signal(command(cmd::CLOUD_LOGIN));
    QStringList order;
    connect(handler_.get(), &CloudHandler::download_started, this,
            [&](const QString& u) { order << "started " + u; });
    connect(handler_.get(), &CloudHandler::download_progress, this,
            [&](int percent) { order << "progress " + QString::number(percent); });
    connect(handler_.get(), &CloudHandler::download_finished, this,
            [&](const QString& p) { order << "finished " + p; });
    const HandlerResult r = handler_->on_signal(command(cmd::CLOUD_DOWNLOAD));
    QVERIFY(r.ok);
    QCOMPARE(order, (QStringList{"started ", "progress 0", "progress 100", "finished "}));
    QCOMPARE(r.data, (QVariantMap{{"url", QString()}, {"local_path", QString()}}));
}

void TestCloudHandler::syncStampsLastSyncEvenWhenPaused() {
    handler_->on_signal(command(cmd::CLOUD_LOGIN));
    SignalLog log(handler_.get());
    QVERIFY(handler_->on_signal(command(cmd::CLOUD_SYNC_PAUSE)).ok);
    QVERIFY(handler_->is_sync_paused());
    QCOMPARE(log["sync_paused"].size(), 1);
    const QDateTime before = QDateTime::currentDateTime();
    QVERIFY(handler_->on_signal(command(cmd::CLOUD_SYNC)).ok);
    QCOMPARE(log["sync_started"].size(), 1);
    QCOMPARE(log["sync_finished"].first().at(0).toInt(), 0);
    QCOMPARE(log["account_changed"].size(), 1);
    QVERIFY(handler_->account().last_sync >= before.addSecs(-1));
    QVERIFY(handler_->on_signal(command(cmd::CLOUD_SYNC_RESUME)).ok);
    QVERIFY(!handler_->is_sync_paused());
    QCOMPARE(log["sync_resumed"].size(), 1);
}

void TestCloudHandler::shareLinkComesFromClock() {
    handler_->on_signal(command(cmd::CLOUD_LOGIN));
    QSignalSpy created(handler_.get(), &CloudHandler::share_link_created);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const HandlerResult r = handler_->on_signal(command(cmd::CLOUD_SHARE_LINK));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(r.ok);
    const QString link = r.data.value(QStringLiteral("url")).toString();
    const auto match = QRegularExpression(QStringLiteral("^https://[^/]+/share/([0-9]+)$")).match(link);
    QVERIFY2(match.hasMatch(), qPrintable(link));
    QVERIFY(match.captured(1).toLongLong() >= before && match.captured(1).toLongLong() <= after);
    QCOMPARE(created.first().at(0).toString(), link);
}

void TestCloudHandler::signOutResetsAccountButNotPause() {
    handler_->on_signal(command(cmd::CLOUD_LOGIN, {{QStringLiteral("email"), QStringLiteral("a@b.c")}}));
    handler_->on_signal(command(cmd::CLOUD_SYNC));
    handler_->on_signal(command(cmd::CLOUD_SYNC_PAUSE));
    QSignalSpy changed(handler_.get(), &CloudHandler::account_changed);
    QSignalSpy logged_out(handler_.get(), &CloudHandler::logged_out);
    QVERIFY(handler_->on_signal(command(cmd::CLOUD_LOGOUT)).ok);
    QCOMPARE(logged_out.size(), 1);
    QCOMPARE(changed.size(), 1);
    const CloudAccount account = changed.first().at(0).value<CloudAccount>();
    QVERIFY(!account.logged_in);
    QCOMPARE(account.email, QString());
    QVERIFY(!account.last_sync.isValid());
    QVERIFY(handler_->is_sync_paused());
    // Signing out while signed out still announces it.
    QVERIFY(handler_->on_signal(command(cmd::CLOUD_LOGOUT)).ok);
    QCOMPARE(logged_out.size(), 2);
}

void TestCloudHandler::otherCommandsSucceedSilently_data() {
    QTest::addColumn<CommandId>("id");
    for (CommandId id : {1306u, 1310u, 1313u, 1315u, 1316u, 1317u, 1318u, 1326u, 1327u, 4242u})
        QTest::newRow(qPrintable(QString::number(id))) << id;
}

void TestCloudHandler::otherCommandsSucceedSilently() {
    QFETCH(CommandId, id);
    SignalLog log(handler_.get());
    const HandlerResult r =
        handler_->on_signal(command(id, {{QStringLiteral("query"), QStringLiteral("q")}}));
    QVERIFY(r.ok);
    QCOMPARE(r.error, QString());
    QVERIFY(r.data.isEmpty());
    QCOMPARE(log.total(), 0);
}

void TestCloudHandler::routerDeliversCloudCommands() {
    CommandRouter router;
    router.register_handler(QStringLiteral("cloud"), handler_.get());
    router.load_contracts(all_contracts());
    QSignalSpy permissions(handler_.get(), &CloudHandler::permissions_updated);
    router.issue_async(cmd::CLOUD_LOGIN, 0, QStringLiteral("Menu"), {{QStringLiteral("email"), "r@b.c"}});
    router.issue_async(cmd::CLOUD_PERMISSIONS, 0, QStringLiteral("Menu"), {});
    QVERIFY(handler_->is_logged_in());
    QCOMPARE(handler_->account().email, QStringLiteral("r@b.c"));
    QCOMPARE(permissions.size(), 1);
    QCOMPARE(handler_->name(), QStringLiteral("CloudHandler"));
}

QTEST_GUILESS_MAIN(TestCloudHandler)
#include "test_cloud_handler.moc"
