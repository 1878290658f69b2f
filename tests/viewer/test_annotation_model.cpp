/*
 * Checks the annotation model through its public calls: a layer that keeps views by id and page,
 * an undo history that changes the layer through commands, and a page remap that renumbers both
 * when the page list changes. Tests build views with one helper, feed them in and read the outcome
 * back through lookups, counts, selection and hit tests. The history is handed the layer on each
 * push, undo and redo, so a test has to pass the same layer throughout.
 */
#include <QTest>

#include "handlers/page_remap.h"
#include "tests/support/log_capture.h"
#include "ui/viewer/annotation_history.h"
#include "ui/viewer/annotation_layer.h"

using pelmar::PageRemap;
using pelmar::ui::viewer::AddCommand;
using pelmar::ui::viewer::AnnotationHistory;
using pelmar::ui::viewer::AnnotationLayer;
using pelmar::ui::viewer::AnnotationView;
using pelmar::ui::viewer::DeleteCommand;

namespace {

// Leaves the kind unset, so a test that compares kinds sees what the layer derived from the type.
// The default rectangle spans x 100 to 150 and y 100 to 120, which the hit tests below rely on.
AnnotationView view(int id, int page = 0, QRectF rect = QRectF(100, 100, 50, 20),
                    QString type = "Highlight") {
    AnnotationView v;
    v.id = id;
    v.page = page;
    v.rect = rect;
    v.type = type;
    return v;
}

}  // namespace

class TestAnnotationModel : public QObject {
    Q_OBJECT

private slots:
    void keepsFirstViewOfRepeatedId() {
        AnnotationLayer layer;
        AnnotationView first = view(7);
        first.contents = "first";
        layer.add(first);
        AnnotationView second = view(7);
        second.contents = "second";
        // A second add with a known id is dropped whole and does not overwrite; replacing a view
        // takes update().
        layer.add(second);
        QCOMPARE(layer.count(), 1);
        QCOMPARE(layer.find(7)->contents, QStringLiteral("first"));
    }

    // Renderer, context menu and comment notes compare kinds; every way into the layer must set one.
    void everyViewEntersWithTheKindItsTypeNames() {
        using pelmar::detail::AnnotationKind;
        AnnotationLayer layer;
        layer.add(view(1, 0, QRectF(100, 100, 50, 20), "sticky"));
        QCOMPARE(layer.find(1)->kind, AnnotationKind::Sticky);
        layer.update(view(1, 0, QRectF(100, 100, 50, 20), "Ellipse"));
        QCOMPARE(layer.find(1)->kind, AnnotationKind::Ellipse);
        // Upper-case "ARROW" still gives Arrow, so the type is matched without regard to case, and
        // a type with no kind of its own falls back to Other.
        layer.set_page(2, {view(5, 2, QRectF(0, 0, 5, 5), "ARROW"), view(6, 2, QRectF(0, 0, 5, 5), "Stamp")});
        QCOMPARE(layer.find(5)->kind, AnnotationKind::Arrow);
        QCOMPARE(layer.find(6)->kind, AnnotationKind::Other);
    }

    void ignoresNegativeIdSilently() {
        pelmar::test::LogCapture log;
        AnnotationLayer layer;
        layer.add(view(-1));
        QCOMPARE(layer.count(), 0);
        QVERIFY(!log.contains("[ANNO-ADD]"));
        // The accepted add proves that the capture does see the tag, so its absence above means
        // the refused id was not logged.
        layer.add(view(3));
        QVERIFY(log.contains("[ANNO-ADD]"));
    }

    void updateKeepsViewInItsOldPageList() {
        AnnotationLayer layer;
        layer.add(view(1, 0));
        // update() replaces the stored view but does not refile it: the view says page 4 while
        // page 0 still lists it. Moving views between page lists is the work of remap_pages().
        layer.update(view(1, 4));
        QCOMPARE(layer.count_page(0), 1);
        QCOMPARE(layer.count_page(4), 0);
        QCOMPARE(layer.find(1)->page, 4);
        layer.update(view(2, 3));  // unknown id: added
        QCOMPARE(layer.count_page(3), 1);
    }

    void selectionFollowsRemovalButNotPageClear() {
        AnnotationLayer layer;
        layer.add(view(1, 0));
        layer.add(view(2, 1));
        layer.set_selected(1);
        QVERIFY(layer.find(1)->selected);
        layer.remove(1);
        QCOMPARE(layer.selected_id(), -1);
        layer.set_selected(2);
        // Unlike remove(), clear_page() leaves the selected id alone, so selected_id() can name a
        // view that find() no longer returns. Callers must check for null.
        layer.clear_page(1);
        QCOMPARE(layer.selected_id(), 2);
        QCOMPARE(layer.find(2), nullptr);
    }

    void selectionOfUnknownIdDoesNotMarkLaterView() {
        AnnotationLayer layer;
        // The id is stored even though no view has it. The flag on a view is set only at the
        // moment of selecting, so a view added later under that id starts unmarked.
        layer.set_selected(42);
        QCOMPARE(layer.selected_id(), 42);
        layer.add(view(42));
        QVERIFY(!layer.find(42)->selected);
    }

    // Views 1 and 2 share one rectangle whose left edge is x = 100. At x = 92 the point is 8 away
    // and still hits with a tolerance of 2; at 91.9 it is 8.1 away and misses. A larger tolerance
    // is used as given: 81 is 19 away, within 20.
    void hitTestsTopmostWithEffectiveTolerance_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<int>("expected");
        QTest::newRow("overlap: later wins") << 120.0 << 110.0 << 4.0 << 2;
        QTest::newRow("tolerance 2 acts as 8") << 92.0 << 110.0 << 2.0 << 2;
        QTest::newRow("outside 8") << 91.9 << 110.0 << 2.0 << -1;
        QTest::newRow("tolerance 20") << 81.0 << 110.0 << 20.0 << 2;
        // A stroke is picked within the tolerance of its painted edge: 8 points and half its 1-point width.
        QTest::newRow("ink stroke exactly 8.5 away") << 308.5 << 300.0 << 4.0 << 3;
        QTest::newRow("ink stroke 8.51 away") << 308.51 << 300.0 << 4.0 << -1;
        // Distance is measured to the segment, not to its end points: the point is 5 from the line
        // x = 300 but about 25.5 from the nearer end.
        QTest::newRow("ink stroke between its points") << 305.0 << 275.0 << 4.0 << 3;
        QTest::newRow("markup line rect") << 400.0 << 505.0 << 0.0 << 4;
    }
    void hitTestsTopmostWithEffectiveTolerance() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, tolerance);
        QFETCH(int, expected);
        AnnotationLayer layer;
        layer.add(view(1, 0, QRectF(100, 100, 50, 20)));
        layer.add(view(2, 0, QRectF(100, 100, 50, 20)));
        AnnotationView ink = view(3, 0, QRectF());
        // With an empty rectangle, the ink can be hit through its points alone.
        ink.points = {QPointF(300, 300), QPointF(300, 250)};
        layer.add(ink);
        AnnotationView markup = view(4, 0, QRectF(380, 500, 40, 10));
        markup.rects = {QRectF(0, 0, 0, 0), QRectF(390, 500, 20, 10)};
        layer.add(markup);
        QCOMPARE(layer.hit_test(0, x, y, tolerance), expected);
        QCOMPARE(layer.hit_test(5, x, y, tolerance), -1);
    }

    void pushBeyondLimitDropsOldestStep() {
        AnnotationLayer layer;
        AnnotationHistory history;
        // push() also runs the command, hence 101 views in the layer although only 100 steps are
        // kept. The oldest step, the add of id 1, is the one dropped, so undoing everything leaves
        // that view behind.
        for (int i = 1; i <= 101; ++i) history.push(std::make_unique<AddCommand>(view(i)), layer);
        QCOMPARE(layer.count(), 101);
        QCOMPARE(history.undo_count(), 100);
        int undone = 0;
        while (history.undo(layer)) ++undone;
        QCOMPARE(undone, 100);
        QCOMPARE(layer.count(), 1);
        QVERIFY(layer.find(1));  // the dropped step can no longer be undone
        int redone = 0;
        while (history.redo(layer)) ++redone;
        QCOMPARE(redone, 100);
        QCOMPARE(layer.count(), 101);
    }

    void pushAfterUndoDestroysRedoSteps() {
        AnnotationLayer layer;
        AnnotationHistory history;
        history.push(std::make_unique<AddCommand>(view(1)), layer);
        QVERIFY(history.undo(layer));
        QVERIFY(history.can_redo());
        // A new step makes the undone one unreachable: redoing it on top of a different layer
        // state would not restore what was there before.
        history.push(std::make_unique<AddCommand>(view(2)), layer);
        QVERIFY(!history.can_redo());
        QVERIFY(!history.redo(layer));
    }

    void undoneDeletionComesBackUnselected() {
        pelmar::test::LogCapture log;
        AnnotationLayer layer;
        AnnotationHistory history;
        layer.add(view(5));
        layer.set_selected(5);
        // The view is handed to the command while its selected flag is set. Running the command
        // removes it and resets the selection to -1, so the flag has to be clear when undo puts
        // the view back.
        history.push(std::make_unique<DeleteCommand>(*layer.find(5)), layer);
        QCOMPARE(layer.find(5), nullptr);
        QCOMPARE(layer.selected_id(), -1);
        QVERIFY(history.undo(layer));
        QVERIFY(layer.find(5));
        QVERIFY(!layer.find(5)->selected);
        QVERIFY(log.contains("[AnnotationHistory] Pushed: Delete Highlight"));
        QVERIFY(log.contains("[AnnotationHistory] Undo"));
    }

    void undoOfAddRemovedElsewhereStillMovesToRedo() {
        AnnotationLayer layer;
        AnnotationHistory history;
        history.push(std::make_unique<AddCommand>(view(9)), layer);
        layer.remove(9);
        // The result of undo() tells that a step was moved, not that the layer changed: the view
        // is already gone, yet the step becomes redoable.
        QVERIFY(history.undo(layer));
        QCOMPARE(layer.count(), 0);
        QVERIFY(history.can_redo());
        QVERIFY(!history.can_undo());
    }

    void emptyHistoryReportsNothingToUndo() {
        pelmar::test::LogCapture log;
        AnnotationLayer layer;
        AnnotationHistory history;
        QVERIFY(!history.undo(layer));
        QVERIFY(!history.redo(layer));
        // A null command is ignored and leaves no step to undo.
        history.push(nullptr, layer);
        QVERIFY(!history.can_undo());
        QVERIFY(log.contains("[AnnotationHistory] Nothing to undo"));
        QVERIFY(log.contains("[AnnotationHistory] Nothing to redo"));
    }

    // Where each of four pages goes (-1: deleted) and which pages are new, for every kind of page-list change.
    void pageRemapFollowsEachChange_data() {
        QTest::addColumn<PageRemap>("remap");
        QTest::addColumn<QList<int>>("to");
        QTest::addColumn<QList<int>>("fresh");
        QTest::addColumn<int>("total");
        QTest::newRow("insert at 1") << PageRemap::inserted(4, 1, 2) << QList<int>{0, 3, 4, 5} << QList<int>{1, 2} << 6;
        // An insert position beyond the end is clamped to the page count: 9 becomes 4, so the new
        // page goes last.
        QTest::newRow("insert past the end") << PageRemap::inserted(4, 9, 1) << QList<int>{0, 1, 2, 3} << QList<int>{4}
                                             << 5;
        // Order does not matter and page 7, which does not exist, is skipped. Page 2 has one
        // deleted page before it and becomes 1.
        QTest::newRow("delete 1 and 3") << PageRemap::removed(4, {3, 1, 7}) << QList<int>{0, -1, 1, -1}
                                        << QList<int>{} << 2;
        // The target is the page's final index: page 0 ends at 2, and pages 1 and 2 each step back
        // by one.
        QTest::newRow("move 0 to 2") << PageRemap::moved(4, 0, 2) << QList<int>{2, 0, 1, 3} << QList<int>{} << 4;
        QTest::newRow("move 3 to 1") << PageRemap::moved(4, 3, 1) << QList<int>{0, 2, 3, 1} << QList<int>{} << 4;
        // Each copy goes right after its original. Page 1 stays with its copy at 2, page 2 shifts
        // to 3 with its copy at 4, and page 3 ends at 5.
        QTest::newRow("duplicate 1 and 2") << PageRemap::duplicated(4, {2, 1}) << QList<int>{0, 1, 3, 5}
                                           << QList<int>{2, 4} << 6;
    }
    void pageRemapFollowsEachChange() {
        QFETCH(PageRemap, remap);
        QFETCH(QList<int>, to);
        QFETCH(QList<int>, fresh);
        QFETCH(int, total);
        QList<int> mapped;
        for (int page = 0; page < 4; ++page) mapped << remap.map(page);
        QCOMPARE(mapped, to);
        QCOMPARE(remap.new_pages(), fresh);
        QCOMPARE(remap.new_count(), total);
        // An old index past the last page maps to -1, just like a deleted page.
        QCOMPARE(remap.map(4), -1);
        QVERIFY(!remap.is_identity());
    }

    void layerViewsFollowTheirPagesAndLeaveWithADeletedOne() {
        AnnotationLayer layer;
        layer.add(view(1, 0));
        layer.add(view(2, 1));
        layer.add(view(3, 2));
        layer.set_selected(2);
        layer.remap_pages(PageRemap::removed(3, {1}));
        QCOMPARE(layer.find(2), nullptr);
        // Here the selection is reset along with the deleted page's view, unlike with
        // clear_page().
        QCOMPARE(layer.selected_id(), -1);
        QCOMPARE(layer.page_annotations(1).size(), 1);
        QCOMPARE(layer.page_annotations(1).first().id, 3);
        QCOMPARE(layer.find(3)->page, 1);
        QCOMPARE(layer.hit_test(1, 120, 110, 4), 3);
        layer.remap_pages(PageRemap::inserted(2, 0, 1));
        QCOMPARE(layer.page_annotations(0).size(), 0);
        QCOMPARE(layer.find(1)->page, 1);
        QCOMPARE(layer.find(3)->page, 2);
    }

    // An undo after a page change acts on the page the annotation is on now; a step whose page was deleted
    // says why, runs nothing and leaves the history.
    void historyStepsFollowPagesOrRefuseForADeletedOne() {
        AnnotationLayer layer;
        AnnotationHistory history;
        history.push(std::make_unique<DeleteCommand>(view(1, 0)), layer);
        history.push(std::make_unique<DeleteCommand>(view(2, 1)), layer);
        // The insert shifts both steps by one page, 0 to 1 and 1 to 2, so the undo restores view 2
        // on page 2.
        history.remap_pages(PageRemap::inserted(2, 0, 1));
        QCOMPARE(history.undo_refusal(), QString());
        QVERIFY(history.undo(layer));
        QCOMPARE(layer.find(2)->page, 2);

        history.remap_pages(PageRemap::removed(3, {1}));
        QVERIFY(history.undo_refusal().contains(QStringLiteral("Delete Highlight")));
        QVERIFY(history.undo_refusal().contains(QStringLiteral("page was deleted")));
        // The refused step is discarded as well, so the refusal text must be read before calling
        // undo().
        QVERIFY(!history.undo(layer));
        QCOMPARE(layer.find(1), nullptr);
        QVERIFY(!history.can_undo());
        QVERIFY(history.can_redo());  // the step of the page still there
        QVERIFY(history.redo(layer));
        QCOMPARE(layer.find(2), nullptr);
    }
};

QTEST_MAIN(TestAnnotationModel)
#include "test_annotation_model.moc"
