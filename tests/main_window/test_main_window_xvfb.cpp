// The main window on a real X server: Xvfb is started by this test itself (it picks a free display number, so
// parallel tests never collide), the window is shown with a document open, and the test grabs the screen and
// checks its size and a few pixels. Without Xvfb the test reports a skip (exit code 77).
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "ui/statusbar/status_bar.h"
#include "ui/theme/theme.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

namespace {

constexpr int kSkip = 77;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

// A private X server for this process: started with -displayfd, so the server itself chooses an unused
// display and writes its number to our pipe once it accepts connections.
class PrivateXServer {
public:
    ~PrivateXServer() { stop(); }

    bool start(const QString& program, QString* error) {
        int fds[2];
        if (pipe(fds) != 0) {
            *error = QStringLiteral("pipe failed");
            return false;
        }
        const QByteArray exe = program.toLocal8Bit();
        const QByteArray fd_text = QByteArray::number(fds[1]);
        const QByteArray screen =
            QByteArray::number(kScreenWidth) + 'x' + QByteArray::number(kScreenHeight) + "x24";
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            execl(exe.constData(), "Xvfb", "-displayfd", fd_text.constData(), "-screen", "0",
                  screen.constData(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            *error = QStringLiteral("fork failed");
            return false;
        }
        QByteArray number;
        pollfd pfd{fds[0], POLLIN, 0};
        while (poll(&pfd, 1, 15000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number.append(c);
        }
        close(fds[0]);
        bool ok = false;
        display_ = number.toInt(&ok);
        if (!ok) {
            *error = QStringLiteral("Xvfb did not report a display");
            stop();
            return false;
        }
        return true;
    }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int display() const { return display_; }

private:
    pid_t pid_ = -1;
    int display_ = -1;
};

QRgb pixel_at(const QImage& shot, const QPoint& global) {
    return shot.pixel(global) & 0xFFFFFF;
}

}  // namespace

class TestMainWindowXvfb : public QObject {
    Q_OBJECT
private slots:
    void windowWithDocumentOnARealScreen() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("three.pdf");
        // Known content on page 1: a blue block and a black one on white paper.
        QList<pelmar::test::PageSpec> pages(3);
        pages[0].rects = {{QRectF(100, 300, 200, 150), QColor(0, 0, 255)},
                          {QRectF(350, 500, 120, 60), Qt::black}};
        pages[0].text = {{QStringLiteral("Page 1"), 72, 700, 24}};
        QVERIFY(pelmar::test::make_pdf(pdf, pages));
        pelmar::ui::theme::apply(qApp);

        pelmar::test::WindowRig rig;
        auto& w = rig.window();
        w.setGeometry(0, 0, 1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        rig.open_from_cli(pdf);
        QTRY_COMPARE(w.status_bar()->page_text(), QString("Page 1 / 3"));
        QCOMPARE(w.status_bar()->file_name_text(), QString("three.pdf"));

        pelmar::ui::viewer::ViewerWidget* viewer = w.viewer();
        QVERIFY(viewer && viewer->has_document());
        QScreen* screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        QWidget* area = viewer->viewport();
        // Points of the Letter-sized first page: inside the blue and the black block, on bare paper, and 20
        // px right of the page's right edge.
        auto global = [&](QPointF pdf) { return area->mapToGlobal(viewer->pdf_to_widget(pdf).toPoint()); };
        const QPoint blue_point = global(QPointF(200, 375));
        const QPoint black_point = global(QPointF(410, 530));
        const QPoint paper_point = global(QPointF(450, 200));
        const QPointF right_edge = viewer->pdf_to_widget(QPointF(612, 396));
        const QPoint margin_point = area->mapToGlobal(
            QPoint(int(right_edge.x()) + 20, int(viewer->pdf_to_widget(QPointF(0, 396)).y())));
        QVERIFY(area->rect().contains(area->mapFromGlobal(margin_point)));

        // Pages arrive from background renders: wait until the page's known content is on the screen (a blank
        // or still empty page never shows the blue block).
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shot = screen->grabWindow(0).toImage(), pixel_at(shot, blue_point) == 0x0000FF), 10000);
        QCOMPARE(pixel_at(shot, black_point), QRgb(0));
        QCOMPARE(pixel_at(shot, paper_point), QRgb(0xFFFFFF));
        shot.save(QDir(pelmar::test::binary_dir()).filePath("main_window_xvfb.png"));

        QCOMPARE(shot.size(), QSize(kScreenWidth, kScreenHeight));
        // Beside the page the viewer's own backdrop shows, not paper.
        QVERIFY(pixel_at(shot, margin_point) != 0xFFFFFF);
        // The status bar's top border line from the style sheet (#E0E0E0).
        const QPoint bar_top = w.status_bar()->mapToGlobal(QPoint(w.status_bar()->width() / 2, 0));
        QCOMPARE(QColor(pixel_at(shot, bar_top)).name(), QString("#e0e0e0"));
        // Outside the window the screen is untouched (Xvfb's black root).
        QCOMPARE(pixel_at(shot, QPoint(kScreenWidth - 2, kScreenHeight - 2)), QRgb(0));
        // One tab, no tab bar: the viewer fills the central area from its top edge.
        QVERIFY(!w.tab_widget()->tabBar()->isVisible());
    }
};

int main(int argc, char** argv) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) {
        std::printf("SKIP: Xvfb is not installed; the real-window check needs it (apt-get install xvfb)\n");
        return kSkip;
    }
    PrivateXServer server;
    QString error;
    if (!server.start(xvfb, &error)) {
        std::printf("SKIP: could not start Xvfb: %s\n", qPrintable(error));
        return kSkip;
    }
    qputenv("DISPLAY", ":" + QByteArray::number(server.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    int rc = 0;
    {
        QApplication app(argc, argv);
        TestMainWindowXvfb test;
        rc = QTest::qExec(&test, argc, argv);
    }
    server.stop();
    return rc;
}

#include "test_main_window_xvfb.moc"
