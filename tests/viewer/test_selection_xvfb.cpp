// Text selection on a real X server: the book (made with LaTeX, whose word spaces have no glyph box) is
// opened in the program's window, a line of page 27 is dragged over with the mouse through the X server's
// test extension, the selection is copied, and the clipboard is read back by xclip, a program that is not
// ours. Where the line lies comes from poppler (`pdftotext -bbox-layout`), and what it says from `pdftotext
// -layout`. Without Xvfb the test reports a skip (exit code 77).
#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTest>

#include "tests/main_window/window_rig.h"
#include "tests/support/xvfb_server.h"
#include "ui/statusbar/status_bar.h"
#include "ui/theme/theme.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"

// Xlib last: its macros (Status, None, Bool) would otherwise rewrite our own declarations.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

const QString kBook = QStringLiteral("/usr/share/doc/c++-annotations/cplusplus.pdf");
constexpr int kPage = 27;  // 1-based, as pdftotext counts
const QString kWord = QStringLiteral("forewarned");

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString collapsed(const QString& text) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return QString(text).replace(space, QStringLiteral(" ")).trimmed();
}

// The box of the printed line holding `word`, in PDF points (y up), as poppler lays the page out.
QRectF poppler_line_box(const QString& word) {
    const QString xml = run(QStringLiteral("pdftotext"), {"-bbox-layout", "-f", QString::number(kPage), "-l",
                                                          QString::number(kPage), kBook, "-"});
    const QRegularExpression page(QStringLiteral("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\""));
    const QRegularExpression line(
        QStringLiteral(
            "<line xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">(.*?)</line>"),
        QRegularExpression::DotMatchesEverythingOption);
    const double height = page.match(xml).captured(2).toDouble();
    for (auto it = line.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(5).contains(QLatin1Char('>') + word + QLatin1Char('<'))) continue;
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        return QRectF(x0, height - y1, x1 - x0, y1 - y0);
    }
    return {};
}

// A left-button drag from `from` to `to` in small steps, as a hand moves the mouse.
void drag(Display* display, const QPoint& from, const QPoint& to) {
    XTestFakeMotionEvent(display, -1, from.x(), from.y(), CurrentTime);
    XFlush(display);
    QTest::qWait(50);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XFlush(display);
    QTest::qWait(50);
    const int steps = std::max(1, (to.x() - from.x()) / 6);
    for (int i = 1; i <= steps; ++i) {
        const QPoint p = from + (to - from) * i / steps;
        XTestFakeMotionEvent(display, -1, p.x(), p.y(), CurrentTime);
        XFlush(display);
        QTest::qWait(10);
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XFlush(display);
    QTest::qWait(100);
}

}  // namespace

class TestSelectionXvfb : public QObject {
    Q_OBJECT
private slots:
    void draggingALineOfTheBookCopiesItWithItsSpaces() {
        if (!QFile::exists(kBook)) QSKIP("the book from c++-annotations-pdf is not installed");
        QString expected;
        const QString layout = run(QStringLiteral("pdftotext"), {"-layout", "-f", QString::number(kPage),
                                                                 "-l", QString::number(kPage), kBook, "-"});
        for (const QString& l : layout.split(QLatin1Char('\n'))) {
            if (l.contains(kWord)) expected = collapsed(l);
        }
        QVERIFY(expected.startsWith(QStringLiteral("The reader should be forewarned")));
        const QRectF line = poppler_line_box(kWord);
        QVERIFY(!line.isEmpty());

        pelmar::ui::theme::apply(qApp);
        pelmar::test::WindowRig rig;
        auto& w = rig.window();
        w.setGeometry(0, 0, 1200, 900);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        rig.open_from_cli(kBook);
        QTRY_VERIFY_WITH_TIMEOUT(w.viewer() && w.viewer()->has_document(), 20000);
        pelmar::ui::viewer::ViewerWidget* viewer = w.viewer();
        viewer->set_tool_mode(pelmar::ui::viewer::ToolMode::Select);
        viewer->scroll_to_page(kPage - 1);
        QTRY_COMPARE(viewer->current_page(), kPage - 1);
        QTest::qWait(200);

        QWidget* area = viewer->viewport();
        const double middle = line.center().y();
        const QPoint from =
            area->mapToGlobal(viewer->pdf_to_widget(QPointF(line.left() + 0.5, middle)).toPoint());
        const QPoint to =
            area->mapToGlobal(viewer->pdf_to_widget(QPointF(line.right() + 4, middle)).toPoint());
        QVERIFY(area->rect().contains(area->mapFromGlobal(from)));
        QVERIFY(area->rect().contains(area->mapFromGlobal(to)));

        Display* display = XOpenDisplay(nullptr);
        QVERIFY(display);
        drag(display, from, to);
        XCloseDisplay(display);

        pelmar::ui::viewer::ViewerInteraction& interaction = viewer->tools().interaction();
        // On a busy engine the page's text is read on a worker and the drag is replayed once it is in.
        QTRY_VERIFY_WITH_TIMEOUT(interaction.cursor().has_selection(), 30000);
        // Copy as the viewer's Copy does (its keys and the Edit menu reach this same call). The styled copy
        // needs the fonts of the book's dense page: what the window's thread cannot read in its time is read
        // on a worker, and the clipboard is filled once they are in.
        QSignalSpy copied(&interaction, &pelmar::ui::viewer::ViewerInteraction::copy_text_requested);
        interaction.copy_selection();
        QTRY_VERIFY_WITH_TIMEOUT(!copied.isEmpty(), 10000);

        // xclip asks the X server for the clipboard, which asks us: keep the event loop turning meanwhile.
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"});
        QTRY_VERIFY_WITH_TIMEOUT(xclip.state() == QProcess::NotRunning, 10000);
        QCOMPARE(xclip.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(xclip.readAllStandardOutput()), expected);
    }
};

int main(int argc, char** argv) {
    return pelmar::test::run_on_private_x_server([&] {
        QApplication app(argc, argv);
        TestSelectionXvfb test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_selection_xvfb.moc"
