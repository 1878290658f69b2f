#include <QTest>
#include <QElapsedTimer>

#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "bridge/pdfium/engine.h"
#include "tests/support/fixture_pdf.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/viewer/prefetch_throttle.h"
#include "ui/viewer/render_cache.h"

using pelmar::test::FakeBridge;
using pelmar::ui::viewer::PrefetchThrottle;
using pelmar::ui::viewer::RenderCache;

namespace {

QPixmap solid(int w = 4, int h = 4) {
    QPixmap p(w, h);
    p.fill(Qt::red);
    return p;
}

// Runs every queued delivery that has been posted so far, after the renders have finished.
void settle(FakeBridge& bridge, int expected_renders) {
    QTRY_COMPARE_WITH_TIMEOUT(bridge.renders.load(), expected_renders, 30000);
    RenderCache::render_pool()->waitForDone(30000);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
}

// Serialises the render pool so that background renders run in submission order.
class SingleWorker {
public:
    SingleWorker() : saved_(RenderCache::render_pool()->maxThreadCount()) {
        RenderCache::render_pool()->setMaxThreadCount(1);
    }
    ~SingleWorker() { RenderCache::render_pool()->setMaxThreadCount(saved_); }

private:
    int saved_;
};

// Whatever happens, no render is left waiting at the gate when the cache goes.
struct OpenGateAtEnd {
    FakeBridge& bridge;
    ~OpenGateAtEnd() {
        bridge.gated = false;
        bridge.gate.release(16);
    }
};

}  // namespace

class TestRenderCache : public QObject {
    Q_OBJECT

private slots:
    void bucketsZoomToHundredths_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("bucket");
        QTest::newRow("zero") << 0.0 << 1.0;
        QTest::newRow("negative") << -2.0 << 1.0;
        QTest::newRow("exact") << 1.5 << 1.5;
        QTest::newRow("down") << 1.004 << 1.0;
        QTest::newRow("up") << 1.006 << 1.01;
        QTest::newRow("half away from zero") << 0.125 << 0.13;
    }
    void bucketsZoomToHundredths() {
        QFETCH(double, zoom);
        QFETCH(double, bucket);
        QCOMPARE(RenderCache::bucket_zoom(zoom), bucket);
    }

    void servesSameBucketFromCacheAndRendersNewBucket() {
        FakeBridge bridge;
        bridge.pages = 5;
        RenderCache cache(&bridge, 24);
        const QPixmap first = cache.get(2, 1.0);
        QVERIFY(!first.isNull());
        QCOMPARE(bridge.renders.load(), 1);
        const QPixmap again = cache.get(2, 1.004);
        QCOMPARE(bridge.renders.load(), 1);
        QCOMPARE(again.cacheKey(), first.cacheKey());
        cache.get(2, 1.006);
        QCOMPARE(bridge.renders.load(), 2);
        QVERIFY(cache.contains(2, 1.01));
        QCOMPARE(cache.size(), 2);
    }

    void refusesBadRequestsWithoutRendering_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("zoom");
        QTest::newRow("zero zoom") << 0 << 0.0;
        QTest::newRow("negative zoom") << 0 << -1.0;
        QTest::newRow("negative page") << -1 << 1.0;
    }
    void refusesBadRequestsWithoutRendering() {
        QFETCH(int, page);
        QFETCH(double, zoom);
        FakeBridge bridge;
        bridge.pages = 3;
        RenderCache cache(&bridge, 24);
        QVERIFY(cache.get(page, zoom).isNull());
        QCOMPARE(bridge.renders.load(), 0);
        QCOMPARE(cache.size(), 0);
    }

    void failedRenderIsRetriedAtEveryCall() {
        FakeBridge bridge;
        bridge.pages = 3;
        bridge.failing_pages = {1};
        RenderCache cache(&bridge, 24);
        QVERIFY(cache.get(1, 1.0).isNull());
        QVERIFY(cache.get(1, 1.0).isNull());
        QCOMPARE(bridge.renders.load(), 2);
        QCOMPARE(cache.size(), 0);
    }

    void nullBridgeRendersNothing() {
        RenderCache cache(nullptr, 24);
        QVERIFY(cache.get(0, 1.0).isNull());
        cache.prefetch_neighbors(3, 1.0, 2, 10);
        bool called = false;
        cache.get_async(0, 1.0, [&](QPixmap p) { called = p.isNull(); });
        QVERIFY(called);
    }

    void evictsLeastRecentlyUsedEntry() {
        FakeBridge bridge;
        bridge.pages = 30;
        RenderCache cache(&bridge, 24);
        for (int p = 0; p < 24; ++p) cache.get(p, 1.0);
        QCOMPARE(cache.size(), 24);
        cache.get(0, 1.0);  // a hit saves the oldest entry
        cache.get(24, 1.0);
        QCOMPARE(cache.size(), 24);
        QVERIFY(cache.contains(0, 1.0));
        QVERIFY(!cache.contains(1, 1.0));
        QVERIFY(cache.contains(2, 1.0));
    }

    void containsIsNotAUse() {
        RenderCache cache(nullptr, 2);
        cache.insert_from_main_thread({0, 1.0}, solid());
        cache.insert_from_main_thread({1, 1.0}, solid());
        QVERIFY(cache.contains(0, 1.0));
        cache.insert_from_main_thread({2, 1.0}, solid());
        QVERIFY(!cache.contains(0, 1.0));
        QVERIFY(cache.contains(1, 1.0));
    }

    void insertingCachedKeyKeepsEarlierPixmap() {
        RenderCache cache(nullptr, 2);
        const QPixmap first = solid();
        cache.insert_from_main_thread({0, 1.0}, first);
        cache.insert_from_main_thread({1, 1.0}, solid());
        cache.insert_from_main_thread({0, 1.0}, solid(8, 8));  // refreshes page 0's last use only
        cache.insert_from_main_thread({2, 1.0}, solid());
        QVERIFY(cache.contains(0, 1.0));
        QVERIFY(!cache.contains(1, 1.0));
        FakeBridge bridge;
        bridge.pages = 3;
        cache.set_bridge(&bridge);  // a new bridge drops everything
        QCOMPARE(cache.size(), 0);
    }

    void invalidatesPageAtEveryBucketAndBucketOnEveryPage() {
        RenderCache cache(nullptr, 24);
        for (int p = 0; p < 4; ++p) {
            cache.insert_from_main_thread({p, 1.0}, solid());
            cache.insert_from_main_thread({p, 1.5}, solid());
        }
        cache.invalidate(3);
        QVERIFY(!cache.contains(3, 1.0));
        QVERIFY(!cache.contains(3, 1.5));
        QCOMPARE(cache.size(), 6);
        cache.invalidate_zoom(1.5);
        QCOMPARE(cache.size(), 3);
        QVERIFY(cache.contains(0, 1.0));
        QVERIFY(!cache.contains(0, 1.5));
    }

    void shrinkingLimitKeepsMostRecentEntry() {
        RenderCache cache(nullptr, 24);
        for (int p = 0; p < 5; ++p) cache.insert_from_main_thread({p, 1.0}, solid());
        cache.set_max_entries(0);
        QCOMPARE(cache.max_entries(), 1);
        QCOMPARE(cache.size(), 1);
        QVERIFY(cache.contains(4, 1.0));
    }

    void prefetchesNeighboursInOrder_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("radius");
        QTest::addColumn<int>("count");
        QTest::addColumn<std::vector<int>>("expected");
        QTest::newRow("middle") << 5 << 2 << 10 << std::vector<int>{4, 6, 3, 7};
        QTest::newRow("first page") << 0 << 2 << 10 << std::vector<int>{1, 2};
        QTest::newRow("last page") << 9 << 2 << 10 << std::vector<int>{8, 7};
        QTest::newRow("radius 0 means 2") << 4 << 0 << 10 << std::vector<int>{3, 5, 2, 6};
        QTest::newRow("no upper bound") << 1 << 2 << 0 << std::vector<int>{0, 2, 3};
    }
    void prefetchesNeighboursInOrder() {
        QFETCH(int, page);
        QFETCH(int, radius);
        QFETCH(int, count);
        QFETCH(std::vector<int>, expected);
        SingleWorker serial;
        FakeBridge bridge;
        bridge.pages = 20;
        bridge.gated = true;  // hold the worker until every request is queued
        RenderCache cache(&bridge, 24);
        cache.prefetch_neighbors(page, 1.0, radius, count);
        bridge.gated = false;
        bridge.gate.release(1);
        settle(bridge, int(expected.size()));
        QCOMPARE(bridge.render_order(), expected);
        for (int p : expected) QVERIFY(cache.contains(p, 1.0));
    }

    void prefetchSkipsCachedPages() {
        FakeBridge bridge;
        bridge.pages = 10;
        RenderCache cache(&bridge, 24);
        cache.get(4, 1.0);
        cache.get(6, 1.0);
        cache.prefetch_neighbors(5, 1.0, 1, 10);
        RenderCache::render_pool()->waitForDone(30000);
        QCOMPARE(bridge.renders.load(), 2);
    }

    void getAsyncDeliversOnGuiThreadThroughCache() {
        FakeBridge bridge;
        bridge.pages = 3;
        RenderCache cache(&bridge, 24);
        QThread* gui = QThread::currentThread();
        QPixmap delivered;
        QThread* delivered_on = nullptr;
        cache.get_async(1, 2.0, [&](QPixmap p) {
            delivered = p;
            delivered_on = QThread::currentThread();
        });
        QTRY_VERIFY(!delivered.isNull());
        QCOMPARE(delivered_on, gui);
        QVERIFY(cache.contains(1, 2.0));
        QCOMPARE(delivered.size(), QSize(1224, 1584));
    }

    // Whole-page images a background render brings in are handed on (the thumbnail column takes them); tiles,
    // parts of a page, are not.
    void wholePageImagesReachTheImageListener() {
        SingleWorker single;
        FakeBridge bridge;
        bridge.pages = 5;
        RenderCache cache(&bridge, 24);
        QList<int> heard;
        cache.set_image_listener([&](int page, const QPixmap& pixmap, quint64) {
            QVERIFY(!pixmap.isNull());
            heard.append(page);
        });
        const RenderCache::Key whole{1, 1.0, -1};
        const RenderCache::Key tile{2, 1.0, 0};
        cache.set_wanted({whole, tile});
        cache.request(whole, 1.0, QRect(), {});
        cache.request(tile, 1.0, QRect(0, 0, 512, 512), {});
        cache.prefetch(3, 1.0);
        settle(bridge, 3);
        QTRY_COMPARE(heard.size(), 2);
        std::sort(heard.begin(), heard.end());
        QCOMPARE(heard, (QList<int>{1, 3}));
    }

    void resultOfRenderStartedBeforeClearIsDropped() {
        FakeBridge bridge;
        bridge.pages = 3;
        bridge.gated = true;
        RenderCache cache(&bridge, 24);
        cache.prefetch(2, 1.0);
        QVERIFY(bridge.started.tryAcquire(1, 30000));
        cache.clear();  // e.g. a page was deleted while page 2 was rendering
        bridge.gate.release();
        settle(bridge, 1);
        QVERIFY(!cache.contains(2, 1.0));
        QCOMPARE(cache.size(), 0);
    }

    // Run under AddressSanitizer: a render still running when its viewer's cache goes away must neither touch
    // the cache afterwards nor outlive the bridge.
    void cacheDestroyedDuringSlowRenderWaitsAndDropsResult() {
        auto bridge = std::make_unique<FakeBridge>();
        bridge->pages = 3;
        bridge->gated = true;
        auto cache = std::make_unique<RenderCache>(bridge.get(), 24);
        bool called = false;
        cache->get_async(1, 1.0, [&](QPixmap) { called = true; });
        QVERIFY(bridge->started.tryAcquire(1, 30000));
        std::thread releaser([&] {
            QThread::msleep(50);  // the render stays "slow" while the cache is being destroyed
            bridge->gate.release();
        });
        cache.reset();
        QCOMPARE(bridge->running.load(), 0);  // the destructor returned only after the render left the bridge
        releaser.join();
        bridge.reset();  // the tab's bridge goes right after its viewer
        RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(!called);
    }

    void renderQueuedBehindDestroyedCacheNeverTouchesBridge() {
        SingleWorker serial;
        auto bridge = std::make_unique<FakeBridge>();
        bridge->pages = 5;
        bridge->gated = true;
        auto cache = std::make_unique<RenderCache>(bridge.get(), 24);
        cache->prefetch(0, 1.0);
        cache->prefetch(1, 1.0);  // waits in the pool's queue behind page 0
        QVERIFY(bridge->started.tryAcquire(1, 30000));
        std::thread releaser([&] {
            QThread::msleep(50);
            bridge->gate.release(2);
        });
        cache.reset();
        releaser.join();
        RenderCache::render_pool()->waitForDone(30000);
        QCOMPARE(bridge->renders.load(), 1);
    }

    // Page renders stuck behind a slow engine take no thread the window's own painting needs: Qt scales a page
    // image on the GUI thread by splitting the work over its global pool and waiting for the pieces, so renders
    // queued there would hold the window still until the engine answered. Here every render waits at a gate
    // that opens only after 5 s; the scaling must be done before that.
    void scalingAnImageNeverWaitsForPageRenders() {
        FakeBridge bridge;
        const int renders = std::max(QThreadPool::globalInstance()->maxThreadCount(),
                                     RenderCache::render_pool()->maxThreadCount()) + 2;
        bridge.pages = renders;
        bridge.gated = true;
        RenderCache cache(&bridge, renders + 4);
        for (int page = 0; page < renders; ++page) cache.get_async(page, 1.0, {});
        QVERIFY(bridge.started.tryAcquire(1, 30000));

        std::atomic<bool> gate_opened{false};
        std::thread opener([&] {
            QThread::msleep(5000);
            gate_opened = true;
            bridge.gate.release(renders);
        });
        QImage page_image(4000, 4000, QImage::Format_ARGB32_Premultiplied);
        page_image.fill(Qt::white);
        const QImage shown = page_image.scaled(1000, 1000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const bool waited_for_renders = gate_opened.load();
        opener.join();
        settle(bridge, renders);
        QCOMPARE(shown.size(), QSize(1000, 1000));
        QVERIFY2(!waited_for_renders, "the GUI thread's image scaling waited for page renders");
    }

    // A page the bridge draws without the engine (a page of photographs, decoded on the rendering thread)
    // lets the engine go while it is drawn: the next page is rendered meanwhile, not after it.
    void aPageOfPhotographsLetsTheEngineGoWhileItIsDrawn() {
        FakeBridge bridge;
        bridge.pages = 2;
        bridge.takes_engine = true;
        bridge.photograph_pages = {0};
        RenderCache cache(&bridge, 8);
        QPixmap photographs, next;
        cache.get_async(0, 1.0, [&](const QPixmap& p) { photographs = p; });
        QVERIFY(bridge.drawing.tryAcquire(1, 30000));
        cache.get_async(1, 1.0, [&](const QPixmap& p) { next = p; });
        const bool rendered_meanwhile = QTest::qWaitFor([&] { return !next.isNull(); }, 30000);
        bridge.drawing_gate.release();
        QTRY_VERIFY(!photographs.isNull());
        QTRY_VERIFY(!next.isNull());
        QVERIFY2(rendered_meanwhile, "the next page waited for the engine until the photographs were drawn");
    }

    void throttleAllowsOnePrefetchPer500Ms() {
        PrefetchThrottle::reset();
        QVERIFY(PrefetchThrottle::try_acquire());
        QVERIFY(!PrefetchThrottle::try_acquire());
        QVERIFY(!PrefetchThrottle::try_acquire());
        PrefetchThrottle::reset();
        QVERIFY(PrefetchThrottle::try_acquire());
    }

    // The byte budget bounds the cache as well as the count: large images push the oldest out.
    void byteBudgetEvictsOldestImages() {
        FakeBridge bridge;
        bridge.pages = 10;
        RenderCache cache(&bridge, 24);
        const qint64 one = 400 * 400 * 4;
        cache.set_byte_budget(3 * one);
        for (int p = 0; p < 5; ++p) cache.insert_from_main_thread({p, 1.0}, solid(400, 400));
        QCOMPARE(cache.size(), 3);
        QCOMPARE(cache.bytes(), 3 * one);
        QVERIFY(!cache.contains(0, 1.0) && !cache.contains(1, 1.0));
        QVERIFY(cache.contains(4, 1.0));
        cache.set_byte_budget(one);  // shrinking evicts at once
        QCOMPARE(cache.size(), 1);
        cache.clear();
        QCOMPARE(cache.bytes(), 0);
    }

    // More pages on screen than the limit: the floor keeps them all, so a repaint never evicts its own pages.
    void entryFloorKeepsEveryVisiblePage() {
        FakeBridge bridge;
        bridge.pages = 40;
        RenderCache cache(&bridge, 24);
        cache.set_entry_floor(34);
        for (int p = 0; p < 30; ++p) cache.insert_from_main_thread({p, 0.2}, solid());
        QCOMPARE(cache.size(), 30);
        cache.set_entry_floor(0);
        cache.insert_from_main_thread({30, 0.2}, solid());
        QCOMPARE(cache.size(), 24);
    }

    // An on-demand request renders once however often it is asked for, and one the view no longer wants
    // never reaches the engine.
    void requestRendersOnceAndDropsWhatIsNoLongerWanted() {
        SingleWorker single;
        FakeBridge bridge;
        bridge.pages = 10;
        bridge.gated = true;
        RenderCache cache(&bridge, 24);
        const RenderCache::Key wanted{1, 1.0, -1};
        const RenderCache::Key gone{2, 1.0, -1};
        const RenderCache::Key blocker{0, 1.0, -1};
        cache.set_wanted({wanted, gone, blocker});
        int ready = 0;
        cache.request(blocker, 1.0, QRect(), [&] { ++ready; });
        QVERIFY(bridge.started.tryAcquire(1, 30000));  // the single worker is busy with the blocker
        cache.request(wanted, 1.0, QRect(), [&] { ++ready; });
        cache.request(wanted, 1.0, QRect(), [&] { ++ready; });
        cache.request(gone, 1.0, QRect(), [&] { ++ready; });
        cache.set_wanted({wanted, blocker});  // the view moved on: page 2 is off screen
        bridge.gate.release(10);
        QTRY_COMPARE(ready, 2);
        RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        const auto order = bridge.render_order();
        QCOMPARE(std::count(order.begin(), order.end(), 1), 1L);
        QCOMPARE(std::count(order.begin(), order.end(), 2), 0L);
        QVERIFY(cache.contains(1, 1.0));
        QVERIFY(!cache.contains(2, 1.0));
    }

    // Paging on while the engine is busy with a slow page: each page passed was asked for and taken up by a
    // worker, but when the engine comes free it goes to the page now on screen, and no page passed is rendered.
    void pagesTheViewLeftNeverTakeTheEngineBeforeThePageOnScreen() {
        FakeBridge bridge;
        bridge.pages = 12;
        bridge.takes_engine = true;
        RenderCache cache(&bridge, 24);
        int ready = 0;
        {
            pelmar::engine::EngineLock slow_page;  // another page's render holds the engine
            for (int page = 0; page < 10; ++page) {
                const RenderCache::Key key{page, 1.0, -1};
                cache.set_wanted({key});
                cache.request(key, 1.0, QRect(), [&] { ++ready; });
                QTest::qWait(40);  // a key every 40 ms: the workers take the requests up meanwhile
            }
        }
        QTRY_COMPARE(ready, 1);
        RenderCache::render_pool()->waitForDone(30000);
        QCoreApplication::processEvents();
        QCOMPARE(bridge.render_order(), std::vector<int>{9});
        QVERIFY(cache.contains(9, 1.0));
    }

    // The view leaves a page while its render is running (slow, holding the engine): the render gives the engine
    // up at once and the page now on screen renders next.
    void aRenderTheViewLeftStopsForThePageOnScreen() {
        FakeBridge bridge;
        bridge.pages = 12;
        bridge.takes_engine = true;
        bridge.gated = true;
        RenderCache cache(&bridge, 24);
        const OpenGateAtEnd open_gate{bridge};
        int ready = 0;
        const RenderCache::Key left{3, 1.0, -1}, shown{7, 1.0, -1};
        cache.set_wanted({left});
        cache.request(left, 1.0, QRect(), [&] { ++ready; });
        QVERIFY(bridge.started.tryAcquire(1, 30000));
        cache.set_wanted({shown});
        cache.request(shown, 1.0, QRect(), [&] { ++ready; });
        // Page 7 reaches the engine while page 3's render is still held: page 3 gave it up.
        QVERIFY2(bridge.started.tryAcquire(1, 30000),
                 "the page on screen waited for the render the view left");
        bridge.gate.release();
        QTRY_COMPARE(ready, 1);
        QCOMPARE(bridge.given_up(), std::vector<int>{3});
        QCOMPARE(bridge.render_order(), std::vector<int>{7});
        QVERIFY(cache.contains(7, 1.0));
        QVERIFY(!cache.contains(3, 1.0));
    }

    // Prefetches postponed while a page on screen renders come back later; by then the user has paged far on,
    // or zoomed, and the neighbours asked for the view left behind are never rendered, while those of the view
    // now shown are.
    void aPostponedPrefetchTheViewLeftIsNeverRendered_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<std::vector<int>>("rendered");
        QTest::newRow("paged far on") << 40 << 1.0 << std::vector<int>{38, 39, 41, 42};
        QTest::newRow("zoomed in") << 0 << 2.0 << std::vector<int>{1, 2};
    }
    void aPostponedPrefetchTheViewLeftIsNeverRendered() {
        QFETCH(int, page);
        QFETCH(double, zoom);
        QFETCH(std::vector<int>, rendered);
        FakeBridge bridge;
        bridge.pages = 60;
        RenderCache cache(&bridge, 24);
        cache.set_wanted({RenderCache::Key{0, 1.0, -1}});
        {
            pelmar::engine::ShownPageRender busy;  // a page on screen is rendering: prefetches wait
            cache.prefetch_neighbors(0, 1.0, 2, bridge.pages);
            QTest::qWait(150);  // the workers postpone them
            cache.set_wanted({RenderCache::Key{page, zoom, -1}});
            cache.prefetch_neighbors(page, zoom, 2, bridge.pages);
        }
        QTRY_COMPARE_WITH_TIMEOUT(bridge.renders.load(), int(rendered.size()), 30000);
        QTest::qWait(1000);  // long after the postponed prefetches came back
        RenderCache::render_pool()->waitForDone(30000);
        std::vector<int> order = bridge.render_order();
        std::sort(order.begin(), order.end());
        QCOMPARE(order, rendered);
        for (int p : rendered) QVERIFY(cache.contains(p, zoom));
    }

    // A prefetch postponed while the user paged comes back after its page was drawn on screen: it is not
    // rendered a second time.
    void aPostponedPrefetchOfAPageDrawnMeanwhileIsNotRenderedAgain() {
        FakeBridge bridge;
        bridge.pages = 10;
        RenderCache cache(&bridge, 24);
        cache.set_wanted({RenderCache::Key{0, 1.0, -1}});
        {
            pelmar::engine::ShownPageRender busy;
            cache.prefetch(1, 1.0);
            QTest::qWait(100);  // the workers postpone it
            cache.insert_from_main_thread(RenderCache::Key{1, 1.0, -1}, solid());  // page 1 drawn on screen
        }
        QTest::qWait(1000);  // long after the postponed prefetch came back
        RenderCache::render_pool()->waitForDone(30000);
        QCOMPARE(bridge.renders.load(), 0);
    }

    // The view paints a margin around the viewport ahead of a scroll. When the engine comes free, the page in
    // the viewport itself renders before one asked for earlier that is only in that margin, also when the view
    // moved after both were asked for (page 4 came into the viewport from the margin, page 3 left it for there).
    void aPageInTheViewportRendersBeforeOneInTheMarginAroundIt_data() {
        QTest::addColumn<bool>("view_moved");
        QTest::newRow("as asked") << false;
        QTest::newRow("after the view moved") << true;
    }
    void aPageInTheViewportRendersBeforeOneInTheMarginAroundIt() {
        QFETCH(bool, view_moved);
        FakeBridge bridge;
        bridge.pages = 10;
        bridge.takes_engine = true;
        RenderCache cache(&bridge, 24);
        const RenderCache::Key above{3, 1.0, -1}, below{4, 1.0, -1};
        int ready = 0;
        {
            pelmar::engine::EngineLock busy;  // another render holds the engine while both are asked for
            cache.request(above, 1.0, QRect(), [&] { ++ready; }, view_moved);
            cache.request(below, 1.0, QRect(), [&] { ++ready; }, !view_moved);
            if (view_moved) cache.set_wanted({above, below}, {above});
            QTest::qWait(50);  // the workers wait for the engine
        }
        QTRY_COMPARE(ready, 2);
        RenderCache::render_pool()->waitForDone(30000);
        QCOMPARE(bridge.render_order(), (std::vector<int>{4, 3}));
    }

    // Paging on while a slow page renders: the page moves from the viewport into the margin painted around it
    // and the next one comes into the viewport. The render of the first gives the engine up for the page now in
    // the viewport, and renders after it, as it is still painted.
    void aPageThatLeftTheViewportForTheMarginGivesTheEngineUp() {
        FakeBridge bridge;
        bridge.pages = 12;
        bridge.takes_engine = true;
        bridge.gated = true;
        RenderCache cache(&bridge, 24);
        const OpenGateAtEnd open_gate{bridge};
        int ready = 0;
        const RenderCache::Key left{3, 1.0, -1}, next{4, 1.0, -1};
        cache.set_wanted({left});
        cache.request(left, 1.0, QRect(), [&] { ++ready; });
        QVERIFY(bridge.started.tryAcquire(1, 30000));
        cache.set_wanted({left, next}, {left});
        cache.request(next, 1.0, QRect(), [&] { ++ready; });
        QVERIFY2(bridge.started.tryAcquire(1, 30000),
                 "the page in the viewport waited for one in the margin");
        bridge.gated = false;
        bridge.gate.release(4);
        QTRY_COMPARE(ready, 2);
        RenderCache::render_pool()->waitForDone(30000);
        QCOMPARE(bridge.given_up(), std::vector<int>{3});
        QCOMPARE(bridge.render_order(), (std::vector<int>{4, 3}));
    }

    // A page the view moved from the viewport into the margin painted around it holds background work back no
    // longer, neither while it waits for the engine nor while it renders: the thumbnails beside the view are on
    // screen, the margin is not.
    void aPageThatLeftTheViewportForTheMarginHoldsNoBackgroundWorkBack() {
        SingleWorker single;
        FakeBridge bridge;
        bridge.pages = 5;
        bridge.gated = true;
        const OpenGateAtEnd open_gate{bridge};
        RenderCache cache(&bridge, 24);
        const RenderCache::Key first{0, 1.0, -1}, second{1, 1.0, -1};
        cache.set_wanted({first, second});
        cache.request(first, 1.0, QRect(), {});
        QVERIFY(bridge.started.tryAcquire(1, 30000));  // the first renders; the second waits for the engine
        cache.request(second, 1.0, QRect(), {});
        cache.set_wanted({first, second}, {second});  // the view moved on: the second is only in the margin now
        bridge.gate.release();
        QVERIFY(bridge.started.tryAcquire(1, 30000));  // the second renders now
        QTRY_VERIFY(cache.contains(0, 1.0));           // the first's image was handed over
        QVERIFY2(!pelmar::engine::shown_page_waiting(), "a page in the margin holds background work back");
        bridge.gate.release();
        QTRY_VERIFY(cache.contains(1, 1.0));
    }

    // A page on screen keeps background work standing back until its image is handed over on the GUI thread,
    // not only until the engine is done with it: a thumbnail render that started in between would draw again
    // the page the thumbnail column is about to take from the view.
    void aPageOnScreenHoldsBackgroundWorkUntilItsImageIsHandedOver() {
        SingleWorker single;
        FakeBridge bridge;
        bridge.pages = 5;
        bridge.gated = true;
        RenderCache cache(&bridge, 24);
        const RenderCache::Key shown{2, 1.0, -1};
        cache.set_wanted({shown});
        std::optional<bool> waiting_at_hand_over;
        cache.set_image_listener(
            [&](int, const QPixmap&, quint64) { waiting_at_hand_over = pelmar::engine::shown_page_waiting(); });
        cache.request(shown, 1.0, QRect(), {});
        QVERIFY(bridge.started.tryAcquire(1, 30000));
        bridge.gated = false;
        bridge.gate.release();
        RenderCache::render_pool()->waitForDone(30000);  // the engine is done; the image is on its way
        QVERIFY2(pelmar::engine::shown_page_waiting(), "background work may start before the image is handed over");
        QTRY_VERIFY(waiting_at_hand_over.has_value());
        QVERIFY(*waiting_at_hand_over);
        QCoreApplication::processEvents();
        QVERIFY(!pelmar::engine::shown_page_waiting());
    }

    // A finished render can be handed over before its queued call comes (a paint that would go out without
    // it): the callback and the image listener run then, once, and the queued call later finds nothing left.
    void aFinishedRenderIsHandedOverOnceWhenAskedBeforeItsQueuedCall() {
        FakeBridge bridge;
        bridge.pages = 5;
        RenderCache cache(&bridge, 24);
        const RenderCache::Key shown{2, 1.0, -1};
        cache.set_wanted({shown});
        int heard = 0, ready = 0;
        cache.set_image_listener([&](int, const QPixmap&, quint64) { ++heard; });
        cache.request(shown, 1.0, QRect(), [&] { ++ready; });
        RenderCache::render_pool()->waitForDone(30000);
        QCOMPARE(ready, 0);
        cache.hand_over_finished();
        QCOMPARE(ready, 1);
        QCOMPARE(heard, 1);
        QVERIFY(cache.contains(2, 1.0));
        QVERIFY(!pelmar::engine::shown_page_waiting());
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(ready, 1);
        QCOMPARE(heard, 1);
        QCOMPARE(bridge.renders.load(), 1);
    }

    // A paint that waits for the pages in the viewport being drawn hands each over as it finishes and goes on
    // then, not at its time limit; it waits for nothing else (a page only in the margin, nothing asked for),
    // and a page slower than its limit is left to come later.
    void handingOverTheViewsRendersWaitsForThePagesInTheViewportAlone_data() {
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("in_viewport");
        QTest::addColumn<int>("drawn_after_ms");  // after the render starts; -1: not within the test
        QTest::addColumn<bool>("handed_over");
        QTest::newRow("in the viewport, drawn meanwhile") << true << true << 40 << true;
        QTest::newRow("in the viewport, slower than the wait") << true << true << -1 << false;
        QTest::newRow("only in the margin") << true << false << -1 << false;
        QTest::newRow("nothing asked for") << false << true << -1 << false;
    }
    void handingOverTheViewsRendersWaitsForThePagesInTheViewportAlone() {
        QFETCH(bool, asked);
        QFETCH(bool, in_viewport);
        QFETCH(int, drawn_after_ms);
        QFETCH(bool, handed_over);
        FakeBridge bridge;
        bridge.pages = 5;
        bridge.gated = true;
        RenderCache cache(&bridge, 24);
        const OpenGateAtEnd open_gate{bridge};
        const RenderCache::Key key{2, 1.0, -1};
        cache.set_wanted({key}, in_viewport ? QSet<RenderCache::Key>() : QSet<RenderCache::Key>{key});
        int ready = 0;
        if (asked) {
            cache.request(key, 1.0, QRect(), [&] { ++ready; }, in_viewport);
            QVERIFY(bridge.started.tryAcquire(1, 30000));
        }
        std::thread releaser([&bridge, drawn_after_ms] {
            if (drawn_after_ms < 0) return;
            QThread::msleep(drawn_after_ms);
            bridge.gate.release();
        });
        const int limit_ms = drawn_after_ms < 0 ? 300 : 20000;
        QElapsedTimer waited;
        waited.start();
        cache.hand_over_view_renders(limit_ms);
        const qint64 ms = waited.elapsed();
        releaser.join();
        QCOMPARE(ready, handed_over ? 1 : 0);
        QCOMPARE(cache.contains(2, 1.0), handed_over);
        if (handed_over) QVERIFY2(ms < 10000, "waited to its limit for a page handed over long before");
        const bool waits = asked && in_viewport;
        if (waits && !handed_over) QVERIFY2(ms >= limit_ms - 10, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        if (!waits) QVERIFY2(ms < 200, qPrintable(QStringLiteral("waited %1 ms for nothing on screen").arg(ms)));
    }

    // What would draw a page itself (its thumbnail) hears that the page's image is on its way, and that it no
    // longer is only after the image was handed over. A prefetch postponed while a page on screen renders stays
    // on its way meanwhile: it is not reported as ended while it waits to go again.
    void aPageImageStaysOnItsWayWhileItsPrefetchIsPostponed() {
        FakeBridge bridge;
        bridge.pages = 10;
        RenderCache cache(&bridge, 24);
        cache.set_wanted({RenderCache::Key{1, 1.0, -1}});
        QStringList heard;
        cache.set_image_listener([&](int page, const QPixmap&, quint64) { heard << QStringLiteral("image %1").arg(page); });
        cache.set_render_listener([&](int page, bool coming) {
            heard << QStringLiteral("%1 %2").arg(page).arg(coming ? "coming" : "ended");
        });
        {
            pelmar::engine::ShownPageRender busy;  // a page on screen renders: the prefetch is postponed
            cache.prefetch(2, 1.0);
            QTRY_VERIFY(cache.image_coming(2));
            QTest::qWait(200);  // the workers postpone it, more than once
            QCOMPARE(heard, QStringList{"2 coming"});
            QVERIFY(cache.image_coming(2));
            QCOMPARE(bridge.renders.load(), 0);
        }
        QTRY_COMPARE(heard, (QStringList{"2 coming", "image 2", "2 ended"}));
        QVERIFY(!cache.image_coming(2));
    }

    // A tile is the same pixels as the part of the whole page image it covers.
    void tileRegionMatchesTheWholePage() {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("tile.pdf");
        pelmar::test::PageSpec page;
        page.rects = {{QRectF(100, 300, 200, 150), QColor(0, 0, 255)}};
        page.text = {{QStringLiteral("Tiles"), 120, 500, 40}};
        QVERIFY(pelmar::test::make_pdf(pdf, {page}));
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(pdf));
        const QImage whole = bridge.render_page(0, 2.0f);
        const QRect region(180, 600, 512, 512);
        const QImage tile = bridge.render_page_region(0, 2.0f, region);
        QCOMPARE(tile.size(), region.size());
        // Same pixels up to the engine's anti-aliasing of glyph edges, which may fall a little differently.
        const QImage expected = whole.copy(region).convertToFormat(tile.format());
        int differing = 0;
        for (int y = 0; y < tile.height(); ++y) {
            for (int x = 0; x < tile.width(); ++x) {
                const QColor a = tile.pixelColor(x, y), b = expected.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                        std::abs(a.blue() - b.blue()) >
                    96)
                    ++differing;
            }
        }
        QVERIFY2(differing < tile.width() * tile.height() / 200, qPrintable(QString::number(differing)));
        // The blue block (x 100..300, y 300..450 in points) lands where the whole image has it.
        const QPoint in_block = QPoint(400, 1584 - 750) - region.topLeft();
        QCOMPARE(tile.pixelColor(in_block), QColor(0, 0, 255));
        // A region reaching past the page is cut at its edge.
        const QImage edge = bridge.render_page_region(0, 2.0f, QRect(1000, 1400, 512, 512));
        QCOMPARE(edge.size(), QSize(whole.width() - 1000, whole.height() - 1400));
    }
};

QTEST_MAIN(TestRenderCache)
#include "test_render_cache.moc"
