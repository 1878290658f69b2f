// The menu bar on a real X server: Ctrl+O typed through the X server's test extension (the key travels the
// same road as a user's), the file chooser answered through the prompts seam, and the opened page's known
// content checked on the grabbed screen. Without Xvfb the test reports a skip (exit code 77).
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "menu_rig.h"
#include "tests/main_window/window_rig.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_server.h"
#include "ui/statusbar/status_bar.h"
#include "ui/theme/theme.h"
#include "ui/viewer/viewer_widget.h"

// Xlib last: its macros (Status, None, Bool) would otherwise rewrite our own declarations.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// A black square on an otherwise white Letter page, in PDF points (y up).
const QRectF kSquare(100, 450, 200, 200);

QRgb pixel_at(const QImage& shot, const QPoint& global) {
    return shot.pixel(global) & 0xFFFFFF;
}

bool is_dark(QRgb rgb) {
    return qRed(rgb) < 0x40 && qGreen(rgb) < 0x40 && qBlue(rgb) < 0x40;
}

// Presses `key` with Control held, as the keyboard would, through the XTEST extension of the display Qt uses.
bool type_ctrl_key(KeySym key) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode letter = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, letter, True, CurrentTime);
    XTestFakeKeyEvent(display, letter, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
    return control != 0 && letter != 0;
}

}  // namespace

class TestMenuXvfb : public QObject {
    Q_OBJECT
private slots:
    void ctrlOOpensThePageOnScreen() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("square.pdf"));
        pelmar::test::PageSpec page;
        page.rects << pelmar::test::FilledRect{kSquare, Qt::black};
        QVERIFY(pelmar::test::make_pdf(pdf, {page}));
        pelmar::ui::theme::apply(qApp);

        pelmar::test::FakePrompts prompts;
        prompts.files << pdf;
        pelmar::test::WindowRig rig;
        auto& w = rig.window();
        w.setGeometry(0, 0, 1200, 900);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        QVERIFY(type_ctrl_key(XK_o));
        QTRY_COMPARE(w.status_bar()->page_text(), QStringLiteral("Page 1 / 1"));
        QCOMPARE(prompts.asked, QStringList{QStringLiteral("Open PDF File")});
        QCOMPARE(w.status_bar()->file_name_text(), QStringLiteral("square.pdf"));

        pelmar::ui::viewer::ViewerWidget* viewer = w.viewer();
        QVERIFY(viewer && viewer->has_document());
        QWidget* area = viewer->viewport();
        const QPoint inside = area->mapToGlobal(viewer->pdf_to_widget(kSquare.center()).toPoint());
        const QPoint paper = area->mapToGlobal(viewer->pdf_to_widget(QPointF(450, 150)).toPoint());
        QVERIFY(area->rect().contains(area->mapFromGlobal(inside)));
        QVERIFY(area->rect().contains(area->mapFromGlobal(paper)));

        // The page arrives from a background render: the square's middle turns dark, the paper beside it
        // white.
        QScreen* screen = QGuiApplication::primaryScreen();
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = screen->grabWindow(0).toImage(), is_dark(pixel_at(shot, inside))),
                                 10000);
        shot.save(QDir(pelmar::test::binary_dir()).filePath(QStringLiteral("menu_xvfb.png")));
        QCOMPARE(pixel_at(shot, paper), QRgb(0xFFFFFF));
    }
};

int main(int argc, char** argv) {
    return pelmar::test::run_on_private_x_server([&] {
        QApplication app(argc, argv);
        TestMenuXvfb test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_menu_xvfb.moc"
