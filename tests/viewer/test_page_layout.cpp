/*
 * Checks the geometry behind the page view: where each layout mode places pages, which page or
 * spread belongs to a point or index, and which zoom fits a page to a viewport. Layout tests set
 * mode, zoom and sizes first and then query; setters mark the layout dirty only on a real change,
 * and the first query or an explicit rebuild clears that mark. Most cases are table rows from a
 * function ending in _data, which Qt Test feeds to the function of the same name. The expected
 * positions rest on default gaps of 8 px.
 */
#include <QTest>

#include "support/layout/fit_calculator.h"
#include "support/layout/page_layout.h"

using pelmar::ui::viewer::FitCalculator;
using pelmar::ui::viewer::PageLayout;

// Makes the enum known to Qt's meta-type system, which carries the values of a test data column.
Q_DECLARE_METATYPE(PageLayout::Mode)

namespace {

QList<QSizeF> pages_of(int count, QSizeF size = QSizeF(600, 800)) {
    return QList<QSizeF>(count, size);
}

// "page:x,y,col,row" for each page, for compact table rows.
QStringList describe(const QList<PageLayout::PageInfo>& pages) {
    // Numbers are written in QString's default format, which gives whole values no decimal point:
    // a y of 808.0 becomes "808", as the table rows spell it.
    QStringList out;
    for (const auto& p : pages) {
        out << QStringLiteral("%1:%2,%3,%4,%5")
                   .arg(p.page)
                   .arg(p.pos.x())
                   .arg(p.pos.y())
                   .arg(p.column)
                   .arg(p.row);
    }
    return out;
}

}  // namespace

class TestPageLayout : public QObject {
    Q_OBJECT

private slots:
    void placesPagesPerMode_data() {
        QTest::addColumn<PageLayout::Mode>("mode");
        QTest::addColumn<QList<QSizeF>>("sizes");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QStringList>("placement");
        QTest::addColumn<QSizeF>("total");

        // A gap of 8 lies between pages but not after the last one: 3 * 800 + 2 * 8 = 2416.
        QTest::newRow("continuous three pages")
            << PageLayout::Continuous << pages_of(3) << 1.0
            << QStringList{"0:0,0,0,0", "1:0,808,0,1", "2:0,1616,0,2"} << QSizeF(600, 2416);
        QTest::newRow("single same as continuous")
            << PageLayout::Single << pages_of(3) << 1.0
            << QStringList{"0:0,0,0,0", "1:0,808,0,1", "2:0,1616,0,2"} << QSizeF(600, 2416);
        // The gap grows with the zoom to 16, so the second page starts at 1600 + 16 = 1616 and the
        // total height is 3216.
        QTest::newRow("continuous gap scales with zoom")
            << PageLayout::Continuous << pages_of(2) << 2.0 << QStringList{"0:0,0,0,0", "1:0,1616,0,1"}
            << QSizeF(1200, 3216);
        // The narrower first page stays at x 0 rather than being centred in the width of 842; the
        // height is 800 + 8 + 595 = 1403.
        QTest::newRow("continuous widest page sets width")
            << PageLayout::Continuous << QList<QSizeF>{{600, 800}, {842, 595}} << 1.0
            << QStringList{"0:0,0,0,0", "1:0,808,0,1"} << QSizeF(842, 1403);
        QTest::newRow("two page pairs")
            << PageLayout::TwoPage << pages_of(3) << 1.0
            << QStringList{"0:0,0,0,0", "1:608,0,1,0", "2:0,808,0,1"} << QSizeF(1208, 1608);
        // The taller page of a row sets where the next row starts: 900 + 8 = 908, although page 0
        // is only 800 high. The last row adds 100, giving 1008.
        QTest::newRow("two page mixed heights")
            << PageLayout::TwoPageContinuous << QList<QSizeF>{{600, 800}, {500, 900}, {300, 100}} << 1.0
            << QStringList{"0:0,0,0,0", "1:608,0,1,0", "2:0,908,0,1"} << QSizeF(1108, 1008);
        // Page 0 takes the first row alone, in column 0, so the pairs are 1 and 2, then 3 and 4,
        // and so on.
        QTest::newRow("two facing cover alone")
            << PageLayout::TwoFacing << pages_of(3) << 1.0
            << QStringList{"0:0,0,0,0", "1:0,808,0,1", "2:608,808,1,1"} << QSizeF(1208, 1608);
        QTest::newRow("two facing continuous four pages")
            << PageLayout::TwoFacingContinuous << pages_of(4) << 1.0
            << QStringList{"0:0,0,0,0", "1:0,808,0,1", "2:608,808,1,1", "3:0,1616,0,2"} << QSizeF(1208, 2416);
        // With no pair anywhere the second column adds nothing, neither its width nor its gap.
        QTest::newRow("two facing one page")
            << PageLayout::TwoFacing << pages_of(1) << 1.0 << QStringList{"0:0,0,0,0"} << QSizeF(600, 800);
        QTest::newRow("grid four pages")
            << PageLayout::Grid << pages_of(4) << 1.0
            << QStringList{"0:0,0,0,0", "1:608,0,1,0", "2:1216,0,2,0", "3:0,808,0,1"} << QSizeF(1816, 1608);
        // The cell is 300 by 200, the largest width and the largest height, taken from different
        // pages. All three columns count even with two pages: 3 * 300 + 2 * 8 = 916.
        QTest::newRow("grid cells take largest page")
            << PageLayout::Grid << QList<QSizeF>{{100, 200}, {300, 50}} << 1.0
            << QStringList{"0:0,0,0,0", "1:308,0,1,0"} << QSizeF(916, 200);
    }

    void placesPagesPerMode() {
        QFETCH(PageLayout::Mode, mode);
        QFETCH(QList<QSizeF>, sizes);
        QFETCH(double, zoom);
        QFETCH(QStringList, placement);
        QFETCH(QSizeF, total);

        PageLayout layout;
        layout.set_mode(mode);
        layout.set_zoom(zoom);
        layout.set_page_sizes(sizes);
        QCOMPARE(describe(layout.all_pages()), placement);
        QCOMPARE(layout.total_size(), total);
        // A page keeps its own scaled size in every mode: in the mixed grid row page 0 remains 100
        // by 200 inside its 300 wide cell.
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(layout.page_info(i).size, sizes[i] * zoom);
        }
    }

    // A new layout starts dirty, and a query brings it up to date even when there are no pages, so
    // the flag is clear at the end without a call to rebuild.
    void emptyLayoutReportsZeroAfterFirstQuery() {
        PageLayout layout;
        QVERIFY(layout.is_dirty());
        QCOMPARE(layout.page_at(QPointF(0, 0)), -1);
        QCOMPARE(layout.total_size(), QSizeF(0, 0));
        QVERIFY(layout.visible_pages(QPointF(0, 0), QSize(800, 600)).isEmpty());
        QVERIFY(!layout.is_dirty());
    }

    // The total is read once in the default mode first, because the unknown mode leaves the last
    // computed value standing. For spreads it counts as one page per row: page 3 is clamped to the
    // last page, 2, which is both left and right.
    void unknownModePlacesNothingAndKeepsTotal() {
        PageLayout layout;
        layout.set_page_sizes(pages_of(3));
        QCOMPARE(layout.total_size(), QSizeF(600, 2416));
        layout.set_mode(static_cast<PageLayout::Mode>(9));
        QVERIFY(layout.all_pages().isEmpty());
        QCOMPARE(layout.total_size(), QSizeF(600, 2416));
        QCOMPARE(layout.pages_per_row(), 1);
        QCOMPARE(layout.spread_for(3), std::make_pair(2, 2));
    }

    // The default info carries page 0, which is also a valid index, so a caller can tell a miss
    // only by the invalid size of -1 by -1.
    void pageInfoOutsideLayoutIsDefault() {
        PageLayout layout;
        layout.set_page_sizes(pages_of(2));
        const auto info = layout.page_info(2);
        QCOMPARE(info.page, 0);
        QCOMPARE(info.size, QSizeF(-1, -1));
        QCOMPARE(layout.page_info(-1).size, QSizeF(-1, -1));
    }

    // A zoom of zero or less becomes 1.0. The layout turns dirty only if the resulting zoom
    // differs from the current one, so -2 at zoom 1.0 changes nothing while -1 at zoom 2.0 does.
    void zoomSetterRules() {
        PageLayout layout;
        layout.rebuild();
        layout.set_zoom(0);
        QCOMPARE(layout.zoom(), 1.0);
        QVERIFY(!layout.is_dirty());
        layout.set_zoom(-2);
        QCOMPARE(layout.zoom(), 1.0);
        // The difference is within floating-point tolerance, so it counts as the same zoom and
        // forces no new layout.
        layout.set_zoom(1.0 + 1e-15);
        QVERIFY(!layout.is_dirty());
        layout.set_zoom(2.0);
        QVERIFY(layout.is_dirty());
        layout.rebuild();
        layout.set_zoom(-1);
        QCOMPARE(layout.zoom(), 1.0);
        QVERIFY(layout.is_dirty());
    }

    // Setting the default gap of 8 again is no change. Negative gaps are stored as 0, and going
    // from 8 to 0 marks the layout dirty; the rebuild in between clears the flag so that the
    // column gap is tested by itself.
    void gapSetterRules() {
        PageLayout layout;
        layout.rebuild();
        layout.set_page_gap(8);
        QVERIFY(!layout.is_dirty());
        layout.set_page_gap(-5);
        QCOMPARE(layout.page_gap(), 0);
        QVERIFY(layout.is_dirty());
        layout.rebuild();
        layout.set_column_gap(-1);
        QCOMPARE(layout.column_gap(), 0);
        QVERIFY(layout.is_dirty());
    }

    void sameSizesDoNotDirty() {
        PageLayout layout;
        layout.set_page_sizes(pages_of(3));
        layout.rebuild();
        // Sizes are compared with a tolerance: a width off by 1e-13 is the same page, whereas one
        // unit of height, or a different number of pages below, is a change.
        layout.set_page_sizes({{600, 800}, {600 + 1e-13, 800}, {600, 800}});
        QVERIFY(!layout.is_dirty());
        layout.set_page_sizes({{600, 800}, {600, 801}, {600, 800}});
        QVERIFY(layout.is_dirty());
        layout.rebuild();
        layout.set_page_sizes(pages_of(2));
        QVERIFY(layout.is_dirty());
    }

    void pagesPerRowByMode_data() {
        // The mode is passed as a plain int so that a row can also hold 9, a value outside the
        // enum.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("perRow");
        QTest::newRow("single") << 0 << 1;
        QTest::newRow("continuous") << 1 << 1;
        QTest::newRow("two page") << 2 << 2;
        QTest::newRow("two page cont") << 3 << 2;
        QTest::newRow("facing") << 4 << 2;
        QTest::newRow("facing cont") << 5 << 2;
        QTest::newRow("grid") << 6 << 3;
        QTest::newRow("unknown") << 9 << 1;
    }

    void pagesPerRowByMode() {
        QFETCH(int, mode);
        QFETCH(int, perRow);
        PageLayout layout;
        layout.set_mode(static_cast<PageLayout::Mode>(mode));
        QCOMPARE(layout.pages_per_row(), perRow);
    }

    // Left and right are zero-based page indexes, and -1 marks an empty side.
    void spreadFor_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("no pages") << 2 << 0 << 0 << -1 << -1;
        QTest::newRow("two page even") << 2 << 4 << 2 << 2 << 3;
        QTest::newRow("two page odd") << 3 << 4 << 3 << 2 << 3;
        // Pairs start at even pages, so page 2 of 3 has no partner.
        QTest::newRow("two page last alone") << 2 << 3 << 2 << 2 << -1;
        QTest::newRow("facing cover") << 4 << 3 << 0 << 0 << -1;
        QTest::newRow("facing page 2 of 3") << 4 << 3 << 2 << 1 << 2;
        QTest::newRow("facing page 1 of 3") << 5 << 3 << 1 << 1 << 2;
        // Facing pairs start at odd pages; page 1 would pair with page 2, which a document of two
        // pages does not have.
        QTest::newRow("facing page 1 of 2") << 4 << 2 << 1 << 1 << -1;
        QTest::newRow("facing page 4") << 4 << 6 << 4 << 3 << 4;
        // Modes without spreads return the page on both sides, unlike a lone page of a spread,
        // whose right side is -1. The grid does the same although its rows hold three pages.
        QTest::newRow("single") << 0 << 5 << 3 << 3 << 3;
        QTest::newRow("grid") << 6 << 5 << 4 << 4 << 4;
        // An index outside the document is clamped before its spread is looked up: 99 becomes 4,
        // and -3 below becomes 0, whose spread is 0 and 1.
        QTest::newRow("clamped high") << 1 << 5 << 99 << 4 << 4;
        QTest::newRow("clamped low") << 2 << 5 << -3 << 0 << 1;
    }

    void spreadFor() {
        QFETCH(int, mode);
        QFETCH(int, count);
        QFETCH(int, page);
        QFETCH(int, left);
        QFETCH(int, right);
        PageLayout layout;
        layout.set_mode(static_cast<PageLayout::Mode>(mode));
        layout.set_page_sizes(pages_of(count));
        QCOMPARE(layout.spread_for(page), std::make_pair(left, right));
    }

    void pageAtPoint_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("page");
        QTest::newRow("inside first") << QPointF(300, 400) << 0;
        QTest::newRow("bottom edge counts") << QPointF(300, 800) << 0;
        // The gap runs from y 800 to 808: 803 is 3 px from page 0 and 5 from page 1, while 806 is
        // 6 and 2 away, so the nearer page wins.
        QTest::newRow("gap nearer first") << QPointF(300, 803) << 0;
        QTest::newRow("gap nearer second") << QPointF(300, 806) << 1;
        // A point off the pages still hits the nearest one up to and including 20 px away; the
        // page ends at x 600, so 620 counts and 621 does not.
        QTest::newRow("20 right of page") << QPointF(620, 400) << 0;
        QTest::newRow("21 right of page") << QPointF(621, 400) << -1;
        QTest::newRow("far below") << QPointF(300, 5000) << -1;
    }

    void pageAtPoint() {
        QFETCH(QPointF, point);
        QFETCH(int, page);
        PageLayout layout;
        layout.set_mode(PageLayout::Continuous);
        layout.set_page_sizes(pages_of(3));
        QCOMPARE(layout.page_at(point), page);
    }

    void visiblePagesIncludeHalfViewportAround() {
        PageLayout layout;
        layout.set_mode(PageLayout::Continuous);
        layout.set_page_sizes(pages_of(10));  // pages every 808 px
        // Viewport 600 high at y 2000: query spans y 1700..2900 -> pages 2 (1616..2416) and 3 (2424..3224).
        const auto pages = layout.visible_pages(QPointF(0, 2000), QSize(800, 600));
        // The neighbours fall outside the span: page 1 ends at 1608 and page 4 starts at 3232.
        QCOMPARE(pages.size(), 2);
        QCOMPARE(pages[0].page, 2);
        QCOMPARE(pages[1].page, 3);
    }

    // An index outside the layout gives a size of zero here, not the invalid -1 by -1 that
    // page_info reports.
    void scaledSizeOutsideIsZero() {
        PageLayout layout;
        layout.set_zoom(1.5);
        layout.set_page_sizes(pages_of(1));
        QCOMPARE(layout.scaled_size(0), QSizeF(900, 1200));
        QCOMPARE(layout.scaled_size(1), QSizeF(0, 0));
        QCOMPARE(layout.scaled_size(-1), QSizeF(0, 0));
    }

    void fitValues_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSizeF>("viewport");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<double>("margin");
        QTest::addColumn<double>("zoom");
        // A page or viewport without area has no meaningful ratio, so the fit falls back to zoom
        // 1.0.
        QTest::newRow("page zero sized") << "page" << QSizeF(800, 600) << QSizeF(0, 0) << 20.0 << 1.0;
        QTest::newRow("page zero viewport") << "page" << QSizeF(0, 600) << QSizeF(600, 800) << 20.0 << 1.0;
        // The margin is taken off both sides: (800 - 40) / 600 = 1.267, which then snaps to 1.25.
        QTest::newRow("width snaps to 1.25")
            << "width" << QSizeF(800, 600) << QSizeF(600, 800) << 20.0 << 1.25;
        // (1240 - 40) / 100 = 12 exceeds the upper limit; in the next row (50 - 40) / 5000 = 0.002
        // falls below the lower one.
        QTest::newRow("width clamped to 8")
            << "width" << QSizeF(1240, 600) << QSizeF(100, 800) << 20.0 << 8.0;
        QTest::newRow("width clamped to 0.1")
            << "width" << QSizeF(50, 600) << QSizeF(5000, 800) << 20.0 << 0.1;
        // The smaller ratio decides, so that the whole page fits: 1160 / 600 = 1.93 across, but
        // 800 / 800 = 1.0 down.
        QTest::newRow("page limited by height")
            << "page" << QSizeF(1200, 840) << QSizeF(600, 800) << 20.0 << 1.0;
        QTest::newRow("page limited by width")
            << "page" << QSizeF(340, 5000) << QSizeF(600, 800) << 20.0 << 0.5;
        // (1147.2 - 40) / 800 = 1.384 is not drawn to a nice value and is only rounded to two
        // decimals.
        QTest::newRow("height unsnapped rounds")
            << "height" << QSizeF(100, 1147.2) << QSizeF(100, 800) << 20.0 << 1.38;
        QTest::newRow("height zero page") << "height" << QSizeF(100, 100) << QSizeF(100, 0) << 20.0 << 1.0;
    }

    void fitValues() {
        QFETCH(QString, kind);
        QFETCH(QSizeF, viewport);
        QFETCH(QSizeF, page);
        QFETCH(double, margin);
        QFETCH(double, zoom);
        double got = 0;
        if (kind == "page") {
            got = FitCalculator::fit_page(viewport, page, margin);
        } else if (kind == "width") {
            got = FitCalculator::fit_width(viewport, page, margin);
        } else {
            got = FitCalculator::fit_height(viewport, page, margin);
        }
        QCOMPARE(got, zoom);
    }

    void snapToNice_data() {
        QTest::addColumn<double>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("0.34 stays") << 0.34 << 0.34;
        QTest::newRow("1.02 to 1") << 1.02 << 1.0;
        QTest::newRow("1.234 to 1.25") << 1.234 << 1.25;
        QTest::newRow("1.384 rounds") << 1.384 << 1.38;
        QTest::newRow("1.2666 to 1.25") << 760.0 / 600.0 << 1.25;
        QTest::newRow("half rounds away") << 0.125 << 0.13;
        QTest::newRow("7.9 to 8") << 7.9 << 8.0;
    }

    void snapToNice() {
        QFETCH(double, in);
        QFETCH(double, out);
        QCOMPARE(FitCalculator::snap_to_nice(in), out);
    }

    void clampBounds() {
        QCOMPARE(FitCalculator::clamp(0.05), 0.1);
        QCOMPARE(FitCalculator::clamp(12.0), 8.0);
        QCOMPARE(FitCalculator::clamp(3.3), 3.3);
    }
};

QTEST_GUILESS_MAIN(TestPageLayout)
#include "test_page_layout.moc"
