// The page the user looks at goes first: the engine lock goes to a thread drawing a page on screen before
// those drawing neighbours or thumbnails, and a thumbnail render holding the engine stops for a page on
// screen.
#include <QSignalSpy>
#include <QTest>

#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <thread>
#include <vector>

#include "bridge/pdfium/engine.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/panels/thumbnail_loader.h"
#include "support/work_pools/work_pools.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/text_layer_manager.h"

using pelmar::engine::EngineLock;
using pelmar::engine::EngineUse;
using pelmar::engine::EngineUseScope;
using pelmar::test::FakeBridge;
using pelmar::ui::panels::ThumbnailLoader;
using pelmar::ui::viewer::RenderCache;
using pelmar::ui::viewer::TextLayerManager;


namespace {

// Whatever happens, no render is left waiting at the gate when the test ends.
struct GateOpenAtTheEnd {
    FakeBridge& bridge;
    ~GateOpenAtTheEnd() {
        bridge.gated = false;
        bridge.gate.release(64);
    }
};

// Threads that each wait for the engine as one use, and note in which order they got it.
class EngineWaiters {
public:
    ~EngineWaiters() {
        for (std::thread& t : threads_) t.join();
    }
    // Starts a thread that waits for the engine as `use`, and returns once it waits.
    void add(const QString& name, EngineUse use) {
        const int before = pelmar::engine::engine_mutex().waiting();
        threads_.emplace_back([this, name, use] {
            const EngineUseScope scope(use);
            const EngineLock engine;
            QMutexLocker lock(&mutex_);
            order_.append(name);
        });
        QTRY_VERIFY_WITH_TIMEOUT(pelmar::engine::engine_mutex().waiting() > before, 30000);
    }
    void join() {
        for (std::thread& t : threads_) t.join();
        threads_.clear();
    }
    QStringList order() {
        QMutexLocker lock(&mutex_);
        return order_;
    }

private:
    QMutex mutex_;
    QStringList order_;
    std::vector<std::thread> threads_;
};

}  // namespace

class TestEnginePriority : public QObject {
    Q_OBJECT

private slots:
    // One thread holds the engine while others queue up for it in the order of the row: once it lets go, the
    // engine goes to the page on screen first, then to the neighbours, then to thumbnails and the index.
    void theEngineGoesToThePageOnScreenFirst_data() {
        QTest::addColumn<QStringList>("arrivals");
        QTest::addColumn<QStringList>("served");
        QTest::newRow("the view after thumbnails")
            << QStringList{"thumbnail", "index", "view"} << QStringList{"view", "thumbnail", "index"};
        QTest::newRow("the view after a neighbour and a thumbnail")
            << QStringList{"thumbnail", "prefetch", "view"} << QStringList{"view", "prefetch", "thumbnail"};
        QTest::newRow("a neighbour after thumbnails")
            << QStringList{"thumbnail", "index", "prefetch"} << QStringList{"prefetch", "thumbnail", "index"};
    }
    void theEngineGoesToThePageOnScreenFirst() {
        QFETCH(QStringList, arrivals);
        QFETCH(QStringList, served);
        const QHash<QString, EngineUse> uses{{"view", EngineUse::View},
                                             {"prefetch", EngineUse::Prefetch},
                                             {"thumbnail", EngineUse::Background},
                                             {"index", EngineUse::Background}};
        EngineWaiters waiters;
        {
            const EngineUseScope scope(EngineUse::Background);
            const EngineLock held;  // a thumbnail render holds the engine
            for (const QString& name : arrivals) waiters.add(name, uses.value(name));
        }
        waiters.join();
        const QStringList order = waiters.order();
        // EngineWaiters of one use are served in no particular order: only the uses' order is checked.
        QStringList uses_served, uses_expected;
        for (const QString& name : order) uses_served.append(QString::number(int(uses.value(name))));
        for (const QString& name : served) uses_expected.append(QString::number(int(uses.value(name))));
        QCOMPARE(uses_served, uses_expected);
        QCOMPARE(order.first(), served.first());
    }

    // The lock stays recursive: a thread holding it takes it again at once, whatever waits meanwhile.
    void aThreadHoldingTheEngineTakesItAgain() {
        EngineWaiters waiters;
        {
            const EngineUseScope scope(EngineUse::Background);
            const EngineLock held;
            waiters.add(QStringLiteral("view"), EngineUse::View);
            QVERIFY(pelmar::engine::view_waiting());
            QVERIFY(pelmar::engine::engine_mutex().try_lock());
            pelmar::engine::engine_mutex().unlock();
            const EngineLock again;
        }
        waiters.join();
        QCOMPARE(waiters.order(), QStringList{"view"});
        QVERIFY(!pelmar::engine::view_waiting());
    }

    // A thumbnail render holds the engine (it is slow: a large page) when the page view asks for the page on
    // screen: the thumbnail stops, the page on screen is drawn first, and the thumbnail follows.
    void aPageOnScreenIsDrawnBeforeTheThumbnailHoldingTheEngine() {
        FakeBridge bridge;
        bridge.pages = 12;
        bridge.takes_engine = true;
        bridge.gated = true;
        ThumbnailLoader loader;
        RenderCache cache(&bridge, 24);
        // Declared after the loader and the cache: the gate opens before they wait for their renders to end.
        const GateOpenAtTheEnd open_gate{bridge};
        loader.set_bridge(&bridge, 1);
        QSignalSpy thumbnails(&loader, &ThumbnailLoader::thumbnail_rendered);
        QVERIFY(loader.request(5));
        QVERIFY(bridge.started.tryAcquire(1, 30000));  // the thumbnail of page 5 holds the engine
        const RenderCache::Key shown{2, 1.0, -1};
        cache.set_wanted({shown});
        int ready = 0;
        cache.request(shown, 1.0, QRect(), [&] { ++ready; });
        // Page 2 reaches the engine while the thumbnail's render is still held at the gate: the thumbnail let
        // the engine go.
        QVERIFY2(bridge.started.tryAcquire(1, 30000), "the page on screen waited for the thumbnail");
        bridge.gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(ready, 1, 30000);
        QCOMPARE(bridge.render_order().front(), 2);
        QVERIFY(cache.contains(2, 1.0));
        // The thumbnail stopped, and goes again once the page is drawn.
        QCOMPARE(bridge.given_up(), std::vector<int>{5});
        bridge.gated = false;
        bridge.gate.release(4);
        QTRY_COMPARE_WITH_TIMEOUT(thumbnails.count(), 1, 30000);
        QCOMPARE(thumbnails.at(0).at(0).toInt(), 5);
        RenderCache::render_pool()->waitForDone(30000);
    }

    // Every shared worker is taken by a page render waiting for the engine and more renders queue behind them
    // (the neighbours of the pages turned past) when the user drags over the page on screen: its text is read
    // by the first worker that comes free, not after the queued renders.
    void theTextOfThePageActedOnIsReadBeforeQueuedRenders() {
        FakeBridge bridge;
        bridge.pages = 12;
        bridge.set_line(3, QStringLiteral("the page on screen"));
        TextLayerManager manager(&bridge, 8);
        QThreadPool* workers = pelmar::work_pool(pelmar::WorkPool::PageRenders);
        const int busy = workers->maxThreadCount();
        QSemaphore engine_free, running;
        // Whatever happens, the renders end before the test does.
        struct Release {
            QSemaphore& engine;
            int count;
            ~Release() { engine.release(count); }
        } release{engine_free, busy};
        for (int i = 0; i < busy; ++i)
            workers->start([&] {
                running.release();
                engine_free.acquire();
            });
        QVERIFY(running.tryAcquire(busy, 30000));
        // Renders queued behind them note how many text reads had been asked of the bridge when their turn came.
        QMutex seen_mutex;
        QList<int> reads_seen_by_renders;
        for (int i = 0; i < 3; ++i)
            workers->start([&] {
                QMutexLocker lock(&seen_mutex);
                reads_seen_by_renders.append(bridge.text_page_requests.load());
            });
        QSignalSpy loaded(&manager, &TextLayerManager::layer_loaded);
        QVERIFY(manager.loaded(3) == nullptr);  // read on a worker
        // One render ends: its worker is the first that comes free.
        engine_free.release(1);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 30000);
        QVERIFY(manager.loaded(3) != nullptr);
        engine_free.release(busy - 1);
        release.count = 0;
        QVERIFY(workers->waitForDone(30000));
        QCOMPARE(reads_seen_by_renders, QList<int>({1, 1, 1}));
    }
};

QTEST_MAIN(TestEnginePriority)
#include "test_engine_priority.moc"
