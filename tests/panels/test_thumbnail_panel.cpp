#include <QListWidget>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "bridge/pdfium/engine.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/panels/thumbnail_loader.h"
#include "ui/panels/thumbnail_panel.h"

using pelmar::test::FakeBridge;
using pelmar::ui::panels::ThumbnailLoader;
using pelmar::ui::panels::ThumbnailPanel;

namespace {

std::set<int> rendered_pages(FakeBridge& bridge) {
    const std::vector<int> order = bridge.render_order();
    return {order.begin(), order.end()};
}

// The first and last item that intersect the list's viewport.
std::pair<int, int> visible_range(QListWidget* list) {
    const QRect viewport(QPoint(0, 0), list->viewport()->size());
    int first = -1;
    int last = -1;
    for (int i = 0; i < list->count(); ++i) {
        if (!list->visualItemRect(list->item(i)).intersects(viewport)) continue;
        if (first < 0) first = i;
        last = i;
    }
    return {first, last};
}

std::set<int> pages_between(int from, int to) {
    std::set<int> pages;
    for (int p = from; p <= to; ++p) pages.insert(p);
    return pages;
}

// Lets go of a gated render from another thread after a short while, so the GUI thread can block on it.
std::thread release_later(FakeBridge& bridge, int permits = 1) {
    return std::thread([&bridge, permits] {
        QThread::msleep(50);
        bridge.gate.release(permits);
    });
}

// Opens a gated bridge when it goes, so a failed check never leaves the panel's destructor waiting on a render.
struct OpenGateAtEnd {
    FakeBridge& bridge;
    ~OpenGateAtEnd() {
        bridge.gated = false;
        bridge.gate.release(1000);
    }
};

struct Rig {
    FakeBridge bridge;
    std::unique_ptr<ThumbnailPanel> panel;

    explicit Rig(int pages, QSize size = QSize(200, 600)) {
        bridge.pages = pages;
        panel = std::make_unique<ThumbnailPanel>(nullptr, &bridge);
        panel->resize(size);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }
    ~Rig() { panel.reset(); }

    QListWidget* list() const { return panel->list(); }
    // Waits until every requested thumbnail came back.
    void settle() {
        QTRY_VERIFY(bridge.renders.load() > 0);
        QTRY_COMPARE(panel->loader()->pending_count(), 0);
    }
};

}  // namespace

class TestThumbnailPanel : public QObject {
    Q_OBJECT

private slots:
    void rendersVisiblePagesAndTwoOnEachSide() {
        Rig rig(100);
        rig.panel->set_page_count(100);
        rig.settle();
        const auto [top_first, top_last] = visible_range(rig.list());
        QVERIFY(top_first == 0 && top_last >= 1);
        QCOMPARE(rendered_pages(rig.bridge), pages_between(0, top_last + 2));
        QCOMPARE(rig.bridge.renders.load(), top_last + 3);

        rig.list()->scrollToItem(rig.list()->item(40), QAbstractItemView::PositionAtTop);
        const int before = rig.bridge.renders.load();
        QTRY_VERIFY(rig.bridge.renders.load() > before);
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        const auto [first, last] = visible_range(rig.list());
        QVERIFY(first >= 39 && first <= 40);
        std::set<int> expected = pages_between(0, top_last + 2);
        expected.merge(pages_between(first - 2, last + 2));
        QCOMPARE(rendered_pages(rig.bridge), expected);
        QCOMPARE(rig.bridge.renders.load(), int(expected.size()));
        for (int p = first - 2; p <= last + 2; ++p) QVERIFY(!rig.list()->item(p)->icon().isNull());
        QVERIFY(rig.list()->item(last + 3)->icon().isNull());
    }

    void rendersEachPageOnce() {
        Rig rig(30);
        rig.panel->set_page_count(30);
        rig.settle();
        const int settled = rig.bridge.renders.load();

        // Passes over pages that already hold icons render nothing.
        for (int i = 0; i < 3; ++i) QMetaObject::invokeMethod(rig.panel.get(), "request_visible_thumbnails");
        rig.panel->set_current_page(1);
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        QCOMPARE(rig.bridge.renders.load(), settled);

        // A page asked for again while its render runs is not queued a second time.
        rig.panel->set_thumbnail(2, QPixmap());
        rig.bridge.gated = true;
        rig.panel->request_thumbnail(2);
        QTRY_COMPARE(rig.bridge.running.load(), 1);
        rig.panel->request_thumbnail(2);
        rig.panel->set_current_page(2);
        QMetaObject::invokeMethod(rig.panel.get(), "request_visible_thumbnails");
        QCOMPARE(rig.panel->loader()->pending_count(), 1);
        rig.bridge.gate.release(10);
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        QCOMPARE(rig.bridge.renders.load(), settled + 1);
        QVERIFY(!rig.list()->item(2)->icon().isNull());
    }

    void scrollBurstRendersOnceWhereItSettles() {
        Rig rig(200);
        rig.panel->set_page_count(200);
        rig.settle();
        const int settled = rig.bridge.renders.load();
        QScrollBar* bar = rig.list()->verticalScrollBar();
        const int step = rig.list()->visualItemRect(rig.list()->item(1)).top() -
                         rig.list()->visualItemRect(rig.list()->item(0)).top();
        QVERIFY(step > 0);

        QElapsedTimer clock;
        clock.start();
        for (int page = 10; page <= 120; page += 10) bar->setValue(page * step);
        // Nothing is asked before the burst has settled for 100 ms.
        QCOMPARE(rig.panel->loader()->pending_count(), 0);
        QTRY_VERIFY(rig.bridge.renders.load() > settled);
        QVERIFY(clock.elapsed() >= 100);
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);

        const auto [first, last] = visible_range(rig.list());
        QVERIFY(first >= 118 && first <= 120);
        QCOMPARE(rig.bridge.renders.load(), settled + (last + 2) - (first - 2) + 1);
        for (int p : rendered_pages(rig.bridge)) QVERIFY(p < 10 || p >= first - 2);
    }

    void samePageCountRebuildsAndRendersNothing() {
        Rig rig(10);
        rig.panel->set_page_count(10);
        rig.settle();
        rig.panel->set_current_page(0);
        const int renders = rig.bridge.renders.load();
        QListWidgetItem* first_item = rig.list()->item(0);
        rig.panel->set_thumbnail(0, QPixmap());  // a pass would render page 0 again

        rig.panel->set_page_count(10);
        QTest::qWait(150);
        QCOMPARE(rig.list()->item(0), first_item);
        QCOMPARE(rig.panel->current_page(), 0);
        QCOMPARE(rig.bridge.renders.load(), renders);
    }

    void zeroTwiceChangesNothing() {
        Rig rig(10);
        rig.panel->set_page_count(0);
        QTest::qWait(100);
        QCOMPARE(rig.list()->count(), 0);
        QVERIFY(rig.panel->isEnabled());
        QCOMPARE(rig.bridge.renders.load(), 0);
    }

    void negativeCountActsAsZero() {
        Rig rig(10);
        rig.panel->set_page_count(-5);
        QCOMPARE(rig.list()->count(), 0);
        QVERIFY(rig.panel->isEnabled());  // a fresh panel (count 0) changes nothing

        rig.panel->set_page_count(10);
        QCOMPARE(rig.list()->count(), 10);
        QVERIFY(rig.list()->isEnabled());
        rig.panel->set_page_count(-5);
        QCOMPARE(rig.list()->count(), 0);
        QCOMPARE(rig.panel->page_count(), 0);
        QVERIFY(!rig.list()->isEnabled());
        QVERIFY(!rig.panel->isEnabled());
    }

    void onePageDocumentRendersPageZeroOnly() {
        Rig rig(1);
        rig.panel->set_page_count(1);
        rig.settle();
        QCOMPARE(rendered_pages(rig.bridge), std::set<int>{0});
        QCOMPARE(rig.bridge.renders.load(), 1);
    }

    void itemsCarryPageLabelsAndKeys() {
        Rig rig(3);
        rig.panel->set_page_count(3);
        QListWidgetItem* item = rig.list()->item(2);
        QCOMPARE(item->text(), QStringLiteral("Page 3"));
        QCOMPARE(item->toolTip(), QStringLiteral("Go to page 3"));
        QCOMPARE(item->data(Qt::UserRole).toInt(), 2);
        QCOMPARE(item->sizeHint(), QSize(140, 190));
        QCOMPARE(item->textAlignment(), int(Qt::AlignHCenter | Qt::AlignBottom));
    }

    void currentPageScrollsAndRendersOncePerChange() {
        Rig rig(100);
        rig.panel->set_page_count(100);
        rig.settle();
        QSignalSpy goto_spy(rig.panel.get(), &ThumbnailPanel::goto_page_requested);
        rig.panel->set_current_page(60);
        QCOMPARE(rig.list()->currentRow(), 60);
        QVERIFY(rig.list()->visualItemRect(rig.list()->item(60)).intersects(rig.list()->viewport()->rect()));
        QVERIFY(rig.panel->loader()->is_pending(60));
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        const int renders = rig.bridge.renders.load();
        const int scroll = rig.list()->verticalScrollBar()->value();

        rig.list()->verticalScrollBar()->setValue(0);
        rig.panel->set_current_page(60);  // the stored page: no scroll, no render
        QCOMPARE(rig.list()->verticalScrollBar()->value(), 0);
        QVERIFY(!rig.panel->loader()->is_pending(60));
        QVERIFY(scroll > 0);
        QCOMPARE(goto_spy.count(), 0);
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        QVERIFY(rig.bridge.renders.load() >= renders);

        // A rebuild forgets the current page, so page 0 becomes current again.
        rig.panel->set_page_count(50);
        QCOMPARE(rig.panel->current_page(), -1);
        rig.panel->set_current_page(0);
        QCOMPARE(rig.panel->current_page(), 0);
        QCOMPARE(rig.list()->currentRow(), 0);
        QVERIFY(rig.panel->loader()->is_pending(0));
    }

    void nullThumbnailClearsIconAndRendersAgain() {
        Rig rig(10);
        rig.panel->set_page_count(10);
        rig.settle();
        QVERIFY(!rig.list()->item(1)->icon().isNull());
        const int renders = rig.bridge.renders.load();
        rig.panel->set_thumbnail(1, QPixmap());
        QVERIFY(rig.list()->item(1)->icon().isNull());
        QMetaObject::invokeMethod(rig.panel.get(), "request_visible_thumbnails");
        QTRY_COMPARE(rig.bridge.renders.load(), renders + 1);
        QCOMPARE(rig.bridge.render_order().back(), 1);
        QTRY_VERIFY(!rig.list()->item(1)->icon().isNull());
    }

    // A page whose picture the bridge hands back to be drawn without it, and which then does not draw (a
    // photograph that does not decode), gets its icon from the bridge's own render rather than none.
    void aThumbnailThatDoesNotDrawIsRenderedByTheBridge() {
        Rig rig(10);
        rig.bridge.undrawable_thumbnails = {1};
        rig.panel->set_page_count(10);
        rig.settle();
        QVERIFY(!rig.list()->item(1)->icon().isNull());
        const std::vector<int> order = rig.bridge.render_order();
        QCOMPARE(std::count(order.begin(), order.end(), 1), 1);
    }

    // A thumbnail's photographs are decoded at the window's own priority: the thumbnail is on screen beside
    // the page, and a lowered decode would wait behind every other program on a busy machine.
    void aThumbnailsPhotographsAreDecodedAtTheWindowsOwnPriority() {
        Rig rig(4);
        rig.bridge.photograph_thumbnails = {0, 1, 2, 3};
        rig.panel->set_page_count(4);
        rig.settle();
        QVERIFY(!rig.list()->item(0)->icon().isNull());
        QCOMPARE(rig.bridge.thumbnail_drawing_nice.load(),
                 getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))));
    }

    void thumbnailIsScaledToFit() {
        Rig rig(5);
        rig.panel->set_page_count(5);
        QPixmap wide(400, 100);
        wide.fill(Qt::blue);
        rig.panel->set_thumbnail(4, wide);
        const QList<QSize> sizes = rig.list()->item(4)->icon().availableSizes();
        QCOMPARE(sizes.value(0), QSize(120, 30));
        rig.panel->set_thumbnail(5, wide);  // out of range: ignored
        rig.panel->set_thumbnail(-1, wide);
    }

    void clickOnThirdThumbnailGoesToPageIndexTwo() {
        Rig rig(10);
        rig.panel->set_page_count(10);
        QSignalSpy spy(rig.panel.get(), &ThumbnailPanel::goto_page_requested);
        const QRect rect = rig.list()->visualItemRect(rig.list()->item(2));
        rig.list()->scrollToItem(rig.list()->item(2));
        QTest::mouseClick(rig.list()->viewport(), Qt::LeftButton, {},
                          rig.list()->visualItemRect(rig.list()->item(2)).center());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 2);
        QVERIFY(rect.isValid());
    }

    void thumbSizeHasFortyPixelFloor() {
        Rig rig(2);
        rig.panel->set_thumb_size(10, 300);
        QCOMPARE(rig.panel->thumb_size(), QSize(40, 300));
        QCOMPARE(rig.list()->iconSize(), QSize(40, 300));
        QCOMPARE(rig.list()->gridSize(), QSize(60, 330));
    }

    void closedOrMissingBridgeRendersNothing() {
        Rig rig(10);
        rig.bridge.pages = 0;  // closed, but the list still shows ten items
        rig.panel->set_page_count(10);
        rig.panel->set_current_page(2);
        QMetaObject::invokeMethod(rig.panel.get(), "request_visible_thumbnails");
        rig.panel->set_bridge(nullptr);
        rig.panel->request_thumbnail(3);
        QTest::qWait(120);
        QCOMPARE(rig.bridge.renders.load(), 0);
        QCOMPARE(rig.panel->loader()->pending_count(), 0);
    }

    void bridgeChangeWaitsForRunningRenderAndDropsItsResult() {
        Rig rig(20);
        auto other = std::make_unique<FakeBridge>();
        rig.panel->set_page_count(20);
        rig.settle();
        rig.panel->set_thumbnail(10, QPixmap());
        rig.bridge.gated = true;
        for (int page = 10; page < 15; ++page) rig.panel->request_thumbnail(page);
        QTRY_COMPARE(rig.bridge.running.load(), 1);
        const int renders = rig.bridge.renders.load();

        std::thread releaser = release_later(rig.bridge, 10);
        rig.panel->set_bridge(other.get(), 2);  // other has no document: renders nothing
        // The running render finished before set_bridge returned; the queued ones never start.
        QCOMPARE(rig.bridge.running.load(), 0);
        releaser.join();
        QTest::qWait(50);
        QCoreApplication::processEvents();
        QCOMPARE(rig.bridge.renders.load(), renders + 1);
        QCOMPARE(rig.panel->loader()->pending_count(), 0);
        // Every icon came from the old document, so none is kept, and the late page-10 result is dropped.
        for (int i = 0; i < rig.list()->count(); ++i) QVERIFY(rig.list()->item(i)->icon().isNull());
        QCOMPARE(other->renders.load(), 0);
    }

    void documentChangeDropsLateResults() {
        FakeBridge bridge;
        bridge.pages = 10;
        ThumbnailLoader loader;
        loader.set_bridge(&bridge, 1);
        QSignalSpy spy(&loader, &ThumbnailLoader::thumbnail_rendered);
        bridge.gated = true;
        QVERIFY(loader.request(3));
        QVERIFY(!loader.request(3));
        QTRY_COMPARE(bridge.running.load(), 1);
        loader.reset();
        bridge.gate.release();
        QTRY_COMPARE(bridge.renders.load(), 1);
        QTest::qWait(20);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 0);
        // The page may be asked again for the new document, and that result arrives.
        bridge.gated = false;
        QVERIFY(loader.request(3));
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 3);
        QCOMPARE(loader.pending_count(), 0);
    }

    // A page on screen that is still rendering keeps the engine to itself however long it takes: a thumbnail
    // asked for meanwhile waits for it, even once the user has stopped.
    void thumbnailWaitsWhileAPageOnScreenRenders() {
        FakeBridge bridge;
        bridge.pages = 10;
        ThumbnailLoader loader;
        loader.set_bridge(&bridge, 1);
        QSignalSpy spy(&loader, &ThumbnailLoader::thumbnail_rendered);
        {
            pelmar::engine::ShownPageRender shown;
            QVERIFY(loader.request(3));
            QTest::qWait(400);  // longer than any quiet span after the user's last step
            QCOMPARE(bridge.renders.load(), 0);
        }
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 3);
    }

    // Following the viewer's page asks at once for every item that came into view with it, not only the page's
    // own, so the panel settles with the page rather than after the scroll pause.
    void followingThePageAsksForTheItemsItBroughtIntoView() {
        Rig rig(100);
        rig.panel->set_page_count(100);
        rig.settle();
        rig.panel->set_current_page(60);
        const auto [first, last] = visible_range(rig.list());
        QVERIFY(first <= 60 && last >= 60 && last > first);
        for (int page = first; page <= last; ++page)
            QVERIFY2(rig.panel->loader()->is_pending(page) || rendered_pages(rig.bridge).count(page),
                     qPrintable(QString::number(page)));
    }

    // A page the page view drew gives its icon at once: its render still queued is not made, and one already
    // running when the image came does not replace the icon with the same page drawn again.
    void aPageTheViewDrewIsNotRenderedAgain() {
        Rig rig(20);
        rig.bridge.gated = true;
        const OpenGateAtEnd open_gate{rig.bridge};
        rig.panel->set_page_count(20);
        QTRY_COMPARE(rig.bridge.running.load(), 1);  // page 0 runs, the others wait
        QVERIFY(rig.panel->loader()->is_pending(2));
        QPixmap drawn(300, 420);
        drawn.fill(Qt::blue);
        rig.panel->offer_page_image(&rig.bridge, 2, drawn, 0);
        rig.panel->offer_page_image(&rig.bridge, 0, drawn, 0);
        QVERIFY(!rig.list()->item(2)->icon().isNull());
        QVERIFY(!rig.panel->loader()->is_pending(2));
        // Another document's image stands for none of this one's pages.
        FakeBridge other;
        rig.panel->offer_page_image(&other, 3, drawn, 0);
        QVERIFY(rig.list()->item(3)->icon().isNull());
        rig.bridge.gate.release(40);
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        QCoreApplication::processEvents();
        const std::vector<int> order = rig.bridge.render_order();
        QCOMPARE(std::count(order.begin(), order.end(), 2), 0L);
        QCOMPARE(std::count(order.begin(), order.end(), 0), 1L);
        for (int page : {0, 2}) {
            const QImage icon = rig.list()->item(page)->icon().pixmap(rig.panel->thumb_size()).toImage();
            QCOMPARE(icon.pixelColor(icon.width() / 2, icon.height() / 2), QColor(Qt::blue));
        }
        QVERIFY(!rig.list()->item(3)->icon().isNull());  // rendered from this document
    }

    // A page whose image the page view holds already (drawn earlier, or prefetched) takes it for its icon the
    // moment it is asked for: no render of its own. An image too large to scale on the window's thread, or none,
    // leaves the page to its render.
    void aPageWhoseImageTheViewHoldsNeedsNoRender_data() {
        QTest::addColumn<QSize>("held");
        QTest::addColumn<bool>("rendered");
        QTest::newRow("a page image held") << QSize(300, 420) << false;
        QTest::newRow("a page image too large to scale here") << QSize(2000, 2800) << true;
        QTest::newRow("nothing held") << QSize() << true;
    }
    void aPageWhoseImageTheViewHoldsNeedsNoRender() {
        QFETCH(QSize, held);
        QFETCH(bool, rendered);
        Rig rig(20);
        rig.panel->set_held_images([&](const pelmar::IPdfBridge* bridge, int page) {
            ThumbnailPanel::HeldImage image;
            if (bridge != &rig.bridge || page != 2 || held.isEmpty()) return image;
            image.pixmap = QPixmap(held);
            image.pixmap.fill(Qt::blue);
            image.revision = bridge->annotation_revision(page);
            return image;
        });
        rig.panel->set_page_count(20);
        rig.settle();
        QVERIFY(!rig.list()->item(2)->icon().isNull());
        const std::vector<int> order = rig.bridge.render_order();
        QCOMPARE(std::count(order.begin(), order.end(), 2), rendered ? 1L : 0L);
        const QImage icon = rig.list()->item(2)->icon().pixmap(rig.panel->thumb_size()).toImage();
        QCOMPARE(icon.pixelColor(icon.width() / 2, icon.height() / 2) == QColor(Qt::blue), !rendered);
    }

    // The page view is drawing page 2 (slow, while the thumbnails of the other pages in view all render): its
    // thumbnail waits for that image instead of asking the engine for the same page. When the view's render ends
    // without an image for it (let go, failed), the thumbnail is rendered after all.
    void aThumbnailWaitsForTheImageThePageViewIsDrawing_data() {
        QTest::addColumn<bool>("image_arrives");
        QTest::newRow("the view's image arrives") << true;
        QTest::newRow("the view's render ends without one") << false;
    }
    void aThumbnailWaitsForTheImageThePageViewIsDrawing() {
        QFETCH(bool, image_arrives);
        Rig rig(20);
        rig.panel->await_page_image(&rig.bridge, 2, true);
        rig.panel->set_page_count(20);
        const auto [first, last] = visible_range(rig.list());
        QVERIFY(first <= 2 && last >= 2);
        rig.settle();  // every other page in view and beside it rendered meanwhile
        const int asked = std::min(last + 2, 19) + 1;  // pages 0 to two past the last in view
        QCOMPARE(rig.bridge.renders.load(), asked - 1);
        QVERIFY(rig.list()->item(2)->icon().isNull());
        if (image_arrives) {
            QPixmap drawn(300, 420);
            drawn.fill(Qt::blue);
            rig.panel->offer_page_image(&rig.bridge, 2, drawn, 0);
        }
        rig.panel->await_page_image(&rig.bridge, 2, false);
        QTRY_VERIFY(!rig.list()->item(2)->icon().isNull());
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        QCoreApplication::processEvents();
        const std::vector<int> order = rig.bridge.render_order();
        QCOMPARE(std::count(order.begin(), order.end(), 2), image_arrives ? 0L : 1L);
    }

    // Following the page view far into the document: the current page, then the other items in view, render
    // before the neighbours kept ready beyond them, and nothing queued for where the list was renders.
    void theItemsInViewRenderBeforeTheirNeighbours() {
        Rig rig(100);
        rig.bridge.gated = true;
        const OpenGateAtEnd open_gate{rig.bridge};
        rig.panel->set_page_count(100);
        QTRY_COMPARE(rig.bridge.running.load(), 1);  // page 0 runs, its neighbours wait
        rig.panel->set_current_page(60);
        const auto [first, last] = visible_range(rig.list());
        QVERIFY(first < 60 && last >= 60);
        rig.bridge.gate.release(200);
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        const std::vector<int> order = rig.bridge.render_order();
        QCOMPARE(int(order.size()), 1 + (last + 2) - (first - 2) + 1);
        QCOMPARE(order.at(0), 0);
        QCOMPARE(order.at(1), 60);
        const std::set<int> in_view(order.begin() + 2, order.begin() + 1 + (last - first + 1));
        std::set<int> expected = pages_between(first, last);
        expected.erase(60);
        QCOMPARE(in_view, expected);
    }

    // The items in view, found without looking at every item, are the ones a look at every item finds, in one
    // column or several, at the top, in the middle and at the end of a long document.
    void visibleItemsAreTheOnesInTheViewport_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("item");
        for (int width : {200, 520})
            for (int item : {0, 1, 777, 1499})
                QTest::addRow("width %d, item %d", width, item) << width << item;
    }
    void visibleItemsAreTheOnesInTheViewport() {
        QFETCH(int, width);
        QFETCH(int, item);
        Rig rig(1500, QSize(width, 600));
        rig.panel->set_page_count(1500);
        rig.list()->scrollToItem(rig.list()->item(item), QAbstractItemView::PositionAtCenter);
        QCoreApplication::processEvents();
        const auto found = rig.panel->visible_items();
        QCOMPARE(found, visible_range(rig.list()));
        QVERIFY(found.first >= 0 && found.first <= item && found.second >= item);
        rig.list()->verticalScrollBar()->setValue(rig.list()->verticalScrollBar()->value() + 37);
        QCOMPARE(rig.panel->visible_items(), visible_range(rig.list()));
    }

    // Icons are kept within a memory budget: paging through a long document leaves the icons near the view and
    // lets the far ones go; a page whose icon went is rendered again when it comes back into view.
    void iconsStayWithinTheirByteBudget() {
        Rig rig(600);
        rig.panel->set_page_count(600);
        rig.settle();
        const qint64 one_icon = rig.panel->icon_bytes() / std::max(1, rig.bridge.renders.load());
        QVERIFY(one_icon > 0);
        const qint64 budget = one_icon * 20;
        rig.panel->set_icon_byte_budget(budget);
        for (int item = 50; item < 600; item += 50) {
            rig.list()->scrollToItem(rig.list()->item(item), QAbstractItemView::PositionAtTop);
            QMetaObject::invokeMethod(rig.panel.get(), "request_visible_thumbnails");
            QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
            QVERIFY2(rig.panel->icon_bytes() <= budget, qPrintable(QString::number(rig.panel->icon_bytes())));
            const auto [first, last] = visible_range(rig.list());
            for (int p = first; p <= last; ++p) QVERIFY(!rig.list()->item(p)->icon().isNull());
        }
        QVERIFY(rig.list()->item(0)->icon().isNull());
        const int before = rig.bridge.renders.load();
        rig.list()->scrollToItem(rig.list()->item(0), QAbstractItemView::PositionAtTop);
        QMetaObject::invokeMethod(rig.panel.get(), "request_visible_thumbnails");
        QTRY_VERIFY(!rig.list()->item(0)->icon().isNull());
        QVERIFY(rig.bridge.renders.load() > before);
        QVERIFY(rig.panel->icon_bytes() <= budget);
    }

    void destroyingPanelWaitsForRunningRender() {
        auto bridge = std::make_unique<FakeBridge>();
        bridge->pages = 10;
        auto panel = std::make_unique<ThumbnailPanel>(nullptr, bridge.get());
        panel->set_page_count(10);
        bridge->gated = true;
        panel->request_thumbnail(0);
        panel->request_thumbnail(1);
        QTRY_COMPARE(bridge->running.load(), 1);
        std::thread releaser = release_later(*bridge, 10);
        panel.reset();
        QCOMPARE(bridge->running.load(), 0);
        releaser.join();
        bridge.reset();  // nothing of the panel reaches it any more
        QTest::qWait(20);
        QCoreApplication::processEvents();
    }

    void hiddenPanelDropsQueuedRenders() {
        Rig rig(20);
        rig.bridge.gated = true;
        rig.panel->set_page_count(20);
        QTRY_COMPARE(rig.bridge.running.load(), 1);  // the first visible page runs, the others wait
        QVERIFY(rig.panel->loader()->pending_count() > 1);
        rig.panel->hide();
        QCOMPARE(rig.panel->loader()->pending_count(), 1);
        rig.bridge.gate.release(20);
        QTRY_COMPARE(rig.panel->loader()->pending_count(), 0);
        QCOMPARE(rig.bridge.renders.load(), 1);

        // Shown again, it renders what is in view.
        rig.bridge.gated = false;
        rig.panel->show();
        QTRY_VERIFY(rig.bridge.renders.load() > 1);
    }
};

QTEST_MAIN(TestThumbnailPanel)
#include "test_thumbnail_panel.moc"
