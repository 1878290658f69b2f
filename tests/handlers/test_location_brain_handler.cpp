/*
 * Sends numbered commands to a LocationBrainHandler and checks both the reply and the
 * LocationBrain behind it. Apart from the unknown ids, a test builds its own brain and hands it to
 * the handler, so what a write stores can be read straight from the brain and a read can be shown
 * to leave it alone. Ids 1520 to 1524 write and 1530 to 1540 read or convert. The conversions rest
 * on the page sizes and the zoom of the tab, so these have to be sent first.
 */
#include <QTest>

#include <limits>

#include "handlers/location_brain.h"
#include "handlers/location_brain_handler.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_location_brain_handler {

using pelmar::HandlerResult;
using pelmar::LocationBrain;
using pelmar::LocationBrainHandler;
using pelmar::Signal;

namespace {

// The tab given here is the sender's; a "tab_id" entry in the payload overrides it. A command with
// neither goes to tab 0.
Signal command(pelmar::CommandId id, const QVariantMap& payload = {}, pelmar::TabId tab = 0) {
    return Signal{id, tab, QStringLiteral("API"), payload};
}

}  // namespace

class TestLocationBrainHandler : public QObject {
    Q_OBJECT

private slots:
    // Nothing was written to tab 5, so the answers are defaults: zoom 1.0, scroll and origin (0,
    // 0), page size 612 x 792. Asking must not create a context, or has_context would no longer
    // tell a written tab from one that was merely asked about.
    void readsDoNotMakeContexts() {
        LocationBrain brain;
        LocationBrainHandler handler(brain, nullptr);
        const HandlerResult zoom = handler.on_signal(command(1539, {}, 5));
        QVERIFY(zoom.ok);
        QCOMPARE(zoom.data.value("zoom").toDouble(), 1.0);
        QCOMPARE(handler.on_signal(command(1540, {}, 5)).data.value("scroll").toPointF(), QPointF(0, 0));
        QCOMPARE(handler.on_signal(command(1538, {{"page", 3}}, 5)).data.value("size").toSizeF(),
                 QSizeF(612, 792));
        QCOMPARE(handler.on_signal(command(1537, {}, 5)).data.value("has_page").toBool(), false);
        QCOMPARE(handler.on_signal(command(1535, {}, 5)).data.value("origin").toPointF(), QPointF(0, 0));
        QVERIFY(!brain.has_context(5));
    }

    void setZoomAnswersWhatWasAsked() {
        LocationBrain brain;
        LocationBrainHandler handler(brain, nullptr);
        // The reply repeats the 0 that was sent, while the brain keeps 0.01. A caller that needs
        // the zoom in effect has to read it back instead of using this reply.
        const HandlerResult result = handler.on_signal(command(1522, {{"zoom", 0}}, 2));
        QVERIFY(result.ok);
        QCOMPARE(result.data.value("zoom").toDouble(), 0.0);
        QCOMPARE(brain.zoom(2), 0.01);
        // A missing "zoom" counts as 1.0, although an absent QVariant would convert to 0.
        QCOMPARE(handler.on_signal(command(1522, {}, 2)).data.value("zoom").toDouble(), 1.0);
    }

    void payloadTabWinsEvenWhenZero() {
        LocationBrain brain;
        LocationBrainHandler handler(brain, nullptr);
        // Tab 0 is a real tab, so the handler has to test whether "tab_id" is present, not whether
        // it is non-zero; otherwise this scroll would land on tab 7.
        QVERIFY(handler.on_signal(command(1523, {{"tab_id", 0}, {"scroll", QPointF(3, 4)}}, 7)).ok);
        QCOMPARE(brain.scroll(0), QPointF(3, 4));
        QVERIFY(!brain.has_context(7));
        QVERIFY(handler.on_signal(command(1523, {{"scroll", QPointF(1, 2)}}, 7)).ok);
        QCOMPARE(brain.scroll(7), QPointF(1, 2));
    }

    void setPageSizeValidation_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<bool>("ok");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("missing size") << QVariantMap{{"page", 1}} << false;
        QTest::newRow("negative") << QVariantMap{{"page", 1}, {"size", QSizeF(-1, 100)}} << false;
        // NaN compares false with any number, so a plain "less than zero" test would let it
        // through.
        QTest::newRow("nan") << QVariantMap{{"page", 1}, {"size", QSizeF(nan, 100)}} << false;
        QTest::newRow("not a size") << QVariantMap{{"page", 1}, {"size", "big"}} << false;
        // Zero is the lowest size accepted; the refusal starts below it.
        QTest::newRow("zero") << QVariantMap{{"page", 1}, {"size", QSizeF(0, 0)}} << true;
        QTest::newRow("normal") << QVariantMap{{"page", 1}, {"size", QSizeF(300, 400)}} << true;
        // QVariant converts a QSize to QSizeF, so checking for the exact type QSizeF would wrongly
        // refuse this row.
        QTest::newRow("integer size converts") << QVariantMap{{"page", 1}, {"size", QSize(300, 400)}} << true;
    }

    void setPageSizeValidation() {
        QFETCH(QVariantMap, payload);
        QFETCH(bool, ok);
        LocationBrain brain;
        LocationBrainHandler handler(brain, nullptr);
        const HandlerResult result = handler.on_signal(command(1520, payload, 1));
        QCOMPARE(result.ok, ok);
        if (!ok) {
            QCOMPARE(result.error, QStringLiteral("Invalid size"));
            QVERIFY(result.data.isEmpty());
            // The size has to be checked before the tab's context is made, or refused input would
            // leave traces in the brain.
            QVERIFY(!brain.has_context(1));
            return;
        }
        QCOMPARE(result.data.value("page").toInt(), 1);
        QVERIFY(brain.has_page(1, 1));
        QCOMPARE(result.data.value("size").toSizeF(), brain.context(1)->page_sizes.value(1));
    }

    void allPageSizesAndConversions() {
        LocationBrain brain;
        LocationBrainHandler handler(brain, nullptr);
        const QVariantList sizes{QSizeF(600, 800), QSizeF(600, 400)};
        QCOMPARE(handler.on_signal(command(1521, {{"sizes", sizes}}, 1)).data.value("count").toLongLong(), 2);
        QVERIFY(handler.on_signal(command(1522, {{"zoom", 2.0}}, 1)).ok);
        QVERIFY(handler.on_signal(command(1524, {{"viewport", QSize(640, 480)}}, 1)).ok);
        QCOMPARE(brain.viewport(1), QSize(640, 480));

        // Page 1 sits at y = 800 x 2 + 8 = 1608 in the stacked placement.
        const QPointF widget = handler.on_signal(command(1530, {{"page", 1}, {"pt", QPointF(10, 400)}}, 1))
                                   .data.value("pt")
                                   .toPointF();
        // Page y grows upward and widget y downward. Here x = 10 x 2 = 20, and y = 1608 + (400 -
        // 400) x 2 = 1608, because y 400 is the top edge of this 400-point page.
        QCOMPARE(widget, QPointF(20, 1608));
        const QPointF back =
            handler.on_signal(command(1532, {{"page", 1}, {"pt", widget}}, 1)).data.value("pt").toPointF();
        QCOMPARE(back, QPointF(10, 400));
        const QRectF wrect =
            handler.on_signal(command(1531, {{"page", 0}, {"rect", QRectF(0, 0, 100, 50)}}, 1))
                .data.value("rect")
                .toRectF();
        // The rectangle's upper edge, y 50 on an 800-point page, becomes the widget y: (800 - 50)
        // x 2 = 1500. Width and height double to 200 x 100.
        QCOMPARE(wrect, QRectF(0, 1500, 200, 100));
        const QRectF prect =
            handler.on_signal(command(1533, {{"page", 0}, {"rect", wrect}}, 1)).data.value("rect").toRectF();
        QCOMPARE(prect, QRectF(0, 0, 100, 50));

        const HandlerResult hit = handler.on_signal(command(1534, {{"pt", QPointF(20, 1610)}}, 1));
        QCOMPARE(hit.data.value("page").toInt(), 1);
        // The point is 1610 - 1608 = 2 pixels below the top of page 1, which is 1 point at zoom 2,
        // so y = 400 - 1 = 399.
        QCOMPARE(hit.data.value("pdf_pt").toPointF(), QPointF(10, 399));
        QCOMPARE(handler.on_signal(command(1535, {{"page", 1}}, 1)).data.value("origin").toPointF(),
                 QPointF(0, 1608));
        QCOMPARE(handler.on_signal(command(1536, {{"page", 1}}, 1)).data.value("valid").toBool(), true);
        QCOMPARE(handler.on_signal(command(1537, {{"page", 1}}, 1)).data.value("has_page").toBool(), true);
        // Pages count from 0, so with two sizes stored page 2 is the first invalid one.
        QCOMPARE(handler.on_signal(command(1536, {{"page", 2}}, 1)).data.value("valid").toBool(), false);
        QCOMPARE(handler.on_signal(command(1538, {{"page", 1}}, 1)).data.value("size").toSizeF(),
                 QSizeF(600, 400));
    }

    void missingSizesStoreEmptyCache() {
        LocationBrain brain;
        LocationBrainHandler handler(brain, nullptr);
        // Unlike the single-page command, which refuses a missing size, this one takes missing
        // "sizes" as an empty list, succeeds and makes the context.
        QCOMPARE(handler.on_signal(command(1521, {}, 1)).data.value("count").toLongLong(), 0);
        QVERIFY(brain.has_context(1));
        const HandlerResult hit = handler.on_signal(command(1534, {{"pt", QPointF(1, 1)}}, 1));
        // Page -1 marks a miss. The (0, 0) that comes with it is also a possible point on a page,
        // so the page has to be checked first.
        QCOMPARE(hit.data.value("page").toInt(), -1);
        QCOMPARE(hit.data.value("pdf_pt").toPointF(), QPointF(0, 0));
    }

    void unknownCommand() {
        LocationBrainHandler handler(nullptr);
        // 1519 and 1541 lie just outside the ids used above, and 1525 falls in the gap between
        // 1524 and 1530, so a simple range check would not be enough.
        for (const pelmar::CommandId id : {1525u, 1519u, 1541u}) {
            const HandlerResult result = handler.on_signal(command(id));
            QVERIFY(!result.ok);
            QCOMPARE(result.error, QStringLiteral("Unknown LOC command"));
            QVERIFY(result.data.isEmpty());
        }
        QCOMPARE(handler.name(), QStringLiteral("location_brain"));
    }
};

}  // namespace test_location_brain_handler

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(test_location_brain_handler::TestLocationBrainHandler)
#include "test_location_brain_handler.moc"
