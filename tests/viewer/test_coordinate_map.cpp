/*
 * Checks how positions are converted between widget, layout and PDF space, and how page turns are
 * stored and applied. A coordinate map with a tab id passes its zoom and viewport on to the
 * location model and takes page positions from it; without one it converts from its own zoom and
 * scroll. The rotation handler is tested by itself, as a table of angles per page that must follow
 * changes to the page list.
 */
#include <QTest>

#include "handlers/location_brain.h"
#include "handlers/page_remap.h"
#include "ui/viewer/coordinate_map.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/rotation_handler.h"

using pelmar::LocationBrain;
using pelmar::ui::viewer::CoordinateMap;
using pelmar::ui::viewer::PageLayout;
using pelmar::ui::viewer::RotationHandler;

class TestCoordinateMap : public QObject {
    Q_OBJECT

private slots:
    void storesAndForwardsFlooredZoom() {
        LocationBrain brain;
        CoordinateMap map(&brain);
        map.set_tab_id(3);
        // The zoom is raised to 0.01 before it is stored and forwarded, so map and model agree and
        // conversions never divide by zero.
        map.set_zoom(0.001);
        QCOMPARE(map.zoom(), 0.01);
        QCOMPARE(brain.zoom(3), 0.01);
    }

    void viewportWidthKeepsBrainHeight() {
        LocationBrain brain;
        brain.set_viewport(4, QSize(100, 640));
        CoordinateMap map(&brain);
        map.set_tab_id(4);
        // The map keeps the fraction, while the model's integer size gets 812: the width is cut,
        // not rounded to 813. The height is read from the model and written back unchanged.
        map.set_viewport_width(812.9);
        QCOMPARE(map.viewport_width(), 812.9);
        QCOMPARE(brain.viewport(4), QSize(812, 640));
        QCOMPARE(map.viewport_height(), 640.0);
    }

    void unboundMapConvertsLocallyAndLeavesBrainAlone() {
        LocationBrain brain;
        CoordinateMap map(&brain);
        // No tab id is set, so nothing reaches the model. Scroll is added before dividing by zoom:
        // (50 + 100) / 2 = 75 and (60 + 40) / 2 = 50. Layout coordinates are scaled by zoom alone,
        // and y is not flipped here.
        map.set_zoom(2.0);
        map.set_scroll(QPointF(100, 40));
        map.set_viewport_width(500);
        QVERIFY(!brain.has_context(0));
        QCOMPARE(map.widget_to_pdf(QPointF(50, 60)), QPointF(75, 50));
        QCOMPARE(map.pdf_to_widget(QPointF(75, 50)), QPointF(50, 60));
        QCOMPARE(map.widget_to_pdf(QRectF(50, 60, 10, 20)), QRectF(75, 50, 5, 10));
        QCOMPARE(map.pdf_to_layout(QRectF(1, 2, 3, 4)), QRectF(2, 4, 6, 8));
        QCOMPARE(map.layout_to_widget(QPointF(100, 40)), QPointF(0, 0));
    }

    void pageConversionsComeFromLocationModel() {
        LocationBrain brain;
        PageLayout layout;
        layout.set_mode(PageLayout::Continuous);
        layout.set_page_sizes({QSizeF(600, 800), QSizeF(600, 800)});
        CoordinateMap map(&brain);
        map.set_tab_id(5);
        brain.set_all_page_sizes(5, layout.page_sizes());
        brain.set_viewport(5, QSize(600, 400));
        map.set_layout(&layout);
        map.set_scroll(QPointF(0, 100));
        // Page 1 starts at 808 in the layout, 8 below the 800 of page 0, and the scroll of 100
        // brings it to 708. PDF y runs upwards, so y = 800 is the page's top edge, and a point 10
        // below it reads 790.
        QCOMPARE(map.page_origin_widget(1), QPointF(0, 708));
        QCOMPARE(map.page_pdf_to_widget(1, QPointF(10, 800)), QPointF(10, 708));
        const LocationBrain::HitResult hit = map.widget_to_page_pdf(QPointF(10, 718));
        QCOMPARE(hit.page, 1);
        QCOMPARE(hit.pdf_point, QPointF(10, 790));
    }

    void normalizesRotation_data() {
        QTest::addColumn<int>("degrees");
        QTest::addColumn<int>("expected");
        QTest::newRow("-90") << -90 << 270;
        QTest::newRow("720") << 720 << 0;
        // Whole turns are added until the angle is in 0 to 359: -450 + 720 = 270. An angle such as
        // 45 is kept and not snapped to a quarter turn.
        QTest::newRow("-450") << -450 << 270;
        QTest::newRow("45") << 45 << 45;
    }
    void normalizesRotation() {
        QFETCH(int, degrees);
        QFETCH(int, expected);
        QCOMPARE(RotationHandler::normalize(degrees), expected);
    }

    void rotationTableStoresNonZeroAngles() {
        RotationHandler rotation;
        rotation.set_rotation(3, 90);
        // 360 normalizes to 0, which clears the turn stored before.
        rotation.set_rotation(3, 360);
        QCOMPARE(rotation.rotation(3), 0);
        rotation.rotate_counterclockwise(1);
        QCOMPARE(rotation.rotation(1), 270);
        rotation.set_rotation(2, 45);
        // A stored 45 has no effect on size or points; only quarter turns do, and 270 swaps width
        // and height.
        QCOMPARE(rotation.rotated_size(2, QSizeF(600, 800)), QSizeF(600, 800));
        QCOMPARE(rotation.pdf_to_rotated(2, QPointF(10, 20), QSizeF(600, 800)), QPointF(10, 20));
        QCOMPARE(rotation.rotated_size(1, QSizeF(600, 800)), QSizeF(800, 600));
    }

    // A turn goes with its page through a change of the page list; a deleted page's turn goes and an added
    // page starts unturned.
    void turnsFollowTheirPagesThroughPageListChanges_data() {
        QTest::addColumn<pelmar::PageRemap>("remap");
        QTest::addColumn<QList<int>>("turns");  // per page after the change
        using pelmar::PageRemap;
        // Before: four pages, page 1 turned 90, page 3 turned 180.
        QTest::newRow("insert before page 1") << PageRemap::inserted(4, 1, 1) << QList<int>{0, 0, 90, 0, 180};
        QTest::newRow("delete page 0") << PageRemap::removed(4, {0}) << QList<int>{90, 0, 180};
        QTest::newRow("delete the turned page") << PageRemap::removed(4, {1}) << QList<int>{0, 0, 180};
        QTest::newRow("move page 1 to the end") << PageRemap::moved(4, 1, 3) << QList<int>{0, 0, 180, 90};
        // The copy at page 2 starts unturned although its original has 90, and the 180 of page 3
        // moves on to page 4.
        QTest::newRow("duplicate page 1") << PageRemap::duplicated(4, {1}) << QList<int>{0, 90, 0, 0, 180};
    }
    void turnsFollowTheirPagesThroughPageListChanges() {
        QFETCH(pelmar::PageRemap, remap);
        QFETCH(QList<int>, turns);
        RotationHandler rotation;
        rotation.set_rotation(1, 90);
        rotation.set_rotation(3, 180);
        rotation.remap_pages(remap);
        QList<int> after;
        for (int page = 0; page < remap.new_count(); ++page) after << rotation.rotation(page);
        QCOMPARE(after, turns);
        rotation.forget_from(2);
        // Stored angles are never negative, so a sum of 0 means that each of the three is 0.
        QCOMPARE(rotation.rotation(2) + rotation.rotation(3) + rotation.rotation(4), 0);
    }

    // For a page of width 600 and height 800, (10, 20) becomes (800 - 20, 10) at 90, (600 - 10,
    // 800 - 20) at 180 and (20, 600 - 10) at 270.
    void rotatesPointsAndBack_data() {
        QTest::addColumn<int>("degrees");
        QTest::addColumn<QPointF>("rotated");
        QTest::newRow("90") << 90 << QPointF(780, 10);
        QTest::newRow("180") << 180 << QPointF(590, 780);
        QTest::newRow("270") << 270 << QPointF(20, 590);
    }
    void rotatesPointsAndBack() {
        QFETCH(int, degrees);
        QFETCH(QPointF, rotated);
        RotationHandler rotation;
        rotation.set_rotation(0, degrees);
        const QSizeF size(600, 800);
        QCOMPARE(rotation.pdf_to_rotated(0, QPointF(10, 20), size), rotated);
        // The way back also takes the unturned page size, not the swapped one.
        QCOMPARE(rotation.rotated_to_pdf(0, rotated, size), QPointF(10, 20));
    }
};

QTEST_MAIN(TestCoordinateMap)
#include "test_coordinate_map.moc"
