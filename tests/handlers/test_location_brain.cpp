/*
 * Checks how LocationBrain keeps zoom, scroll, viewport and page sizes per tab id and uses them to
 * convert between PDF points and widget pixels. Where a page sits comes from an explicitly set
 * origin first, then from a layout that holds the page, and otherwise from stacking pages with 8
 * px between them; hit tests and conversions build on that origin. PDF y runs upwards and widget y
 * downwards, so conversions flip around the page height. Page sizes come from a cache that a
 * bridge can fill, and a version counter records certain changes.
 */
#include <QTest>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "bridge/pdfium_bridge.h"
#include "handlers/location_brain.h"
#include "tests/support/fixture_pdf.h"
#include "support/layout/page_layout.h"

using pelmar::LocationBrain;
using pelmar::PdfiumBridge;
using pelmar::ui::viewer::PageLayout;

class TestLocationBrain : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString two_page_pdf_;  // 612 x 792 and 842 x 595

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        two_page_pdf_ = dir_.filePath("two.pdf");
        QString error;
        pelmar::test::PageSpec portrait;
        portrait.size = QSizeF(612, 792);
        pelmar::test::PageSpec landscape;
        landscape.size = QSizeF(842, 595);
        QVERIFY2(pelmar::test::make_pdf(two_page_pdf_, {portrait, landscape}, &error), qPrintable(error));
    }

    void tabWithoutContextAnswersDefaultsAndStaysWithout() {
        LocationBrain brain;
        const int tab = 7;
        QCOMPARE(brain.zoom(tab), 1.0);
        QCOMPARE(brain.scroll(tab), QPointF(0, 0));
        QCOMPARE(brain.viewport(tab), QSize(1200, 800));
        QCOMPARE(brain.version(tab), quint64{0});
        // A size is answered even for an unknown page, so a caller must ask has_page to tell a
        // real page from the default.
        QCOMPARE(brain.page_size(tab, 0), QSizeF(612, 792));
        QVERIFY(!brain.has_page(tab, 0));
        QCOMPARE(brain.page_origin_widget(tab, 0), QPointF(0, 0));
        QCOMPARE(brain.hit_test(tab, QPointF(10, 10)).page, -1);
        // Conversions don't fall back on the default size; for an unknown page they give zero.
        QCOMPARE(brain.pdf_to_widget(tab, 0, QPointF(5, 5)), QPointF(0, 0));
        QCOMPARE(brain.widget_to_pdf(tab, 0, QPointF(5, 5)), QPointF(0, 0));
        QCOMPARE(brain.pdf_to_widget(tab, 0, QRectF(1, 2, 3, 4)), QRectF(0, 0, 0, 0));
        QCOMPARE(brain.widget_to_pdf(tab, 0, QRectF(1, 2, 3, 4)), QRectF(0, 0, 0, 0));
        // Clearing and destroying a tab that has no context does nothing, and neither these nor
        // the queries above create one.
        brain.clear_context(tab);
        brain.destroy_context(tab);
        QVERIFY(!brain.has_context(tab));
    }

    void firstChangeMakesContextAndCountsOnce() {
        LocationBrain brain;
        // The first setter creates the context by itself. Creation adds nothing to the version, so
        // it stands at 1 for the scroll alone.
        brain.set_scroll(3, QPointF(4, 5));
        QVERIFY(brain.has_context(3));
        QCOMPARE(brain.version(3), quint64{1});
        // Creating a context that exists leaves it as it is, so the scroll and version survive.
        brain.create_context(3);
        QCOMPARE(brain.version(3), quint64{1});
        QCOMPARE(brain.scroll(3), QPointF(4, 5));
        // Bridge, layout, single sizes and origins do not count as changes.
        brain.set_page_size(3, 0, QSizeF(10, 10));
        brain.set_page_origin(3, 0, QPointF(1, 1));
        brain.set_layout(3, nullptr);
        QCOMPARE(brain.version(3), quint64{1});
        // Stored as given, without a check for negative sizes, and counted as a change.
        brain.set_viewport(3, QSize(-1, -1));
        QCOMPARE(brain.viewport(3), QSize(-1, -1));
        QCOMPARE(brain.version(3), quint64{2});
        // Tab ids are plain ints: 0 and negative ids are valid keys.
        brain.set_zoom(-4, 2.0);
        QCOMPARE(brain.zoom(-4), 2.0);
    }

    void zoomIsNeverStoredBelowFloor_data() {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("stored");
        QTest::newRow("zero") << 0.0 << 0.01;
        QTest::newRow("negative") << -3.0 << 0.01;
        // Comparisons with NaN are false, so a plain "less than the floor" test would let it
        // through; this row demands that it ends at the floor too.
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0.01;
        QTest::newRow("tiny") << 0.005 << 0.01;
        QTest::newRow("normal") << 1.5 << 1.5;
    }

    void zoomIsNeverStoredBelowFloor() {
        QFETCH(double, asked);
        QFETCH(double, stored);
        LocationBrain brain;
        brain.set_zoom(1, asked);
        QCOMPARE(brain.zoom(1), stored);
    }

    void clearKeepsBridgeAndCounts() {
        LocationBrain brain;
        PdfiumBridge bridge;
        brain.set_bridge(1, &bridge);
        brain.set_zoom(1, 3.0);
        brain.set_all_page_sizes(1, {QSizeF(100, 100)});
        // Compared relatively, because the zoom and the size list set above have already been
        // counted.
        const quint64 before = brain.version(1);
        brain.clear_context(1);
        const auto ctx = brain.context(1);
        QVERIFY(ctx.has_value());
        QCOMPARE(ctx->bridge, &bridge);
        QCOMPARE(ctx->zoom, 1.0);
        QVERIFY(ctx->page_sizes.isEmpty());
        // Dropping the sizes also marks them stale, so an empty list here differs from one that
        // was set as empty.
        QVERIFY(ctx->sizes_stale);
        // Clearing counts as one more change and never sets the version back. Destroying does
        // forget it: the zoom set after that starts a new context at version 1.
        QCOMPARE(ctx->version, before + 1);
        brain.destroy_context(1);
        brain.set_zoom(1, 2.0);
        QCOMPARE(brain.version(1), quint64{1});
    }

    void emptySizeListCountsAndHitsNothing() {
        LocationBrain brain;
        brain.set_all_page_sizes(2, {});
        const auto ctx = brain.context(2);
        QVERIFY(ctx->page_sizes.isEmpty());
        // An empty list is still a complete answer, so the sizes are not stale and the version
        // goes up.
        QVERIFY(!ctx->sizes_stale);
        QCOMPARE(ctx->version, quint64{1});
        QCOMPARE(brain.hit_test(2, QPointF(0, 0)).page, -1);
    }

    void sameBridgeKeepsStaleFlag() {
        LocationBrain brain;
        PdfiumBridge a;
        PdfiumBridge b;
        brain.set_bridge(1, &a);
        brain.set_all_page_sizes(1, {QSizeF(1, 1)});
        QVERIFY(!brain.context(1)->sizes_stale);
        // Setting the bridge already in use changes nothing. Only a different one makes the sizes
        // stale, and even then the old entry stays in the cache.
        brain.set_bridge(1, &a);
        QVERIFY(!brain.context(1)->sizes_stale);
        brain.set_bridge(1, &b);
        QVERIFY(brain.context(1)->sizes_stale);
        QCOMPARE(brain.context(1)->page_sizes.size(), 1);
    }

    void stackedPlacementWithoutLayout_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QPointF>("origin");
        // With zoom 2 and scroll y 100, page 1 starts at 792 * 2 + 8 - 100 = 1492 and page 2 at
        // 1492 + 500 * 2 + 8 = 2500. The gap is 8 px at any zoom. Page 2 has no cached size and
        // counts as 792 high, which puts page 3 at 2500 + 1584 + 8 = 4092. A negative index is
        // placed like page 0.
        QTest::newRow("page 0") << 0 << QPointF(0, -100);
        QTest::newRow("page 1") << 1 << QPointF(0, 1492);
        QTest::newRow("page 2 uncached") << 2 << QPointF(0, 2500);
        QTest::newRow("page 3") << 3 << QPointF(0, 4092);
        QTest::newRow("negative page") << -2 << QPointF(0, -100);
        // Two cached pages, the rest 792 high: no walk over two billion indices.
        QTest::newRow("huge page index")
            << 2000000000
            << QPointF(0, 2 * (792.0 + 500.0) + 2 * (2000000000.0 - 2) * 792 + 8 * 2000000000.0 - 100);
    }

    void stackedPlacementWithoutLayout() {
        QFETCH(int, page);
        QFETCH(QPointF, origin);
        LocationBrain brain;
        brain.set_page_size(1, 0, QSizeF(612, 792));
        brain.set_page_size(1, 1, QSizeF(612, 500));
        brain.set_zoom(1, 2.0);
        brain.set_scroll(1, QPointF(10, 100));
        QCOMPARE(brain.page_origin_widget(1, page), origin);
    }

    void narrowLayoutIsCentredInViewport_data() {
        QTest::addColumn<int>("viewportWidth");
        QTest::addColumn<double>("x");
        // The spare width is split evenly: (1200 - 800) / 2 = 200. When the viewport is narrower
        // than the layout the offset stops at 0 instead of going negative.
        QTest::newRow("wider viewport") << 1200 << 200.0;
        QTest::newRow("narrower viewport") << 700 << 0.0;
    }

    void narrowLayoutIsCentredInViewport() {
        QFETCH(int, viewportWidth);
        QFETCH(double, x);
        // The brain is given only a pointer, so the layout is declared first and outlives it.
        PageLayout layout;
        layout.set_page_sizes({QSizeF(800, 1000), QSizeF(800, 1000)});
        LocationBrain brain;
        brain.set_layout(1, &layout);
        brain.set_viewport(1, QSize(viewportWidth, 600));
        brain.set_scroll(1, QPointF(0, 300));
        QCOMPARE(brain.page_origin_widget(1, 1), QPointF(x, 1008 - 300));
        // A page the layout does not hold falls back to the stacked rule.
        QCOMPARE(brain.page_origin_widget(1, 5), QPointF(0, 5 * (792 + 8) - 300));
        // An explicit origin wins over the layout, with no scroll or centring applied.
        brain.set_page_origin(1, 1, QPointF(3, 4));
        QCOMPARE(brain.page_origin_widget(1, 1), QPointF(3, 4));
    }

    void hitTestMarginPullsOntoEdge_data() {
        QTest::addColumn<bool>("withLayout");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("page");
        QTest::addColumn<QPointF>("pdf");
        // One 600 x 800 page at zoom 1: widget origin (0, 0), or (300, 0) centred in a 1200-wide viewport.
        QTest::newRow("stacked 50 left") << false << QPointF(-50, 400) << 0 << QPointF(0, 400);
        QTest::newRow("stacked 51 left") << false << QPointF(-51, 400) << -1 << QPointF(0, 0);
        QTest::newRow("stacked inside") << false << QPointF(100, 200) << 0 << QPointF(100, 600);
        QTest::newRow("stacked below bottom") << false << QPointF(100, 830) << 0 << QPointF(100, 0);
        QTest::newRow("layout 50 left") << true << QPointF(250, 400) << 0 << QPointF(0, 400);
        QTest::newRow("layout 51 left") << true << QPointF(249, 400) << -1 << QPointF(0, 0);
        QTest::newRow("layout inside") << true << QPointF(400, 200) << 0 << QPointF(100, 600);
    }

    void hitTestMarginPullsOntoEdge() {
        QFETCH(bool, withLayout);
        QFETCH(QPointF, point);
        QFETCH(int, page);
        QFETCH(QPointF, pdf);
        PageLayout layout;
        layout.set_page_sizes({QSizeF(600, 800)});
        LocationBrain brain;
        brain.set_all_page_sizes(1, {QSizeF(600, 800)});
        if (withLayout) {
            brain.set_layout(1, &layout);
        }
        const auto hit = brain.hit_test(1, point);
        QCOMPARE(hit.page, page);
        QCOMPARE(hit.pdf_point, pdf);
    }

    // Stacked pages are 8 px apart, so a page's 50 px margin reaches far into its neighbour. A point inside a
    // page must be answered with that page, never with the neighbour whose margin happens to come first.
    void pointInsidePageBeatsNeighbourMargin_data() {
        QTest::addColumn<bool>("withLayout");
        QTest::newRow("stacked") << false;
        QTest::newRow("layout") << true;
    }

    void pointInsidePageBeatsNeighbourMargin() {
        QFETCH(bool, withLayout);
        PageLayout layout;
        layout.set_mode(PageLayout::Continuous);
        layout.set_page_sizes({QSizeF(600, 800), QSizeF(600, 800), QSizeF(600, 800)});
        LocationBrain brain;
        brain.set_all_page_sizes(1, {QSizeF(600, 800), QSizeF(600, 800), QSizeF(600, 800)});
        // As wide as the pages, so the layout isn't shifted to the centre and both rows can share
        // the same expected points.
        brain.set_viewport(1, QSize(600, 800));
        if (withLayout) {
            brain.set_layout(1, &layout);
        }
        // 20 px below page 1's top edge (page 1 starts at y 808).
        const auto hit = brain.hit_test(1, QPointF(100, 828));
        QCOMPARE(hit.page, 1);
        QCOMPARE(hit.pdf_point, QPointF(100, 780));
        // In the 8 px gap the nearer page's margin still answers.
        QCOMPARE(brain.hit_test(1, QPointF(100, 803)).page, 0);
    }

    void conversionsRoundTrip() {
        LocationBrain brain;
        brain.set_all_page_sizes(1, {QSizeF(612, 792), QSizeF(600, 400)});
        brain.set_zoom(1, 1.5);
        brain.set_scroll(1, QPointF(0, 50));
        const QPointF origin = brain.page_origin_widget(1, 1);
        QCOMPARE(origin, QPointF(0, 792 * 1.5 + 8 - 50));
        // A page's widget origin is its top left corner, which in PDF terms is y 400 on this 400
        // high page; PDF y 0 lands 600 px lower.
        QCOMPARE(brain.pdf_to_widget(1, 1, QPointF(0, 400)), origin);
        QCOMPARE(brain.pdf_to_widget(1, 1, QPointF(0, 0)), origin + QPointF(0, 400 * 1.5));
        const QPointF pdf(123.5, 77.25);
        QCOMPARE(brain.widget_to_pdf(1, 1, brain.pdf_to_widget(1, 1, pdf)), pdf);
        // Rectangles: a negative-size PDF rectangle is normalised; the reverse keeps what it is given.
        const QRectF w = brain.pdf_to_widget(1, 1, QRectF(110, 90, -10, -20));
        QCOMPARE(w, QRectF(100 * 1.5, origin.y() + (400 - 90) * 1.5, 15, 30));
        QCOMPARE(brain.widget_to_pdf(1, 1, w), QRectF(100, 70, 10, 20));
        // Only scaled, not turned round: -15 / 1.5 = -10 and -30 / 1.5 = -20.
        const QRectF back = brain.widget_to_pdf(1, 1, QRectF(150, origin.y(), -15, -30));
        QCOMPARE(back.width(), -10.0);
        QCOMPARE(back.height(), -20.0);
        // A page neither cached nor known to a bridge converts to zero.
        QCOMPARE(brain.pdf_to_widget(1, 5, QPointF(1, 1)), QPointF(0, 0));
    }

    void zeroCachedSizeCountsAsPageButAsksBridgeForSize() {
        LocationBrain brain;
        PdfiumBridge empty_bridge;  // no document: reports -1 x -1
        brain.set_bridge(1, &empty_bridge);
        brain.set_page_size(1, 0, QSizeF(0, 0));
        // A cache entry is enough for has_page, even a zero one. page_size wants a usable size,
        // asks the bridge, gets none and ends at the default.
        QVERIFY(brain.has_page(1, 0));
        QCOMPARE(brain.page_size(1, 0), QSizeF(612, 792));
        QVERIFY(!brain.has_page(1, 1));
    }

    void bridgeFillsSizeCache() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(two_page_pdf_));
        LocationBrain brain;
        brain.create_context(1);
        brain.set_bridge(1, &bridge);
        brain.set_page_size(1, 1, QSizeF(0, 0));
        // Reading the size replaces the zero entry with the bridge's answer, as the next check on
        // the cache shows.
        QCOMPARE(brain.page_size(1, 1), QSizeF(842, 595));
        QCOMPARE(brain.context(1)->page_sizes.value(1), QSizeF(842, 595));
        // Even this yes or no question stores the size it got from the bridge.
        QVERIFY(brain.has_page(1, 0));
        QCOMPARE(brain.context(1)->page_sizes.value(0), QSizeF(612, 792));
        QVERIFY(!brain.has_page(1, 2));
        // Nested calls into the bridge happen with the lock released: a conversion works end to end.
        QCOMPARE(brain.pdf_to_widget(1, 0, QPointF(0, 792)), QPointF(0, 0));
    }

    void readersAndWritersOnThreadsDoNotBlock() {
        LocationBrain brain;
        brain.set_all_page_sizes(1, QList<QSizeF>(50, QSizeF(600, 800)));
        std::atomic<bool> stop{false};
        std::atomic<int> hits{0};
        std::vector<std::unique_ptr<QThread>> readers;
        for (int i = 0; i < 3; ++i) {
            // The threads hold references to brain, stop and hits, so they must have ended before
            // those go out of scope.
            readers.emplace_back(QThread::create([&] {
                while (!stop.load()) {
                    // At zooms 1.0 to 1.2 with no scroll, (10, 10) stays inside page 0, whichever
                    // write a reader happens to see.
                    if (brain.hit_test(1, QPointF(10, 10)).page == 0) {
                        hits.fetch_add(1);
                    }
                    brain.pdf_to_widget(1, 3, QRectF(0, 0, 10, 10));
                }
            }));
            readers.back()->start();
        }
        for (int i = 0; i < 2000; ++i) {
            brain.set_zoom(1, 1.0 + (i % 3) * 0.1);
            brain.set_scroll(1, QPointF(0, 0));
        }
        // Waits until the readers have answered more than ten times, so the test can't pass
        // without their having run alongside the writes.
        QTRY_VERIFY_WITH_TIMEOUT(hits.load() > 10, 20000);
        stop.store(true);
        for (auto& t : readers) {
            // The time limit turns a reader stuck on a lock into a failed check instead of a test
            // that hangs.
            QVERIFY(t->wait(30000));
        }
    }
};

// No window or painting is involved, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestLocationBrain)
#include "test_location_brain.moc"
