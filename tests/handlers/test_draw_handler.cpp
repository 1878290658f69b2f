/*
 * Drives a DrawHandler with made-up pointer gestures and with undo, redo and clear commands, then
 * checks the outcome in the emitted signals, the handler's own stroke list and the annotations of
 * the document. Those annotations are read from the tab's bridge, or from a saved copy turned into
 * JSON when the written file matters. The two input files are made once; each test then registers
 * a tab on one of them, shows it in a UIStateManager and builds a new handler, so undo history and
 * colours start afresh. A gesture is a "begin", some "extend" and an "end" signal, and the tests
 * look at results after the "end", except for the eraser, which acts on "begin".
 */
#include <QSignalSpy>
#include <QTest>

#include "handlers/draw_handler.h"
#include "handlers/page_command_ids.h"
#include "handlers/tool_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_draw_handler {

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;

namespace {

// Tab ids must be above 0, because gesture() leaves the id out of the payload for 0.
constexpr int kTab = 5;
constexpr int kOtherTab = 6;

// Builds one step of a drag. Pages count from 0, and without a "tab_id" key the handler falls back
// to the active tab. An "end" carries the default point (0, 0), which the handler does not add to
// the shape: the rectangle below keeps its corner at (100, 100).
Signal gesture(CommandId id, const QString& action, const QPointF& point = {}, int page = 0, int tab = 0) {
    QVariantMap payload{{"action", action}, {"page", page}, {"point", point}};
    if (tab > 0) payload.insert("tab_id", tab);
    return command(id, payload);
}

// Pen stroke through `points` on `page` of `tab` (0: the active tab).
void draw(DrawHandler& h, const QList<QPointF>& points, int page = 0, int tab = 0,
          CommandId id = cmd::DRAW_PEN) {
    // The list needs at least one point. With exactly one, the loop is skipped and the handler
    // sees a "begin" followed directly by an "end".
    h.on_signal(gesture(id, "begin", points.first(), page, tab));
    for (int i = 1; i < points.size(); ++i) h.on_signal(gesture(id, "extend", points[i], page, tab));
    h.on_signal(gesture(id, "end", {}, page, tab));
}

// Adds 1 for each match, as the comparison yields a bool. The subtype is a PDF name and needs its
// slash, "/Ink"; an annotation without a /Subtype reads as an empty string and is not counted.
int count_subtype(const QpdfJson& json, int page, const QString& subtype) {
    int n = 0;
    for (const QJsonObject& a : json.annotations(page)) n += a.value("/Subtype").toString() == subtype;
    return n;
}

}  // namespace

// QTest runs initTestCase first and skips the tests if it fails. The tests share nothing but the
// two file paths and make their changes through bridges of their own, so each can run alone.
class TestDrawHandler : public QObject {
    Q_OBJECT

private:
    // Deletes the folder with the test object, so both paths below stay valid for the whole run.
    QTemporaryDir dir_;
    QString doc_;
    QString highlighted_;  // page 0 carries a text highlight that came with the file

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        doc_ = dir_.filePath("two.pdf");
        QVERIFY(test::make_numbered_pdf(doc_, 2));
        // The highlight goes in through a bridge of its own, not through a DrawHandler, so no
        // handler has it in its stroke list. Saving under a second name leaves doc_ without
        // annotations, which the exact counts in the other tests depend on.
        PdfiumBridge b;
        QVERIFY(b.open(doc_));
        Annotation h;
        h.rect = QRectF(72, 695, 40, 14);
        h.type = "Highlight";
        QVERIFY(b.apply_annotation(0, h));
        highlighted_ = dir_.filePath("highlighted.pdf");
        QVERIFY(b.save(highlighted_));
    }

    // A rectangle drag becomes one /Square written by us in the first-shape colour; a drag under 2 pt does
    // not.
    void rectangleIsSavedAsOneSquare() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        // The arguments are the tab, its number of pages and the current page counted from 0. The
        // tab shown last is the active one.
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        QSignalSpy committed(&h, &DrawHandler::shape_committed);
        h.on_signal(gesture(cmd::SHAPE_RECTANGLE, "begin", {100, 100}));
        // This drag is 1.5 pt wide and 100 pt high: one side under 2 pt is enough to drop it.
        h.on_signal(gesture(cmd::SHAPE_RECTANGLE, "extend", {101.5, 200}));
        h.on_signal(gesture(cmd::SHAPE_RECTANGLE, "end"));
        QCOMPARE(committed.size(), 0);
        h.on_signal(gesture(cmd::SHAPE_RECTANGLE, "begin", {100, 100}));
        h.on_signal(gesture(cmd::SHAPE_RECTANGLE, "extend", {200, 150}));
        QVERIFY(h.on_signal(gesture(cmd::SHAPE_RECTANGLE, "end")).ok);
        QCOMPARE(committed.size(), 1);
        // Spy entries are indexed by emission, then by signal argument: 2 is the type, 3 the
        // rectangle and 4 the colour.
        QCOMPARE(committed[0][2].toString(), QString("Rect"));
        QCOMPARE(committed[0][3].toRectF(), QRectF(100, 100, 100, 50));
        QCOMPARE(committed[0][4].toString(), QString("#e74c3c"));

        QTemporaryDir out;
        const QpdfJson json = test::saved_json(tab.bridge(), out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        // A count of one also shows that the dropped drag left nothing in the document.
        QCOMPARE(json.annotations(0).size(), 1);
        const QJsonObject square = json.annotations(0).first();
        QCOMPARE(square.value("/Subtype").toString(), QString("/Square"));
        // The JSON from qpdf marks text strings with "u:"; the title itself is what follows.
        QCOMPARE(square.value("/T").toString(), QString("u:Pelmar"));
        const QList<double> c = QpdfJson::numbers(square.value("/C"));
        QCOMPARE(c.size(), 3);
        // #e74c3c is 231, 76 and 60, and a PDF stores each as a fraction of 1, here about 0.906,
        // 0.298 and 0.235. The tolerance allows for rounding when the file is written. The size
        // check above returns on failure, so these indexes exist.
        QVERIFY(qAbs(c[0] - 231 / 255.0) < 0.01 && qAbs(c[1] - 76 / 255.0) < 0.01 &&
                qAbs(c[2] - 60 / 255.0) < 0.01);
        QVERIFY(state.state_for_tab(kTab).modified);
    }

    // Points, rectangle and history of a committed stroke, and the too-short and unknown-action cases.
    void strokeRulesHold() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        QSignalSpy begun(&h, &DrawHandler::stroke_begun);
        QSignalSpy cancelled(&h, &DrawHandler::stroke_cancelled);
        // A single point is begun and then cancelled, so stroke_begun alone does not mean that a
        // stroke will be kept.
        draw(h, {{10, 10}});
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(begun[0][2].toString(), QString("#000000"));
        QVERIFY(tab.bridge().get_annotations(0).isEmpty());

        QSignalSpy extended(&h, &DrawHandler::stroke_extended);
        // Distance is measured from the last kept point: 102 is 2.0 pt from 100 and stays, though
        // it is just 0.1 pt from the dropped 101.9. With (150, 120) that makes two extensions.
        draw(h, {{100, 100}, {101.9, 100}, {102, 100}, {150, 120}});  // 1.9 pt dropped, 2.0 kept
        QCOMPARE(extended.size(), 2);
        const QList<StrokeRecord> strokes = h.strokes_of_tab(kTab);
        QCOMPARE(strokes.size(), 1);
        // The points span 100 to 150 by 100 to 120, and the rectangle is 2 pt larger on every
        // side: 98 to 152 by 98 to 122, so 54 by 24.
        QCOMPARE(strokes[0].rect, QRectF(98, 98, 54, 24));
        QCOMPARE(strokes[0].type, QString("Ink"));
        QCOMPARE(tab.bridge().get_annotations(0).size(), 1);
        QCOMPARE(h.on_signal(command(cmd::DRAW_PEN, {{"action", "wiggle"}})).error, QString("unknown action"));
        QVERIFY(h.on_signal(command(cmd::DRAW_PEN)).ok);  // the menu entry picks the tool
        // For this id the handler answers not ok with an empty error, which callers can tell from
        // a failed draw command, whose error has a text.
        const HandlerResult other = h.on_signal(command(427));
        QVERIFY(!other.ok && other.error.isEmpty());
    }

    // Undo removes the stroke from the saved file and redo writes it back; a new stroke empties redo.
    void undoAndRedoReachTheSavedFile() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        draw(h, {{100, 100}, {150, 150}, {200, 120}});
        QTemporaryDir out;
        // Each save gets its own name, so every count comes from the state of the document at that
        // step.
        QCOMPARE(count_subtype(test::saved_json(tab.bridge(), out, "a.pdf"), 0, "/Ink"), 1);
        const HandlerResult undone = h.on_signal(command(cmd::DRAW_UNDO));
        QVERIFY(undone.data.contains("id"));
        QCOMPARE(count_subtype(test::saved_json(tab.bridge(), out, "b.pdf"), 0, "/Ink"), 0);
        // Redo must return the id that undo gave, so the stroke keeps its identity. EDIT_REDO is
        // used here and DRAW_REDO below; both reach the same history.
        QCOMPARE(h.on_signal(command(cmd::EDIT_REDO)).data.value("id"), undone.data.value("id"));
        const QpdfJson redone = test::saved_json(tab.bridge(), out, "c.pdf");
        QCOMPARE(count_subtype(redone, 0, "/Ink"), 1);
        QVERIFY(h.on_signal(command(cmd::DRAW_UNDO)).ok);  // the redone stroke can be undone again
        QCOMPARE(count_subtype(test::saved_json(tab.bridge(), out, "d.pdf"), 0, "/Ink"), 0);
        // The undo just above left a stroke waiting for redo, so the empty answer below comes from
        // this new stroke discarding it.
        draw(h, {{10, 10}, {60, 60}});
        QCOMPARE(h.on_signal(command(cmd::DRAW_REDO)).data, (QVariantMap{{"empty", true}}));
    }

    // One stroke more than the limit is drawn. The limit's worth of undos succeed, the next finds
    // nothing, and the first stroke stays in the document although it can no longer be undone.
    void undoLimitKeepsTheOldestStroke() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        for (int i = 0; i <= DrawHandler::kUndoLimit; ++i) draw(h, {{10.0 + i, 10}, {10.0 + i, 60}});
        for (int i = 0; i < DrawHandler::kUndoLimit; ++i)
            QVERIFY(h.on_signal(command(cmd::DRAW_UNDO)).data.contains("id"));
        QCOMPARE(h.on_signal(command(cmd::DRAW_UNDO)).data, (QVariantMap{{"empty", true}}));
        QCOMPARE(tab.bridge().get_annotations(0).size(), 1);
    }

    // The eraser takes the strokes on its page within its reach (6 pt) plus half their width (1 pt).
    void eraserHitsWithinRadiusOnItsPage() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        draw(h, {{100, 100}, {100, 140}});
        // Page 1 gets a stroke through the very spot that is erased on page 0. At (107, 100) it is
        // 0 pt away, so the page check alone saves it.
        draw(h, {{100, 100}, {140, 100}}, 1);
        QSignalSpy erased(&h, &DrawHandler::stroke_erased);
        // The stroke on page 0 runs along x = 100, so this point is 7.01 pt away and misses the
        // reach of 6 + 1 = 7. The next one, at exactly 7, hits: the limit itself counts.
        h.on_signal(gesture(cmd::DRAW_ERASER, "begin", QPointF(107.01, 100)));
        QCOMPARE(erased.size(), 0);
        h.on_signal(gesture(cmd::DRAW_ERASER, "begin", QPointF(107, 100)));
        QCOMPARE(erased.size(), 1);
        QCOMPARE(h.strokes_of_tab(kTab).size(), 1);
        QCOMPARE(h.strokes_of_tab(kTab).first().page, 1);
        QCOMPARE(tab.bridge().get_annotations(0).size(), 0);
        QCOMPARE(tab.bridge().get_annotations(1).size(), 1);
    }

    // Clear removes only the strokes this handler drew on the current page: the file's highlight stays.
    void clearKeepsAnnotationsItDidNotDraw() {
        RegisteredTab tab(kTab, highlighted_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        draw(h, {{100, 300}, {150, 350}});
        draw(h, {{100, 400}, {150, 450}}, 0, 0, cmd::DRAW_HIGHLIGHTER);
        QSignalSpy cleared(&h, &DrawHandler::stack_cleared);
        QSignalSpy cancelled(&h, &DrawHandler::stroke_cancelled);
        QVERIFY(h.on_signal(command(cmd::DRAW_CLEAR_ALL)).ok);
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(cancelled.size(), 2);  // each removed stroke is announced
        QTemporaryDir out;
        const QpdfJson json = test::saved_json(tab.bridge(), out);
        QCOMPARE(count_subtype(json, 0, "/Ink"), 0);
        QCOMPARE(count_subtype(json, 0, "/Highlight"), 1);
        QVERIFY(h.strokes_of_tab(kTab).isEmpty());
        // Clearing also empties the undo history, so undo cannot bring the removed strokes back.
        QCOMPARE(h.on_signal(command(cmd::DRAW_UNDO)).data, (QVariantMap{{"empty", true}}));
    }

    // Two tabs keep their histories apart: undo and clear in one never touch the other's document.
    void tabsKeepTheirHistoriesApart() {
        RegisteredTab a(kTab, doc_);
        // Both tabs open the same file, each through its own bridge, so a stroke in one is not
        // seen by the other.
        RegisteredTab b(kOtherTab, doc_);
        UIStateManager state;
        show_tab(state, kOtherTab, 2, 0);
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        // Drawn in the tab that is not active, so the id in the payload has to win over the active
        // tab.
        draw(h, {{100, 100}, {150, 150}}, 0, kOtherTab);
        draw(h, {{300, 300}, {350, 350}}, 0, kTab);
        QCOMPARE(h.on_signal(command(cmd::DRAW_UNDO, {{"tab_id", kTab}})).data.contains("id"), true);
        // The other tab still has a stroke to undo here, so an empty answer shows that undo does
        // not reach across tabs.
        QCOMPARE(h.on_signal(command(cmd::DRAW_UNDO, {{"tab_id", kTab}})).data,
                 (QVariantMap{{"empty", true}}));
        QCOMPARE(a.bridge().get_annotations(0).size(), 0);
        QCOMPARE(b.bridge().get_annotations(0).size(), 1);
        h.on_signal(command(cmd::DRAW_CLEAR_ALL, {{"tab_id", kTab}}));
        QCOMPARE(b.bridge().get_annotations(0).size(), 1);
        QCOMPARE(h.strokes_of_tab(kOtherTab).size(), 1);
    }

    // The tab opens its file anew and an ink is written there, which takes the number the stroke of the
    // document before had: once the window tells the handler the tab's document was replaced, undo has no
    // stroke to take back and the new ink stays.
    void aReplacedDocumentLeavesNoStrokeToUndo() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        draw(h, {{100, 100}, {150, 150}});
        QCOMPARE(h.strokes_of_tab(kTab).size(), 1);
        const int stroke = h.strokes_of_tab(kTab).first().document_id;
        // The stroke was never saved to doc_, so reopening the file loses it and the numbering
        // starts again.
        tab.bridge().close();
        QVERIFY(tab.bridge().open(doc_));
        Annotation ink;
        ink.type = "Ink";
        ink.rect = QRectF(300, 300, 50, 50);
        ink.points = {{300, 300}, {350, 350}};
        // Confirms that the new ink really has the old stroke's number. Without this clash the
        // test would pass even if the handler kept its stale history.
        QCOMPARE(tab.bridge().add_annotation(0, ink), std::optional<int>(stroke));
        h.forget_tab(kTab);
        QCOMPARE(h.on_signal(command(cmd::DRAW_UNDO, {{"tab_id", kTab}})).data, (QVariantMap{{"empty", true}}));
        QCOMPARE(tab.bridge().get_annotations(0).size(), 1);
    }

    void linesAndColours() {
        RegisteredTab tab(kTab, doc_);
        UIStateManager state;
        show_tab(state, kTab, 2, 0);
        DrawHandler h(nullptr, &state);
        QSignalSpy committed(&h, &DrawHandler::shape_committed);
        h.on_signal(gesture(cmd::SHAPE_LINE, "begin", {100, 100}));
        h.on_signal(gesture(cmd::SHAPE_LINE, "extend", {110, 100}));
        h.on_signal(gesture(cmd::SHAPE_LINE, "end"));
        QCOMPARE(committed.size(), 1);
        // A level line has no height, and its rectangle gets 1 pt instead. Unlike the rectangle
        // drag, it is not dropped for having one side under 2 pt.
        QCOMPARE(committed[0][3].toRectF(), QRectF(100, 100, 10, 1));
        QSignalSpy begun(&h, &DrawHandler::stroke_begun);
        draw(h, {{10, 10}, {50, 50}});
        // With no shape drawn before it, the pen starts in #000000, as strokeRulesHold checks.
        QCOMPARE(begun[0][2].toString(), QString("#e74c3c"));  // the first shape set the shared colour
    }
};

}  // namespace test_draw_handler

// Runs the tests with a QCoreApplication, so no display is needed. The moc file has to be included
// here because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(test_draw_handler::TestDrawHandler)
#include "test_draw_handler.moc"
