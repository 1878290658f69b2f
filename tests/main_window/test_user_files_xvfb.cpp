// The user's own shortcuts file meeting the real window on a private X server. A hand-edited file with
// mistakes (a stray comma, values of the wrong type, one key given to two commands) is read entry by entry:
// the notice on screen says what was ignored, its valid keys work when typed through the X server's test
// extension, the keys it failed to change still work, and after the window closes the file is byte for byte
// what the user wrote. Without Xvfb the test reports a skip (exit code 77).
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "handlers/search_handler.h"
#include "tests/menu/menu_rig.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_server.h"
#include "ui/statusbar/status_bar.h"
#include "ui/theme/theme.h"
#include "ui/toolbar/search_toolbar.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

// Xlib last: its macros (Status, None, Bool) would otherwise rewrite our own declarations.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// Presses `key` with the `held` modifiers down, as the keyboard would, through the XTEST extension.
bool type_key(const QList<KeySym>& held, KeySym key) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    bool known = true;
    for (KeySym k : held) {
        const KeyCode code = XKeysymToKeycode(display, k);
        known = known && code != 0;
        XTestFakeKeyEvent(display, code, True, CurrentTime);
    }
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto k = held.crbegin(); k != held.crend(); ++k)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, *k), False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    return known && code != 0;
}

// Clicks the left button at a point of the screen through XTEST.
bool click_at(const QPoint& global) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

QMessageBox* shown_notice() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("SettingsNotice") && w->isVisible())
            return qobject_cast<QMessageBox*>(w);
    }
    return nullptr;
}

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestUserFilesXvfb : public QObject {
    Q_OBJECT
private slots:
    void badShortcutsFileKeepsItsValidKeys_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("said");  // part of what the notice says
        QTest::newRow("stray comma") << QByteArray(
                                            "{\n  \"310\": \"Ctrl+Alt+F\",\n  \"1330\": \"Ctrl+Alt+M\",\n}\n")
                                     << QStringLiteral("is not valid JSON");
        QTest::newRow("wrong types")
            << QByteArray(R"({"100": 5, "101": ["Ctrl+S"], "202": null, "209": true, "310": "Ctrl+Alt+F"})")
            << QStringLiteral("Open: 5 is not a key");
        QTest::newRow("key given twice") << QByteArray(R"({"100": "Ctrl+S", "310": "Ctrl+Alt+F"})")
                                         << QStringLiteral("Ctrl+S is given to both Save and Open");
    }
    void badShortcutsFileKeepsItsValidKeys() {
        QFETCH(QByteArray, content);
        QFETCH(QString, said);
        pelmar::test::TempXdg xdg;
        const QString shortcuts = pelmar::ui::MainWindow::shortcuts_path();
        QVERIFY(shortcuts.startsWith(xdg.config_home()));
        QVERIFY(QDir().mkpath(QFileInfo(shortcuts).path()));
        {
            QFile f(shortcuts);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("letter.pdf"));
        QVERIFY(pelmar::test::make_text_pdf(pdf, {QStringLiteral("Dear Judy, the quay's foggy tonight.")}));
        pelmar::ui::theme::apply(qApp);

        pelmar::test::FakePrompts prompts;
        prompts.files << pdf;
        {
            pelmar::SearchHandler search(&pelmar::test::WindowRig::default_bridge(), nullptr);
            pelmar::test::WindowRig rig([&search](pelmar::CommandRouter& router) {
                router.register_handler(QStringLiteral("search"), &search);
            });
            auto& w = rig.window();
            w.setGeometry(0, 0, 1200, 900);
            w.show();
            // Told once, on screen, in words naming the file and what was ignored.
            QMessageBox* notice = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((notice = shown_notice()) != nullptr, 30000);
            QVERIFY2(notice->text().contains(shortcuts), qPrintable(notice->text()));
            QVERIFY2(notice->text().contains(said), qPrintable(notice->text()));
            QVERIFY(QTest::qWaitForWindowExposed(notice));
            QPushButton* ok = qobject_cast<QPushButton*>(notice->button(QMessageBox::Ok));
            QVERIFY(ok);
            QVERIFY(click_at(ok->mapToGlobal(ok->rect().center())));
            QTRY_VERIFY(!shown_notice());

            w.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&w));
            // Open keeps its key whatever the file did to it.
            QVERIFY(type_key({XK_Control_L}, XK_o));
            QTRY_COMPARE(w.status_bar()->page_text(), QStringLiteral("Page 1 / 1"));
            QCOMPARE(prompts.asked, QStringList{QStringLiteral("Open PDF File")});
            // The file's valid entry works.
            QVERIFY(w.search_toolbar() && !w.search_toolbar()->isVisible());
            QVERIFY(type_key({XK_Control_L, XK_Alt_L}, XK_f));
            QTRY_VERIFY(w.search_toolbar()->isVisible());
            w.close();
        }
        QCOMPARE(bytes_of(shortcuts), content);
        QVERIFY(!QFile::exists(shortcuts + QStringLiteral(".bad")));
    }
};

int main(int argc, char** argv) {
    return pelmar::test::run_on_private_x_server([&] {
        QApplication app(argc, argv);
        TestUserFilesXvfb test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_user_files_xvfb.moc"
