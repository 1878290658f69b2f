// The main window on a real X server (a private Xvfb, tests/support/xvfb_server.h): the window is shown with
// a document open, and the test grabs the screen and checks its size and a few pixels. Without Xvfb the test
// reports a skip (exit code 77).
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_server.h"
#include "ui/statusbar/status_bar.h"
#include "ui/theme/theme.h"
#include "ui/viewer/viewer_widget.h"
#include "window_rig.h"

namespace {

constexpr int kScreenWidth = pelmar::test::PrivateXServer::kWidth;
constexpr int kScreenHeight = pelmar::test::PrivateXServer::kHeight;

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
    return pelmar::test::run_on_private_x_server([&] {
        QApplication app(argc, argv);
        TestMainWindowXvfb test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_main_window_xvfb.moc"
