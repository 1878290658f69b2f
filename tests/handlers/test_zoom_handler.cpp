/*
 * Sends signals to ZoomHandler and checks the places where a zoom shows: the returned
 * HandlerResult, the zoom_changed signal and the state manager's entry for tab 1. Each test builds
 * its own handler, with a new state manager or with none, so no zoom carries over from one row to
 * the next. A slot ending in _data fills a table, and Qt Test then runs the slot of the same name
 * once per row. Spies have to be attached before on_signal is called, because they only record
 * what is emitted afterwards.
 */
#include <QSignalSpy>
#include <QTest>

#include <limits>

#include "support/ui_state/state_manager.h"
#include "handlers/zoom_handler.h"

using pelmar::HandlerResult;
using pelmar::Signal;
using pelmar::ZoomHandler;
using pelmar::ui_state::UIStateManager;
using pelmar::ui_state::UIStatePatch;

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_zoom_handler {

namespace {

// Only the id and the payload differ between tests; the other two fields stay fixed. The empty
// default payload suits the commands that need no argument, such as the zoom steps.
Signal command(pelmar::CommandId id, const QVariantMap& payload = {}) {
    return Signal{id, 0, QStringLiteral("Toolbar"), payload};
}

}  // namespace

class TestZoomHandler : public QObject {
    Q_OBJECT

private slots:
    // A step multiplies or divides by 1.1, so two steps in from 1.0 give 1.1 * 1.1 = 1.21, not
    // 1.2. One step out gives 1 / 1.1 = 0.909..., and its label is rounded to "91%".
    void stepsAndClamps_data() {
        QTest::addColumn<double>("start");
        QTest::addColumn<QList<int>>("commands");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("label");
        QTest::newRow("in once") << 1.0 << QList<int>{300} << 1.1 << "110%";
        QTest::newRow("in twice") << 1.0 << QList<int>{300, 300} << 1.21 << "121%";
        QTest::newRow("out once") << 1.0 << QList<int>{301} << 1.0 / 1.1 << "91%";
        // One more step would give 10.0 * 1.1 = 11, which is cut back to the upper limit of 10.0.
        // The next row does the same at the lower limit, where 0.1 / 1.1 would fall below 0.1.
        QTest::newRow("in at max") << 10.0 << QList<int>{300} << 10.0 << "1000%";
        QTest::newRow("out at min") << 0.1 << QList<int>{301} << 0.1 << "10%";
        QTest::newRow("actual size") << 3.7 << QList<int>{309} << 1.0 << "100%";
    }

    void stepsAndClamps() {
        QFETCH(double, start);
        QFETCH(QList<int>, commands);
        QFETCH(double, factor);
        QFETCH(QString, label);

        UIStateManager state;
        state.create_tab_state(1);
        // The starting factor goes into the store, not into the handler, so the row passes only if
        // the handler reads the tab's current zoom from there.
        UIStatePatch patch;
        patch.zoom_factor = start;
        state.update_for_tab(1, patch);
        ZoomHandler handler(nullptr, &state);
        QSignalSpy zoomed(&handler, &ZoomHandler::zoom_changed);

        HandlerResult result;
        for (int id : commands) {
            result = handler.on_signal(command(static_cast<pelmar::CommandId>(id)));
            QVERIFY(result.ok);
        }
        // Each command emits once, even when the clamp leaves the factor where it was, as in "in
        // at max".
        QCOMPARE(zoomed.size(), commands.size());
        // QCOMPARE compares doubles with a small relative tolerance, so 1.1 * 1.1, which is not
        // exactly 1.21 in binary, still matches.
        QCOMPARE(zoomed.last().at(0).toDouble(), factor);
        QCOMPARE(zoomed.last().at(1).toString(), label);
        QCOMPARE(result.data.value("factor").toDouble(), factor);
        QCOMPARE(state.state_for_tab(1).zoom_factor, factor);
        QCOMPARE(state.state_for_tab(1).zoom_label, label);
    }

    // A usable factor comes first, then percent divided by 100; whichever is taken is clamped to
    // 0.1..10. In the refused rows the factor and label columns are only fillers, since the test
    // returns before it compares them.
    void comboPayloads_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("factor");
        QTest::addColumn<QString>("label");
        // Every ordered comparison with NaN is false, so a plain "value <= 0" test would let it
        // through to the stored zoom. Both keys therefore get a NaN row.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("factor") << QVariantMap{{"factor", 2.5}} << true << 2.5 << "250%";
        QTest::newRow("percent") << QVariantMap{{"percent", 75}} << true << 0.75 << "75%";
        QTest::newRow("factor wins") << QVariantMap{{"factor", 2.0}, {"percent", 75}} << true << 2.0
                                     << "200%";
        QTest::newRow("zero factor uses percent")
            << QVariantMap{{"factor", 0}, {"percent", 150}} << true << 1.5 << "150%";
        // 50 is taken as a factor, fifty times the actual size, and not as 50 percent, so it ends
        // at the upper limit.
        QTest::newRow("factor clamped") << QVariantMap{{"factor", 50}} << true << 10.0 << "1000%";
        QTest::newRow("tiny factor clamped") << QVariantMap{{"factor", 0.001}} << true << 0.1 << "10%";
        QTest::newRow("empty") << QVariantMap{} << false << 0.0 << "";
        QTest::newRow("negative percent") << QVariantMap{{"percent", -20}} << false << 0.0 << "";
        QTest::newRow("nan factor") << QVariantMap{{"factor", nan}} << false << 0.0 << "";
        QTest::newRow("nan percent") << QVariantMap{{"percent", nan}} << false << 0.0 << "";
        QTest::newRow("text percent") << QVariantMap{{"percent", "lots"}} << false << 0.0 << "";
    }

    void comboPayloads() {
        QFETCH(QVariantMap, payload);
        QFETCH(bool, ok);
        QFETCH(double, factor);
        QFETCH(QString, label);

        UIStateManager state;
        state.create_tab_state(1);
        ZoomHandler handler(nullptr, &state);
        QSignalSpy zoomed(&handler, &ZoomHandler::zoom_changed);
        const HandlerResult result = handler.on_signal(command(307, payload));
        QCOMPARE(result.ok, ok);
        if (!ok) {
            QCOMPARE(result.error, QStringLiteral("Invalid zoom payload"));
            QCOMPARE(zoomed.size(), 0);
            // A refused payload leaves the tab at the 1.0 it was created with.
            QCOMPARE(state.state_for_tab(1).zoom_factor, 1.0);
            return;
        }
        QCOMPARE(result.data.value("factor").toDouble(), factor);
        QCOMPARE(zoomed.size(), 1);
        QCOMPARE(zoomed[0].at(1).toString(), label);
        QCOMPARE(state.state_for_tab(1).zoom_label, label);
    }

    void fitCommandsOnlyRequest_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("width");
        QTest::newRow("fit width") << 306 << true;
        QTest::newRow("unlisted fit width") << 355 << true;
        QTest::newRow("fit page") << 354 << false;
    }

    // A fit command sets no factor itself: it emits one of two requests and answers ok with empty
    // data. The third spy watches the store, so a zoom written there by mistake would be caught as
    // well.
    void fitCommandsOnlyRequest() {
        QFETCH(int, id);
        QFETCH(bool, width);
        UIStateManager state;
        state.create_tab_state(1);
        ZoomHandler handler(nullptr, &state);
        QSignalSpy fit_width(&handler, &ZoomHandler::fit_width_requested);
        QSignalSpy fit_page(&handler, &ZoomHandler::fit_page_requested);
        QSignalSpy zoom_state(&state, &UIStateManager::zoom_factor_changed);
        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id)));
        QVERIFY(result.ok);
        QVERIFY(result.data.isEmpty());
        QCOMPARE(fit_width.size(), width ? 1 : 0);
        QCOMPARE(fit_page.size(), width ? 0 : 1);
        QCOMPARE(zoom_state.size(), 0);
    }

    // With no store to read, the handler has to remember its own last factor. If it started again
    // from 1.0 each time, the second step would give 1.1 and not 1.21.
    void withoutStoreStepsFromLastFactor() {
        ZoomHandler handler(nullptr, nullptr);
        QVERIFY(handler.on_signal(command(300)).ok);
        const HandlerResult second = handler.on_signal(command(300));
        QCOMPARE(second.data.value("factor").toDouble(), 1.21);
    }

    // An id the handler does not act on is answered with ok and no error text, so a caller cannot
    // take ok as proof that the zoom changed.
    void otherCommandsAnswerOkWithoutEffect() {
        ZoomHandler handler(nullptr, nullptr);
        QSignalSpy zoomed(&handler, &ZoomHandler::zoom_changed);
        const HandlerResult result = handler.on_signal(command(999));
        QVERIFY(result.ok);
        QVERIFY(result.error.isEmpty());
        QCOMPARE(zoomed.size(), 0);
        QCOMPARE(handler.name(), QStringLiteral("ZoomHandler"));
    }
};

}  // namespace test_zoom_handler

// The test class is declared in a .cpp file, so the moc output has to be included here, after the
// full class definition.
QTEST_MAIN(test_zoom_handler::TestZoomHandler)
#include "test_zoom_handler.moc"
