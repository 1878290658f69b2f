/*
 * Tests the update check and the banner that announces its result. The checker tests run a real
 * ApiClient against a local HTTPS server with canned replies and compare the callback's result
 * with the update_available signal. The banner tests need no network: they call `show_update`
 * directly, then read the message and click the buttons, which they find by object name. Links the
 * banner opens go to a recorder registered as URL handler for several schemes, so no browser
 * starts. Server and recorded links are reset before every test, while the handlers stay for the
 * whole run.
 */
#include <QDesktopServices>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "account/update_banner.h"
#include "account/update_checker.h"
#include "tests/account/https_test_server.h"

using namespace pelmar;
using pelmar::test::CannedResponse;
using pelmar::test::HttpsTestServer;
using pelmar::ui::panels::UpdateBanner;

namespace {

// Stands in for the desktop URL opener: records what the banner asks to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by its name through the meta-object system, so it must remain a slot called "open"
    // that takes one QUrl.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace

// The network tests come first and the banner tests after them. A `_data` slot supplies the rows
// for the slot of the same name.
class TestUpdateChecker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void checkSendsVersionAndPlatform();
    void availableUpdateIsAnnounced();
    void noUpdateIsOnlyCalledBack();
    void failedCheckCarriesError();
    void fileSizeIsRead_data();
    void fileSizeIsRead();

    void bannerStartsHidden();
    void versionIsShownAsText();
    void notesAreCutAndEscaped_data();
    void notesAreCutAndEscaped();
    void mandatoryUpdateHasNoCloseButton();
    void closeButtonDismisses();
    void downloadOpensOnlyHttpsLinks_data();
    void downloadOpensOnlyHttpsLinks();

private:
    // Runs a check and waits for its callback.
    UpdateChecker::CheckResult check(UpdateChecker& checker);

    // New for each test, so request counts start at zero and no canned reply carries over.
    std::unique_ptr<HttpsTestServer> server_;
    // Outlives the single tests because the URL handlers point to it; only its list is cleared in
    // between.
    UrlRecorder recorder_;
};

void TestUpdateChecker::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmar"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelmar"));
    // The checker reports this as the current version, so the expected values in the tests must
    // change along with it.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.8.1"));
    // Schemes the banner must refuse are routed here too. A wrongly opened link is then recorded
    // and fails the test instead of starting a program.
    for (const char* scheme : {"https", "http", "javascript", "file", "ftp"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder_, "open");
}

void TestUpdateChecker::cleanupTestCase() {
    // Handlers apply to the whole process, so the same list of schemes is taken back at the end.
    for (const char* scheme : {"https", "http", "javascript", "file", "ftp"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestUpdateChecker::init() {
    server_ = std::make_unique<HttpsTestServer>();
    QString error;
    QVERIFY2(server_->start(&error), qPrintable(error));
    recorder_.opened.clear();
}

// The result is shared with the callback, which may still run after the wait has given up. QVERIFY
// cannot be used in a function that returns a value, so a time-out gives a warning and a default
// result, and the caller's checks have to notice it.
UpdateChecker::CheckResult TestUpdateChecker::check(UpdateChecker& checker) {
    auto result = std::make_shared<std::optional<UpdateChecker::CheckResult>>();
    checker.check_async([result](const UpdateChecker::CheckResult& r) { *result = r; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 20000))
        qWarning("update check never called back");
    return result->value_or(UpdateChecker::CheckResult{});
}

void TestUpdateChecker::checkSendsVersionAndPlatform() {
    // Declared before the checker, which takes its address, so that it is destroyed after it.
    ApiClient client(server_->client_options());
    UpdateChecker checker(&client);
    check(checker);
    QCOMPARE(server_->requests().size(), 1);
    const auto request = server_->requests().first();
    QCOMPARE(request.path, QByteArray("/api/update/check.php"));
    // Compared byte for byte: Qt writes object members sorted by key, so "platform" stands before
    // "version". The expected platform ties this test to a 64-bit x86 Linux build.
    QCOMPARE(request.body, QByteArray(R"({"platform":"linux-x64","version":"0.8.1"})"));
    // The signature is recomputed with the server's test key, so the request must be signed with
    // the key from `client_options`.
    QVERIFY(HttpsTestServer::signature_valid(request, HttpsTestServer::test_key()));
    QCOMPARE(UpdateChecker::current_version(), QStringLiteral("0.8.1"));
}

void TestUpdateChecker::availableUpdateIsAnnounced() {
    // Each field has its own value, so two members swapped while reading would show. The adjacent
    // raw strings join into one JSON object.
    server_->set_response("/api/update/check.php",
                          {200,
                           R"({"update_available":true,"mandatory":true,"latest_version":"0.9.0",)"
                           R"("min_supported":"0.7.0","download_url":"https://dl.example/p.tar",)"
                           R"("release_notes":"Faster","file_size":1234,"checksum_sha256":"ab",)"
                           R"("release_date":"2026-12-01"})",
                           CannedResponse::Mode::Answer});
    ApiClient client(server_->client_options());
    UpdateChecker checker(&client);
    QSignalSpy available(&checker, &UpdateChecker::update_available);
    const UpdateChecker::CheckResult r = check(checker);
    QCOMPARE(available.size(), 1);
    QVERIFY(r.update_available);
    QVERIFY(r.mandatory);
    QCOMPARE(r.latest_version, QStringLiteral("0.9.0"));
    // Not part of the reply: the checker fills it in from the running application.
    QCOMPARE(r.current_version, QStringLiteral("0.8.1"));
    QCOMPARE(r.min_supported, QStringLiteral("0.7.0"));
    QCOMPARE(r.download_url, QStringLiteral("https://dl.example/p.tar"));
    QCOMPARE(r.release_notes, QStringLiteral("Faster"));
    QCOMPARE(r.file_size, 1234);
    QCOMPARE(r.checksum_sha256, QStringLiteral("ab"));
    QCOMPARE(r.release_date, QStringLiteral("2026-12-01"));
    QCOMPARE(r.error, QString());
    // The signal carries the result as well, so a listener needs no callback.
    QCOMPARE(available.first().at(0).value<UpdateChecker::CheckResult>().latest_version,
             QStringLiteral("0.9.0"));
}

void TestUpdateChecker::noUpdateIsOnlyCalledBack() {
    // The reply leaves out "update_available", which must count as no update. The latest version
    // is still read, and the absence of an update is not an error.
    server_->set_response("/api/update/check.php",
                          {200, R"({"latest_version":"0.8.1"})", CannedResponse::Mode::Answer});
    ApiClient client(server_->client_options());
    UpdateChecker checker(&client);
    QSignalSpy available(&checker, &UpdateChecker::update_available);
    const UpdateChecker::CheckResult r = check(checker);
    QCOMPARE(available.size(), 0);
    QVERIFY(!r.update_available);
    QCOMPARE(r.latest_version, QStringLiteral("0.8.1"));
    QCOMPARE(r.error, QString());
}

void TestUpdateChecker::failedCheckCarriesError() {
    // The body claims an update on purpose. With status 500 none of it may reach the result, which
    // carries just the error and the current version.
    server_->set_response("/api/update/check.php", {500, R"({"update_available":true,"latest_version":"9"})",
                                                    CannedResponse::Mode::Answer});
    ApiClient client(server_->client_options());
    UpdateChecker checker(&client);
    QSignalSpy available(&checker, &UpdateChecker::update_available);
    const UpdateChecker::CheckResult r = check(checker);
    QVERIFY(!r.error.isEmpty());
    QCOMPARE(r.current_version, QStringLiteral("0.8.1"));
    QVERIFY(!r.update_available);
    QCOMPARE(r.latest_version, QString());
    QCOMPARE(available.size(), 0);
}

// 5000000000 does not fit in 32 bits: cut to that width it would become 705032704. The size may
// come as a number or as text of digits; anything else gives 0.
void TestUpdateChecker::fileSizeIsRead_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<qint64>("size");
    QTest::newRow("number") << QStringLiteral("5000000000") << qint64(5000000000);
    QTest::newRow("text of digits") << QStringLiteral("\"5000000000\"") << qint64(5000000000);
    QTest::newRow("text, not a number") << QStringLiteral("\"big\"") << qint64(0);
    QTest::newRow("boolean") << QStringLiteral("true") << qint64(0);
}

void TestUpdateChecker::fileSizeIsRead() {
    QFETCH(QString, json);
    QFETCH(qint64, size);
    // The row's text is inserted as raw JSON, so its quotes decide the type:
    // {"file_size":"5000000000"} holds a string.
    const QJsonObject reply =
        QJsonDocument::fromJson(QStringLiteral("{\"file_size\":%1}").arg(json).toUtf8()).object();
    // Text that fails to parse would give an empty object, and the rows expecting 0 would then
    // pass without testing anything.
    QVERIFY(reply.contains(QStringLiteral("file_size")));
    UpdateChecker::CheckResult r;
    UpdateChecker::fill_from_reply(reply, r);
    QCOMPARE(r.file_size, size);
}

// The height is set before anything is shown, so a layout can rely on it from the start.
void TestUpdateChecker::bannerStartsHidden() {
    UpdateBanner banner;
    QVERIFY(banner.isHidden());
    QCOMPARE(banner.height(), 48);
    QCOMPARE(banner.objectName(), QStringLiteral("UpdateBanner"));
}

void TestUpdateChecker::versionIsShownAsText() {
    UpdateBanner banner;
    // The message is rich text, so a version from the service must be escaped: the link has to
    // appear as characters, and the final & becomes &amp;. The bold tags around it are the
    // banner's own.
    banner.show_update(QStringLiteral("<a href='http://evil'>1.0</a>&"), QString(), QString(), false);
    QVERIFY(banner.isVisible());
    QCOMPARE(banner.message(),
             QStringLiteral("New version <b>&lt;a href='http://evil'&gt;1.0&lt;/a&gt;&amp;</b> available"));
}

// The limit is 100 characters: 100 are shown whole, while 101 become the first 100 and "...". The
// separator belongs to the notes, so without notes it is left out as well.
void TestUpdateChecker::notesAreCutAndEscaped_data() {
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("exactly 100") << QString(100, QLatin1Char('n'))
                                 << QStringLiteral(" · ") + QString(100, 'n');
    QTest::newRow("101") << QString(101, QLatin1Char('n'))
                         << QStringLiteral(" · ") + QString(100, 'n') + "...";
    QTest::newRow("markup") << QStringLiteral("a < b & c") << QStringLiteral(" · a &lt; b &amp; c");
}

void TestUpdateChecker::notesAreCutAndEscaped() {
    QFETCH(QString, notes);
    QFETCH(QString, shown);
    UpdateBanner banner;
    banner.show_update(QStringLiteral("0.9.0"), notes, QString(), false);
    QCOMPARE(banner.message(), QStringLiteral("New version <b>0.9.0</b> available") + shown);
    // An optional update can be dismissed. `isHidden` asks about the button's own state, not
    // whether its window is on screen.
    QVERIFY(!banner.findChild<QPushButton*>(QStringLiteral("close"))->isHidden());
}

void TestUpdateChecker::mandatoryUpdateHasNoCloseButton() {
    UpdateBanner banner;
    // Notes are passed but do not appear in the expected message: the required-update text takes
    // their place.
    banner.show_update(QStringLiteral("0.9.0"), QStringLiteral("notes"), QString(), true);
    QCOMPARE(banner.message(),
             QStringLiteral("\u26A0\uFE0F New version <b>0.9.0</b> available — <b>Required update</b>"));
    QVERIFY(banner.findChild<QPushButton*>(QStringLiteral("close"))->isHidden());
    // A later optional update brings the close button back.
    banner.show_update(QStringLiteral("0.9.1"), QString(), QString(), false);
    QVERIFY(!banner.findChild<QPushButton*>(QStringLiteral("close"))->isHidden());
}

void TestUpdateChecker::closeButtonDismisses() {
    UpdateBanner banner;
    // Hiding the banner is not enough; its owner learns of the dismissal through this signal,
    // raised once per click.
    QSignalSpy dismissed(&banner, &UpdateBanner::dismissed);
    banner.show_update(QStringLiteral("0.9.0"), QString(), QString(), false);
    banner.findChild<QPushButton*>(QStringLiteral("close"))->click();
    QVERIFY(banner.isHidden());
    QCOMPARE(dismissed.size(), 1);
}

// QUrl turns the scheme into lower case, so "HTTPS" is accepted like "https". Every other scheme
// is refused, and so are an empty link and a relative one, which have no scheme.
void TestUpdateChecker::downloadOpensOnlyHttpsLinks_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << QStringLiteral("https://dl.example/p.tar") << true;
    QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://dl.example/p.tar") << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("http") << QStringLiteral("http://dl.example/p.tar") << false;
    QTest::newRow("javascript") << QStringLiteral("javascript:alert(1)") << false;
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
    QTest::newRow("relative") << QStringLiteral("p.tar") << false;
}

void TestUpdateChecker::downloadOpensOnlyHttpsLinks() {
    QFETCH(QString, url);
    QFETCH(bool, opened);
    UpdateBanner banner;
    banner.show_update(QStringLiteral("0.9.0"), QString(), url, false);
    banner.findChild<QPushButton*>(QStringLiteral("download"))->click();
    // The handler runs within the click, so the list can be checked without waiting. It starts
    // empty for each row because `init` clears it.
    QCOMPARE(recorder_.opened.size(), opened ? 1 : 0);
    if (opened) QCOMPARE(recorder_.opened.first(), QUrl(url, QUrl::TolerantMode));
    // Clicking download does not dismiss the banner, whether the link was opened or refused.
    QVERIFY(banner.isVisible());
}

// The banner is a widget, so this needs the full application object, unlike a test that only uses
// the network.
QTEST_MAIN(TestUpdateChecker)
#include "test_update_checker.moc"
