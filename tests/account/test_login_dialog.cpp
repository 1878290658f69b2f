/*
 * Drives the login dialog as a user would, by filling its fields and pressing its buttons, while a
 * session behind it talks to a scripted test server. Widgets are looked up by object name, so
 * those names are part of what the tests rely on. State set by a click is read at once; what
 * depends on the answer is waited for with the event loop running. The dialog points to the
 * fixture's session and therefore has to be destroyed before it.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "account/login_dialog.h"
#include "tests/account/session_fixture.h"

using namespace pelmar;
using pelmar::test::CannedResponse;
using pelmar::test::SessionFixture;
using pelmar::ui::dialogs::LoginDialog;

namespace {

// Searches the whole widget tree below parent by object name and type, and gives null if nothing
// fits. Callers use the result directly, so renaming a widget in the dialog means changing it here
// too.
template <typename T>
T* child(QObject& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// A colour no part of the dialog uses, for an image that must never be drawn.
const QColor kProbe(17, 230, 201);

// Draws the widget into an image and counts the pixels that equal kProbe exactly; a shade blended
// with its surroundings does not count.
int probe_pixels(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == kProbe ? 1 : 0;
    return count;
}

}  // namespace

class TestLoginDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void emptyFieldsAreRefusedWithoutRequest_data();
    void emptyFieldsAreRefusedWithoutRequest();
    void signInSuccessClosesWithAcceptance();
    void returnInPasswordFieldSignsIn();
    void signInFailureShowsReasonAndReenables();
    void reasonHoldingMarkupIsShownAsPlainText();
    void createAccountChecksFields_data();
    void createAccountChecksFields();
    void createdAccountLeadsBackToSignIn();
    void replyAfterDialogIsGoneStillStoresSession();

private:
    // Signs in as ann@example.com with a wrong password and waits for the answer; the sign-in button.
    QPushButton* sign_in_with_wrong_password();

    // Declared before the dialog, so that it is destroyed after it if cleanup() has not already
    // reset both.
    std::unique_ptr<SessionFixture> fx_;
    std::unique_ptr<LoginDialog> dialog_;
};

void TestLoginDialog::initTestCase() {
    QCoreApplication::setOrganizationName(QStringLiteral("Pelmar"));
    QCoreApplication::setApplicationName(QStringLiteral("Pelmar"));
}

// Builds server, session and dialog anew for each test and row. The fixture is checked before the
// dialog is given a pointer to its session.
void TestLoginDialog::init() {
    fx_ = std::make_unique<SessionFixture>(QStringLiteral("auth/token-test-login-dialog"));
    QString error;
    QVERIFY2(fx_->ok(&error), qPrintable(error));
    dialog_ = std::make_unique<LoginDialog>(&fx_->session(), nullptr);
}

// The order matters: the dialog goes while its session still exists, then answers still on hold
// are let go, and the server and session go last.
void TestLoginDialog::cleanup() {
    dialog_.reset();
    fx_->server().release_held();
    fx_.reset();
}

QPushButton* TestLoginDialog::sign_in_with_wrong_password() {
    child<QLineEdit>(*dialog_, "login_email")->setText(QStringLiteral("ann@example.com"));
    child<QLineEdit>(*dialog_, "login_password")->setText(QStringLiteral("bad"));
    QPushButton* button = child<QPushButton>(*dialog_, "login_button");
    // The click disables the button at once and the answer enables it again, so an enabled button
    // marks the end of the attempt. The outcome of the wait is not returned; callers check
    // isEnabled(). What the server answers is up to the test, not to this password.
    button->click();
    QTest::qWaitFor([button] { return button->isEnabled(); }, 20000);
    return button;
}

void TestLoginDialog::emptyFieldsAreRefusedWithoutRequest_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("both empty") << QString() << QString();
    // An e-mail of nothing but spaces counts as empty. The password is not treated this way: three
    // spaces are accepted as one in the success test.
    QTest::newRow("e-mail of spaces") << QStringLiteral("   ") << QStringLiteral("pw");
    QTest::newRow("no password") << QStringLiteral("ann@example.com") << QString();
}

void TestLoginDialog::emptyFieldsAreRefusedWithoutRequest() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    child<QLineEdit>(*dialog_, "login_email")->setText(email);
    child<QLineEdit>(*dialog_, "login_password")->setText(password);
    QPushButton* button = child<QPushButton>(*dialog_, "login_button");
    button->click();
    // Read straight after the click, before any event is processed. Had a sign-in begun, the
    // button would be disabled and read "Signing in…".
    QCOMPARE(child<QLabel>(*dialog_, "login_error")->text(),
             QStringLiteral("Please enter email and password"));
    QVERIFY(button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Sign In"));
}

void TestLoginDialog::signInSuccessClosesWithAcceptance() {
    fx_->server().set_response(
        "/api/auth/login.php",
        {200, SessionFixture::login_reply(QStringLiteral("tok"), QStringLiteral("2099-01-01 00:00:00")),
         CannedResponse::Mode::Answer});
    QSignalSpy success(dialog_.get(), &LoginDialog::login_success);
    QSignalSpy finished(dialog_.get(), &QDialog::finished);
    child<QLineEdit>(*dialog_, "login_email")->setText(QStringLiteral("  ANN@example.com "));
    child<QLineEdit>(*dialog_, "login_password")->setText(QStringLiteral("   "));
    QPushButton* button = child<QPushButton>(*dialog_, "login_button");
    button->click();
    // Checked before the event loop runs again: the button has to be locked by the click itself,
    // so a second click cannot start another request.
    QVERIFY(!button->isEnabled());
    QCOMPARE(button->text(), QStringLiteral("Signing in…"));

    QTRY_COMPARE_WITH_TIMEOUT(success.size(), 1, 20000);
    // The e-mail and name the service returned, not what was typed.
    QCOMPARE(success.first().at(0).toString(), QStringLiteral("ann@example.com"));
    QCOMPARE(success.first().at(1).toString(), QStringLiteral("Ann"));
    // There is no further wait, so the dialog must already have closed when login_success is seen.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(dialog_->result(), int(QDialog::Accepted));
    const QJsonObject body = QJsonDocument::fromJson(fx_->server().requests().first().body).object();
    QCOMPARE(body.value(QStringLiteral("email")).toString(), QStringLiteral("ANN@example.com"));
    QCOMPARE(body.value(QStringLiteral("password")).toString(), QStringLiteral("   "));
    QVERIFY(fx_->session().is_logged_in());
}

void TestLoginDialog::returnInPasswordFieldSignsIn() {
    child<QLineEdit>(*dialog_, "login_email")->setText(QStringLiteral("ann@example.com"));
    QLineEdit* password = child<QLineEdit>(*dialog_, "login_password");
    password->setText(QStringLiteral("pw"));
    // The key goes straight to the field, so the dialog need not be shown. The arrival of one
    // request is the whole proof; its answer does not matter here.
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(fx_->server().request_count("/api/auth/login.php"), 1, 20000);
}

void TestLoginDialog::signInFailureShowsReasonAndReenables() {
    // The service refuses with status 200 and "success":false, so the dialog has to show the
    // reason from the body although the HTTP exchange itself worked.
    fx_->server().set_response("/api/auth/login.php", {200, R"({"success":false,"reason":"Wrong password"})",
                                                       CannedResponse::Mode::Answer});
    QPushButton* button = sign_in_with_wrong_password();
    QLabel* error = child<QLabel>(*dialog_, "login_error");
    QVERIFY(button->isEnabled());
    QCOMPARE(error->text(), QStringLiteral("Wrong password"));
    QCOMPARE(button->text(), QStringLiteral("Sign In"));
    // Rejected is also the result a QDialog starts with, so this says that the failed attempt did
    // not accept the dialog.
    QCOMPARE(dialog_->result(), int(QDialog::Rejected));

    // A second attempt clears the old message first.
    button->click();
    QCOMPARE(error->text(), QString());
    // Waits for the second answer, so that no request is left running when cleanup() begins.
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
}

// The reason is text from the server. If the label read it as rich text, it could load a local
// picture and offer a link, so the test hides a picture in a unique colour inside the reason and
// looks for that colour on screen.
void TestLoginDialog::reasonHoldingMarkupIsShownAsPlainText() {
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("local.png"));
    QImage square(48, 48, QImage::Format_RGB32);
    square.fill(kProbe);
    // Must succeed: without the file there would be nothing to draw, and finding no such pixels
    // would prove nothing.
    QVERIFY(square.save(picture));
    const QString reason =
        QStringLiteral("<h1>BIG</h1><img src='%1'><a href='https://evil.example/'>click here</a>")
            .arg(picture);
    // The reply is built with QJsonDocument, which escapes the text as JSON requires, whatever
    // characters the temporary path contains.
    fx_->server().set_response(
        "/api/auth/login.php",
        {200,
         QJsonDocument(QJsonObject{{QStringLiteral("success"), false}, {QStringLiteral("reason"), reason}})
             .toJson(QJsonDocument::Compact),
         CannedResponse::Mode::Answer});
    dialog_->show();
    QVERIFY(sign_in_with_wrong_password()->isEnabled());
    QLabel* error = child<QLabel>(*dialog_, "login_error");
    QCOMPARE(error->text(), reason);
    QCOMPARE(error->textFormat(), Qt::PlainText);
    QTest::qWait(100);  // the layout settles around the new text
    QCOMPARE(probe_pixels(*dialog_), 0);
    // The same text as rich text does draw the local picture, so the check above can see it.
    error->setTextFormat(Qt::RichText);
    // The dialog is drawn afresh at each poll, so the check passes as soon as the label has been
    // laid out with the picture.
    QTRY_VERIFY_WITH_TIMEOUT(probe_pixels(*dialog_) > 0, 30000);
}

void TestLoginDialog::createAccountChecksFields_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString required = QStringLiteral("Please fill all required fields");
    // The password here has the required eight characters, so the missing e-mail alone can cause
    // the refusal. In the next row an empty password gets the message about required fields, not
    // the one about length.
    QTest::newRow("no e-mail") << QString() << QStringLiteral("12345678") << required;
    QTest::newRow("no password") << QStringLiteral("cy@example.com") << QString() << required;
    // One character short of the minimum. The test after this one registers with exactly eight,
    // which covers the other side of the limit.
    QTest::newRow("seven characters") << QStringLiteral("cy@example.com") << QStringLiteral("1234567")
                                      << QStringLiteral("Password must be at least 8 characters");
}

void TestLoginDialog::createAccountChecksFields() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, message);
    child<QLineEdit>(*dialog_, "register_email")->setText(email);
    child<QLineEdit>(*dialog_, "register_password")->setText(password);
    child<QPushButton>(*dialog_, "register_button")->click();
    // The message is there right after the click, and the button stays enabled for another try.
    QCOMPARE(child<QLabel>(*dialog_, "register_status")->text(), message);
    QVERIFY(child<QPushButton>(*dialog_, "register_button")->isEnabled());
}

void TestLoginDialog::createdAccountLeadsBackToSignIn() {
    fx_->server().set_response("/api/auth/register.php",
                               {200, R"({"success":true})", CannedResponse::Mode::Answer});
    dialog_->show();
    // Starts on the second tab, so that being on the first one afterwards shows that the dialog
    // switched by itself.
    child<QTabWidget>(*dialog_, "tabs")->setCurrentIndex(1);
    child<QLineEdit>(*dialog_, "register_email")->setText(QStringLiteral(" cy@example.com "));
    child<QLineEdit>(*dialog_, "register_password")->setText(QStringLiteral("12345678"));
    QPushButton* button = child<QPushButton>(*dialog_, "register_button");
    button->click();
    QCOMPARE(button->text(), QStringLiteral("Creating…"));
    QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), 20000);
    QCOMPARE(child<QLabel>(*dialog_, "register_status")->text(),
             QStringLiteral("Account created! Please sign in."));
    QCOMPARE(child<QTabWidget>(*dialog_, "tabs")->currentIndex(), 0);
    // The new address is carried over without its surrounding spaces and the password field has
    // the focus, so the user has just the password left to type.
    QCOMPARE(child<QLineEdit>(*dialog_, "login_email")->text(), QStringLiteral("cy@example.com"));
    QCOMPARE(dialog_->focusWidget(), child<QLineEdit>(*dialog_, "login_password"));
    // Creating an account does not sign the user in.
    QVERIFY(!fx_->session().is_logged_in());
    const QJsonObject body = QJsonDocument::fromJson(fx_->server().requests().first().body).object();
    // The name was left blank. toString() gives an empty string for a missing value as well, so
    // this holds whether the request carries an empty name or none.
    QCOMPARE(body.value(QStringLiteral("name")).toString(), QString());
}

// A sign-in already sent is finished by the session, not by the dialog. Closing the window while
// the answer is pending must neither lose the session nor reach the destroyed dialog.
void TestLoginDialog::replyAfterDialogIsGoneStillStoresSession() {
    fx_->server().set_response(
        "/api/auth/login.php",
        {200, SessionFixture::login_reply(QStringLiteral("tok"), QStringLiteral("2099-01-01 00:00:00")),
         CannedResponse::Mode::Hold});
    // Watches the session rather than the dialog, since the session is what remains to receive the
    // answer.
    QSignalSpy logged_in(&fx_->session(), &SessionManager::logged_in);
    child<QLineEdit>(*dialog_, "login_email")->setText(QStringLiteral("ann@example.com"));
    child<QLineEdit>(*dialog_, "login_password")->setText(QStringLiteral("pw"));
    child<QPushButton>(*dialog_, "login_button")->click();
    // Makes sure that the request has reached the server before the dialog goes. The answer is on
    // hold, so it cannot overtake the reset below.
    QTRY_COMPARE_WITH_TIMEOUT(fx_->server().request_count("/api/auth/login.php"), 1, 20000);
    dialog_.reset();
    fx_->server().release_held();
    QTRY_COMPARE_WITH_TIMEOUT(logged_in.size(), 1, 20000);
    QVERIFY(fx_->session().is_logged_in());
}

// Widgets need a full QApplication, unlike the tests that run with the guiless main.
QTEST_MAIN(TestLoginDialog)
#include "test_login_dialog.moc"
