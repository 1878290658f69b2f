// Detected blocks drawn over a real page on a real X server (a private Xvfb, tests/support/xvfb_server.h):
// the main window shows a document, a block overlay lies over its viewer, and the grabbed screen must show
// the heading bar's colour on the first page's paper; the same check on a page without blocks must find none.
// Without Xvfb the test reports a skip (exit code 77).
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "ui/tagging/block_overlay_widget.h"
#include "overlay_fixtures.h"
#include "tests/main_window/window_rig.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/test_env.h"
#include "tests/support/xvfb_server.h"
#include "ui/statusbar/status_bar.h"
#include "ui/viewer/coordinate_map.h"

namespace {

const QColor kHeadingColour(249, 168, 37);

// Screen pixels of exactly `colour` inside `area` (global coordinates).
int pixels_in(const QImage& shot, const QRect& area, const QColor& colour) {
    int n = 0;
    const QRect clipped = area.intersected(shot.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        for (int x = clipped.left(); x <= clipped.right(); ++x)
            if ((shot.pixel(x, y) & 0xFFFFFF) == (colour.rgb() & 0xFFFFFF)) ++n;
    return n;
}

}  // namespace

class TestBlockOverlayXvfb : public QObject {
    Q_OBJECT
private slots:
    void detectedBlocksAreDrawnOnThePage() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("two.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(pdf, 2));

        pelmar::test::WindowRig rig;
        auto& w = rig.window();
        w.setGeometry(0, 0, 1200, 900);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        rig.open_from_cli(pdf);
        QTRY_COMPARE(w.status_bar()->page_text(), QString("Page 1 / 2"));
        pelmar::ui::viewer::ViewerWidget* viewer = w.viewer();
        QVERIFY(viewer && viewer->has_document());
        QWidget* area = viewer->viewport();
        QScreen* screen = QGuiApplication::primaryScreen();
        const QPoint paper = area->mapToGlobal(viewer->pdf_to_widget(QPointF(306, 300)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT((screen->grabWindow(0).toImage().pixel(paper) & 0xFFFFFF) == 0xFFFFFF,
                                 10000);

        // Blocks as detection leaves them in the store: a heading near the top of page 0, a table under it.
        pelmar::brain::tagging::StructureStore store;
        auto heading = pelmar::test::block(1, pelmar::test::BlockType::heading, QRectF(72, 690, 300, 24));
        heading.heading_level = 1;
        const auto table = pelmar::test::block(2, pelmar::test::BlockType::table, QRectF(72, 450, 300, 150));
        QVERIFY(pelmar::test::fill_store(store, {heading, table}));

        pelmar::ui::viewer::BlockOverlayWidget overlay(area);
        overlay.setGeometry(area->rect());
        overlay.set_store(&store);
        overlay.set_coords(&viewer->coordinate_map());
        overlay.show();
        const QRectF heading_rect = viewer->coordinate_map().page_pdf_to_widget(0, heading.bbox);
        QVERIFY(area->rect().contains(heading_rect.toRect()));
        const QRect heading_area(area->mapToGlobal(heading_rect.topLeft().toPoint()) - QPoint(2, 2),
                                 heading_rect.size().toSize() + QSize(4, 4));

        // The heading's bar is 3 pixels of solid kind colour down the block's left edge.
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shot = screen->grabWindow(0).toImage(),
             pixels_in(shot, heading_area, kHeadingColour) >= int(heading_rect.height()) * 2),
            10000);
        shot.save(QDir(pelmar::test::binary_dir()).filePath("block_overlay_xvfb.png"));
        const QRect page_area(area->mapToGlobal(QPoint(0, 0)), area->size());
        QVERIFY(pixels_in(shot, page_area, QColor(67, 160, 71)) > 0);

        // A page without blocks: the same check finds nothing.
        overlay.set_current_page(1);
        QTRY_VERIFY_WITH_TIMEOUT(
            (shot = screen->grabWindow(0).toImage(), pixels_in(shot, page_area, kHeadingColour) == 0), 10000);
        QCOMPARE(pixels_in(shot, page_area, QColor(67, 160, 71)), 0);
    }
};

int main(int argc, char** argv) {
    return pelmar::test::run_on_private_x_server([&] {
        QApplication app(argc, argv);
        TestBlockOverlayXvfb test;
        return QTest::qExec(&test, argc, argv);
    });
}

#include "test_block_overlay_xvfb.moc"
