/*
 * Sends command signals to a NavigationHandler and checks its answer, the Qt signals it emits and
 * the page it leaves in a UIStateManager. Most tests fill the store first, build the handler on
 * it, attach their spies and then send the command, because a spy records only what is emitted
 * after it is made. Tests that need real page heights or a page count from the document also open
 * the three-page PDF that initTestCase() writes. Each test builds its own handler, so the PDF is
 * all that the tests share.
 */
#include <QSignalSpy>
#include <QTest>

#include "support/ui_state/state_manager.h"
#include "handlers/navigation_handler.h"
#include "tests/handlers/tab_fixture.h"
#include "tests/support/fixture_pdf.h"
#include "tests/support/log_capture.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_navigation_handler {

using pelmar::HandlerResult;
using pelmar::NavigationHandler;
using pelmar::Signal;
using pelmar::test::RegisteredTab;
using pelmar::ui_state::UIStateManager;
using pelmar::ui_state::UIStatePatch;

namespace {

// A tab of 0 leaves the Signal without a target, and the handler then falls back to the store's
// active tab.
Signal command(pelmar::CommandId id, const QVariantMap& payload = {}, pelmar::TabId tab = 0) {
    return Signal{id, tab, QStringLiteral("Viewer"), payload};
}

// A store whose tab 1 is active and shows page `current` of `count` in layout `mode`.
void prepare(UIStateManager& state, int count, int current, int mode, int tab = 1) {
    // Nothing here selects the active tab, so a test that prepares two tabs has to call
    // set_active_tab() itself.
    state.create_tab_state(tab);
    UIStatePatch patch;
    patch.page_count = count;
    patch.current_page = current;
    patch.layout_mode = mode;
    state.update_for_tab(tab, patch);
}

}  // namespace

// QtTest runs each private slot as a test, and a slot with a `_data` twin runs once for each row
// of that table.
class TestNavigationHandler : public QObject {
    Q_OBJECT

private:
    // The directory is deleted together with this object, so the PDF outlives every test that
    // opens it.
    QTemporaryDir dir_;
    QString letter_pdf_;  // three Letter pages

private slots:
    // QtTest calls this once before the tests and runs none of them if a check here fails.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        letter_pdf_ = dir_.filePath("letter.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(letter_pdf_, 3));
    }

    // Rows run on ten pages, numbered 0 to 9. A forward step covers two pages in the two-page and
    // facing rows (3 to 5) and one otherwise. The scroll request is expected in modes 0, 2 and 4
    // and not in 1, 3 and 5.
    void pageSteps_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("page");  // -1: "at_end" / "at_start"
        QTest::addColumn<bool>("scrollRequest");
        QTest::newRow("next continuous") << 302 << 1 << 3 << 4 << false;
        QTest::newRow("next single snaps") << 302 << 0 << 3 << 4 << true;
        QTest::newRow("next two page") << 302 << 2 << 3 << 5 << true;
        QTest::newRow("next two page cont") << 302 << 3 << 3 << 5 << false;
        QTest::newRow("next facing cont") << 302 << 5 << 0 << 2 << false;
        // A step of two from page 8 would land on 10, past the last index 9. The handler stays put
        // instead of settling for page 9.
        QTest::newRow("next two page at end") << 302 << 2 << 8 << -1 << false;
        QTest::newRow("next last page") << 302 << 1 << 9 << -1 << false;
        // Going back is not the mirror of going forward: the two-page layout moves one page, from
        // 5 to 4.
        QTest::newRow("prev two page one step") << 303 << 2 << 5 << 4 << true;
        QTest::newRow("prev at start") << 303 << 0 << 0 << -1 << false;
        QTest::newRow("first") << 370 << 4 << 6 << 0 << true;
        QTest::newRow("last") << 373 << 1 << 2 << 9 << false;
    }

    void pageSteps() {
        QFETCH(int, id);
        QFETCH(int, mode);
        QFETCH(int, start);
        QFETCH(int, page);
        QFETCH(bool, scrollRequest);

        UIStateManager state;
        prepare(state, 10, start, mode);
        NavigationHandler handler(nullptr, &state);
        QSignalSpy current(&handler, &NavigationHandler::current_page_changed);
        QSignalSpy info(&handler, &NavigationHandler::page_info_changed);
        QSignalSpy scroll_to(&handler, &NavigationHandler::scroll_to_page_requested);

        const HandlerResult result = handler.on_signal(command(static_cast<pelmar::CommandId>(id)));
        QVERIFY(result.ok);
        // Running into either end still counts as success. The flag in the answer tells the caller
        // why nothing moved, and the page stays as it was with no signal.
        if (page < 0) {
            QVERIFY(result.data.value("at_end").toBool() || result.data.value("at_start").toBool());
            QCOMPARE(current.size(), 0);
            QCOMPARE(state.state_for_tab(1).current_page, start);
            return;
        }
        QCOMPARE(result.data.value("page").toInt(), page);
        QCOMPARE(current.size(), 1);
        QCOMPARE(current[0].at(0).toInt(), page);
        QCOMPARE(info.size(), 1);
        QCOMPARE(info[0].at(0).toInt(), page);
        // The second argument of page_info_changed is the page count, here the 10 given to
        // prepare().
        QCOMPARE(info[0].at(1).toInt(), 10);
        QCOMPARE(scroll_to.size(), scrollRequest ? 1 : 0);
        QCOMPARE(state.state_for_tab(1).current_page, page);
    }

    // Pages count from zero unless `one_based` is set, so 5 becomes 4. The error text quotes the
    // converted number, which is why a one-based 0 is reported as -1.
    void gotoPage_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("error");
        QTest::newRow("page") << QVariantMap{{"page", 5}} << 5 << "";
        QTest::newRow("one based") << QVariantMap{{"page", 5}, {"one_based", true}} << 4 << "";
        QTest::newRow("page index") << QVariantMap{{"page_index", 7}} << 7 << "";
        // The presence of `page` decides, not its value; a test for non-zero would wrongly fall
        // through to `page_index`.
        QTest::newRow("explicit zero wins") << QVariantMap{{"page", 0}, {"page_index", 7}} << 0 << "";
        QTest::newRow("past end") << QVariantMap{{"page", 10}} << -1 << "Page out of range: 10 (total=10)";
        QTest::newRow("one based zero")
            << QVariantMap{{"page", 0}, {"one_based", true}} << -1 << "Page out of range: -1 (total=10)";
    }

    void gotoPage() {
        QFETCH(QVariantMap, payload);
        QFETCH(int, page);
        QFETCH(QString, error);
        UIStateManager state;
        prepare(state, 10, 2, 1);
        NavigationHandler handler(nullptr, &state);
        QSignalSpy current(&handler, &NavigationHandler::current_page_changed);
        // Both command ids must obey the same payload rules. They share one store, so in the valid
        // rows the second command starts on the page it is asked for, and signals are counted only
        // in the error rows.
        for (const pelmar::CommandId id : {374u, 371u}) {
            const HandlerResult result = handler.on_signal(command(id, payload));
            if (!error.isEmpty()) {
                QVERIFY(!result.ok);
                QCOMPARE(result.error, error);
                QCOMPARE(current.size(), 0);
                QCOMPARE(state.state_for_tab(1).current_page, 2);
            } else {
                QVERIFY(result.ok);
                QCOMPARE(result.data.value("page").toInt(), page);
                QCOMPARE(state.state_for_tab(1).current_page, page);
            }
        }
    }

    void withoutDocumentCommandsFail() {
        UIStateManager state;
        // The tab exists but has no page count, which is what makes it a tab without a document.
        state.create_tab_state(1);
        NavigationHandler handler(nullptr, &state);
        pelmar::test::LogCapture log;
        QCOMPARE(handler.on_signal(command(370)).error, QStringLiteral("No document open"));
        QCOMPARE(handler.on_signal(command(303)).error, QStringLiteral("No document open"));
        QCOMPARE(handler.on_signal(command(373)).error, QStringLiteral("No document open"));
        QCOMPARE(handler.on_signal(command(374, {{"page", 0}})).error, QStringLiteral("No document open"));
        // This command words its refusal differently from the four above, and the comparison is
        // exact, so the two texts must stay distinct.
        QCOMPARE(handler.on_signal(command(302)).error, QStringLiteral("No document"));
        QVERIFY(log.contains("[Nav] has_document FAILED:"));
    }

    void commandWithoutTabActsOnActiveTab() {
        UIStateManager state;
        // The counts differ so that the answer shows which tab was used: the last page is 9 in tab
        // 1 and 4 in tab 2.
        prepare(state, 10, 0, 1, 1);
        prepare(state, 5, 0, 1, 2);
        state.set_active_tab(2);
        NavigationHandler handler(nullptr, &state);
        QCOMPARE(handler.on_signal(command(373)).data.value("page").toInt(), 4);
        QCOMPARE(state.state_for_tab(2).current_page, 4);
        QCOMPARE(state.state_for_tab(1).current_page, 0);
        // The payload's tab wins over the Signal's and the active tab.
        QCOMPARE(handler.on_signal(command(373, {{"tab_id", 1}}, 2)).data.value("page").toInt(), 9);
        QCOMPARE(state.state_for_tab(1).current_page, 9);
    }

    void lastPageFallsBackToBridgeCount() {
        RegisteredTab tab(1, letter_pdf_);
        QVERIFY(tab.opened());
        UIStateManager state;
        // With no page count in the store, the handler has to ask the open document, which has
        // three pages and so ends at index 2.
        state.create_tab_state(1);
        NavigationHandler handler(nullptr, &state);
        const HandlerResult result = handler.on_signal(command(373));
        QVERIFY(result.ok);
        QCOMPARE(result.data.value("page").toInt(), 2);
        // The count found in the document is also written back to the store.
        QCOMPARE(state.state_for_tab(1).page_count, 3);
    }

    void scrollSetAnnouncesOnlyChanges() {
        // There is no store here, so the handler itself must remember the last offset to notice
        // that the second command changes nothing.
        NavigationHandler handler(nullptr, nullptr);
        QSignalSpy scrolled(&handler, &NavigationHandler::scroll_changed);
        const HandlerResult first = handler.on_signal(command(397, {{"scroll", QPointF(10, 20)}}));
        const HandlerResult second = handler.on_signal(command(397, {{"scroll", QPointF(10, 20)}}));
        QCOMPARE(scrolled.size(), 1);
        QCOMPARE(first.data.value("scroll").toPointF(), QPointF(10, 20));
        QCOMPARE(second.data.value("scroll").toPointF(), QPointF(10, 20));
    }

    // At zoom 1.5 a 792-point Letter page is 1188 high, and one row step is 30 more than that,
    // 1218. In modes 0 and 4 the size of the delta is ignored, x is dropped, and a y of 0 counts
    // as up. Mode 1 adds the delta unchanged.
    void scrollBySnapsOnePageRow_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QPointF>("moved");
        QTest::newRow("single down") << 0 << QPointF(30, 1) << QPointF(0, 1218);
        QTest::newRow("single up") << 0 << QPointF(30, 0) << QPointF(0, -1218);
        QTest::newRow("facing down") << 4 << QPointF(5, 3) << QPointF(0, 1218);
        QTest::newRow("continuous down") << 1 << QPointF(30, 1) << QPointF(30, 1);
        QTest::newRow("continuous zero") << 1 << QPointF(30, 0) << QPointF(30, 0);
    }

    void scrollBySnapsOnePageRow() {
        QFETCH(int, mode);
        QFETCH(QPointF, delta);
        QFETCH(QPointF, moved);
        RegisteredTab tab(1, letter_pdf_);
        QVERIFY(tab.opened());
        UIStateManager state;
        prepare(state, 3, 0, mode);
        // This patch sets the zoom alone; the test relies on the layout and count from prepare()
        // surviving it.
        UIStatePatch zoom;
        zoom.zoom_factor = 1.5;
        state.update_for_tab(1, zoom);
        NavigationHandler handler(nullptr, &state);
        // The upward row goes from 500 to -718, so the expected offset is not clamped at zero.
        QVERIFY(handler.on_signal(command(397, {{"scroll", QPointF(100, 500)}})).ok);
        const HandlerResult result = handler.on_signal(command(398, {{"delta", delta}}));
        QCOMPARE(result.data.value("scroll").toPointF(), QPointF(100, 500) + moved);
    }

    // A click in the comment list names the annotation: with a document the handler asks the tab's viewer to
    // bring it into view and answers its id; without an id or a document it says why and asks nothing.
    void gotoAnnotationAsksTheViewer_data() {
        QTest::addColumn<bool>("document");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("named comment") << true << QVariantMap{{"comment_id", 42}} << QString();
        QTest::newRow("no id") << true << QVariantMap{{"id", 42}} << QStringLiteral("Invalid id");
        QTest::newRow("negative id") << true << QVariantMap{{"comment_id", -3}}
                                     << QStringLiteral("Invalid id");
        QTest::newRow("no document") << false << QVariantMap{{"comment_id", 42}}
                                     << QStringLiteral("No document");
    }
    void gotoAnnotationAsksTheViewer() {
        QFETCH(bool, document);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, error);
        UIStateManager state;
        // A page count of 0 stands for the missing document; no PDF is opened in any row.
        prepare(state, document ? 3 : 0, 0, 1);
        state.set_active_tab(1);
        NavigationHandler handler(nullptr, &state);
        QSignalSpy asked(&handler, &NavigationHandler::annotation_requested);
        const HandlerResult result = handler.on_signal(command(379, payload));
        QCOMPARE(result.ok, error.isEmpty());
        QCOMPARE(result.error, error);
        if (error.isEmpty()) {
            QCOMPARE(result.data.value("comment_id").toInt(), 42);
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().value(0).toInt(), 42);
        } else {
            QCOMPARE(asked.size(), 0);
        }
    }
};

}  // namespace test_navigation_handler

// The moc output is included below because a Q_OBJECT class defined in a .cpp file needs its
// meta-object code in the same unit.
QTEST_MAIN(test_navigation_handler::TestNavigationHandler)
#include "test_navigation_handler.moc"
