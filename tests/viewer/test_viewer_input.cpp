/*
 * Drives the viewer's mouse, key, wheel, menu and annotation code with hand-built events and
 * direct calls, then checks what comes out. TestViewerHooks stands for the viewer around it: it
 * supplies page, zoom, scroll, layout and tool mode and keeps the requests made of it. Commands
 * leave through its router, where a test puts either recorders, to look at the signals sent, or
 * the real annotation handler over the fake bridge, to look at what the document ends up holding.
 * Tests that need all of these build bridge, hooks, handlers and interaction in that order,
 * because the later ones work through the earlier ones.
 */
#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include "handlers/document_ops_handler.h"
#include "tests/bus/recording_handler.h"
#include "tests/viewer/fake_bridge.h"
#include "tests/viewer/viewer_test_hooks.h"
#include "ui/viewer/annotation_editing.h"
#include "ui/viewer/annotation_gestures.h"
#include "ui/viewer/comment_placement.h"
#include "ui/viewer/viewer_context_menu.h"
#include "ui/viewer/viewer_interaction.h"

using namespace pelmar;
using namespace pelmar::ui::viewer;
using pelmar::test::FakeBridge;
using pelmar::test::RecordingHandler;
using pelmar::test::TestViewerHooks;

namespace {

// Only page 0 is given text, 11 characters on one line. The hooks receive a plain pointer to the
// bridge, so the caller has to keep the returned unique_ptr until they are gone.
std::unique_ptr<FakeBridge> two_pages() {
    auto bridge = std::make_unique<FakeBridge>();
    bridge->pages = 2;
    bridge->set_line(0, QStringLiteral("hello world"));
    return bridge;
}

// The router side: one recorder per handler key the viewer's commands go to.
struct Recorders {
    // The members are declared further down but are already constructed when this body runs, so
    // their names can be read here. The router is given plain pointers: a Recorders object must
    // stay alive as long as commands are routed. The tests declare it before the interaction,
    // which is therefore destroyed first.
    explicit Recorders(CommandRouter& router) {
        for (RecordingHandler* h : {&draw, &markup, &comment, &navigation, &document}) {
            router.register_handler(h->name(), h);
        }
    }
    RecordingHandler draw{QStringLiteral("draw")};
    RecordingHandler markup{QStringLiteral("markup")};
    RecordingHandler comment{QStringLiteral("comment")};
    RecordingHandler navigation{QStringLiteral("navigation")};
    RecordingHandler document{QStringLiteral("document")};
};

// The event goes straight to the interaction, with no widget or event loop between, so its effects
// can be checked on the next line unless the code defers them. The same point serves as local and
// global position.
void press(ViewerInteraction& in, QPoint p, Qt::MouseButton b = Qt::LeftButton,
           Qt::KeyboardModifiers m = Qt::NoModifier) {
    QMouseEvent e(QEvent::MouseButtonPress, p, p, b, b, m);
    in.mouse_press(&e);
}
void move(ViewerInteraction& in, QPoint p, Qt::MouseButtons held = Qt::LeftButton) {
    // Qt reports a move with no causing button; the buttons still down are in `held`. A drag is
    // recognisable only by that second value.
    QMouseEvent e(QEvent::MouseMove, p, p, Qt::NoButton, held, Qt::NoModifier);
    in.mouse_move(&e);
}
void release(ViewerInteraction& in, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    // The released button is named as the cause and is no longer among the held ones, as Qt
    // delivers it when it was the only button down.
    QMouseEvent e(QEvent::MouseButtonRelease, p, p, b, Qt::NoButton, Qt::NoModifier);
    in.mouse_release(&e);
}
// Returns whether the viewer took the key. A key the viewer leaves alone is one that the window
// may still use, so tests check false as deliberately as true.
bool key(ViewerInteraction& in, int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    // Qt events start out accepted. Without this reset an ignored key would look the same as a
    // handled one.
    e.setAccepted(false);
    in.key_press(&e);
    return e.isAccepted();
}
// Returns whether the viewer took the turn. The delta is an angle delta, where -120 is one notch
// towards the user; the pixel delta stays null, as with an ordinary mouse. The position is fixed
// at (50, 60), which the zoom test expects back as its anchor.
bool wheel(ViewerInteraction& in, int delta, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QWheelEvent e(QPointF(50, 60), QPointF(50, 60), QPoint(), QPoint(0, delta), Qt::NoButton, m,
                  Qt::NoScrollPhase, false);
    e.setAccepted(false);
    in.wheel(&e);
    return e.isAccepted();
}

// Lists the top level only: a submenu appears by its title and its entries are left out.
// Separators have no text worth comparing and are skipped.
QStringList actions_of(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator()) out << a->text();
    }
    return out;
}

// Searches depth first and returns the first match, so an entry inside a submenu is found by its
// text alone. Two entries with the same text can't be told apart. The result is null when there is
// none, which some tests assert; the others use the pointer at once and need the entry to exist.
QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text) return a;
        if (a->menu()) {
            if (QAction* inner = action(a->menu(), text)) return inner;
        }
    }
    return nullptr;
}

// The document behind the viewer: the real annotation commands over the fake bridge, whose `annotations`
// hold what the document holds. The viewer changes or removes only what the document holds.
struct Document {
    // Registering the real handler under its own name is what lets deletions, moves and undo reach
    // the bridge. The router keeps a pointer to `ops`, so this object has to outlive the
    // interaction that sends commands.
    Document(TestViewerHooks& hooks, FakeBridge* bridge) : bridge_(bridge), ops(bridge, nullptr) {
        hooks.router_.register_handler(ops.name(), &ops);
    }
    // An annotation as a handler or a document load left it in the file: the id the document names it by.
    int holds(const QString& type, const QRectF& rect, int page = 0) {
        Annotation a;
        a.type = type;
        a.rect = rect;
        bridge_->apply_annotation(page, a);
        // The bridge appends what it applies, so the last entry of the page is the one just
        // written. Its id is read back from there because the local `a` was given none.
        return bridge_->annotations.value(page).last().id;
    }
    // Hands out a copy of the page's list as it is now; call it again after a change rather than
    // keeping an earlier result.
    QList<Annotation> on(int page) const { return bridge_->annotations.value(page); }

    FakeBridge* bridge_;
    DocumentOpsHandler ops;
};

// A view as the viewer makes it; `document_id` names what it shows in the document (-1: nothing there).
AnnotationView view(int id, const QString& type, QRectF rect, int page = 0, int document_id = -1) {
    AnnotationView v;
    v.id = id;
    // With the default -1 the list stays empty, so the view has no counterpart in the document.
    // The tests for refused deletions depend on exactly that.
    if (document_id >= 0) v.document_ids = {document_id};
    v.type = type;
    v.rect = rect;
    v.page = page;
    v.color = Qt::yellow;
    v.opacity = 80;
    return v;
}

}  // namespace

// Each slot builds its own fixtures, so no state passes from one test to another. A slot with a
// partner named `_data` is run by Qt Test once for each row of that partner.
class TestViewerInput : public QObject {
    Q_OBJECT

private slots:
    void handDragPansByThePointersTravel() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        // An offset away from zero shows that the pan is relative to where the view stood, not to
        // the origin.
        hooks.scroll_value = QPointF(10, 300);
        ViewerInteraction in(hooks);
        press(in, QPoint(100, 100));
        QCOMPARE(hooks.cursor, Qt::ClosedHandCursor);
        move(in, QPoint(130, 60));
        // The content follows the pointer, so the offset moves the other way: the pointer went by
        // (30, -40), giving 10 - 30 = -20 and 300 + 40 = 340. The negative value shows that no
        // clamping happens on this path.
        QCOMPARE(hooks.scroll_value, QPointF(-20, 340));
        release(in, QPoint(130, 60));
        QCOMPARE(in.input().state, ViewerInput::DragState::None);
    }

    void penIssuesBeginExtendEndToTheDrawHandler() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        hooks.mode = ToolMode::Draw;
        ViewerInteraction in(hooks);
        // Positions are written in page points, and `hooks.at` turns them into the pixels a mouse
        // event carries. The interaction has to convert them back, which the check on the begin
        // point confirms.
        press(in, hooks.at(0, QPointF(100, 500)));
        move(in, hooks.at(0, QPointF(120, 490)));
        release(in, hooks.at(0, QPointF(120, 490)));
        QCOMPARE(rec.draw.received.size(), 3);
        // The reference is taken only after all three signals have arrived; a list that grows
        // later could move its elements and leave it dangling.
        const Signal& begin = rec.draw.received.at(0);
        QCOMPARE(begin.id, 420u);
        // Stroke commands go out with tab 0 rather than the viewer's own tab number.
        QCOMPARE(begin.tab, 0u);
        QCOMPARE(begin.source, QStringLiteral("Viewer"));
        QCOMPARE(begin.payload.value("action").toString(), QStringLiteral("begin"));
        QCOMPARE(begin.payload.value("page").toInt(), 0);
        QCOMPARE(begin.payload.value("point").toPointF(), QPointF(100, 500));
        QCOMPARE(rec.draw.received.at(1).payload.value("action").toString(), QStringLiteral("extend"));
        // The whole payload is compared, so an end that also carried a page or a point would fail.
        QCOMPARE(rec.draw.received.at(2).payload, (QVariantMap{{"action", "end"}}));
    }

    // Escape in mid-stroke gives up the pointer grab and puts the tool back to Hand. The draw
    // handler hears only the begin: no end is sent for a stroke dropped this way.
    void escapeDuringStrokeDropsGrabWithoutEnd() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        hooks.mode = ToolMode::Draw;
        ViewerInteraction in(hooks);
        press(in, hooks.at(0, QPointF(100, 500)));
        QVERIFY(in.holds_pen_grab());
        QVERIFY(key(in, Qt::Key_Escape));
        QVERIFY(!in.holds_pen_grab());
        QCOMPARE(hooks.mode, ToolMode::Hand);
        // Just the begin from the press. A second signal here would mean that Escape had also sent
        // an end.
        QCOMPARE(rec.draw.received.size(), 1);
    }

    void shapeToolIssuesTheChosenShapeCommand() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        hooks.mode = ToolMode::Shape;
        ViewerInteraction in(hooks);
        // The shape tool has no fixed command: the id set here is the one the next press sends.
        // Using 446 rather than the pen's 420 shows that the choice is respected.
        in.gestures().set_shape_command(446);
        press(in, hooks.at(0, QPointF(100, 500)));
        release(in, hooks.at(0, QPointF(150, 450)));
        QCOMPARE(rec.draw.received.size(), 2);
        QCOMPARE(rec.draw.received.at(0).id, 446u);
        // Press and release without a move still make a complete begin and end pair, with no
        // extend between them.
        QCOMPARE(rec.draw.received.at(1).payload.value("action").toString(), QStringLiteral("end"));
    }

    void commentToolPlacesClippedNote_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<QRectF>("rect");
        // The note is a 24 point square centred on the click. At x = 5 it would run from -7 to 17;
        // the part left of the page is cut off, leaving a width of 17. The vertical extent is 500
        // - 12 = 488 up to 512.
        QTest::newRow("5 pt inside left edge") << 5.0 << QRectF(0, 488, 17, 24);
        QTest::newRow("in the middle") << 300.0 << QRectF(288, 488, 24, 24);
    }
    void commentToolPlacesClippedNote() {
        QFETCH(double, x);
        QFETCH(QRectF, rect);
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        hooks.mode = ToolMode::Comment;
        ViewerInteraction in(hooks);
        press(in, hooks.at(0, QPointF(x, 500)));
        QCOMPARE(rec.comment.received.size(), 1);
        QCOMPARE(rec.comment.received.at(0).id, 520u);
        QCOMPARE(rec.comment.received.at(0).payload.value("rect").toRectF(), rect);
        // An empty page size sets no right or upper limit, while the left edge still clips: -12 to
        // 12 becomes 0 to 12, and the height stays 24.
        QCOMPARE(CommentPlacement::sticky_rect(QPointF(0, 500), QSizeF()), QRectF(0, 488, 12, 24));
    }

    // A new note's popup can open only when its view exists, and that view comes from the
    // handler's report. Here the recorder plays the handler and reports the annotation from inside
    // the command's delivery.
    void noteOpensItsPopupOnceTheHandlerReportedIt() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        ViewerInteraction in(hooks);
        // Runs while the comment command is being handled and answers with the rectangle that was
        // sent, so the interaction sees the same order as in use: command first, then the added
        // annotation.
        rec.comment.action = [&](const Signal& s) {
            in.annotations().on_annotation_added(5000001, 1, 0, QStringLiteral("Sticky"),
                                                 s.payload.value("rect").toRectF(), "#ffd700", 200);
        };
        in.comments().begin_comment(hooks.at(0, QPointF(300, 500)));
        // Waits with the event loop running, so the popup may be opened directly or in a later
        // turn of the loop.
        QTRY_COMPARE(hooks.popups.size(), 1);
        QCOMPARE(hooks.popups.at(0), qMakePair(5000001, QStringLiteral("Sticky Note")));
    }

    // Page steps are sent with tab 0 and an explicit page number, while Home and End are commands
    // of their own and Home carries the viewer's tab. Targets stay inside the document: with two
    // pages they are 0 or 1.
    void keysNavigateWithTheRightTab() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        ViewerInteraction in(hooks);
        QVERIFY(key(in, Qt::Key_Left));
        QVERIFY(key(in, Qt::Key_Right));
        // The recorder doesn't turn pages, so the current page is moved by hand. The next Right is
        // then pressed on the last page.
        hooks.page = 1;
        QVERIFY(key(in, Qt::Key_Right));
        QVERIFY(key(in, Qt::Key_Home));
        QVERIFY(key(in, Qt::Key_End));
        QCOMPARE(rec.navigation.received.size(), 5);
        // Left on page 0 is accepted and asks for page 0 again, not for -1.
        QCOMPARE(rec.navigation.received.at(0).payload.value("page").toInt(), 0);
        QCOMPARE(rec.navigation.received.at(0).tab, 0u);
        QCOMPARE(rec.navigation.received.at(1).payload.value("page").toInt(), 1);
        // Right on page 1, the last one, stays at 1.
        QCOMPARE(rec.navigation.received.at(2).payload.value("page").toInt(), 1);
        QCOMPARE(rec.navigation.received.at(3).id, 370u);
        QCOMPARE(rec.navigation.received.at(3).tab, quint32(TestViewerHooks::kTab));
        QCOMPARE(rec.navigation.received.at(4).id, 373u);
    }

    // Once there is a text caret, the arrows belong to it. Home is then left unaccepted, and
    // neither key sends a navigation command.
    void arrowsWithCaretMoveCaretNotPage() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        ViewerInteraction in(hooks);
        // Start and end are equal, so this sets a caret at character 3 of page 0 with nothing
        // selected.
        in.cursor().select_range(0, 3, 3);
        QVERIFY(key(in, Qt::Key_Right));
        QCOMPARE(in.cursor().position, 4);
        QVERIFY(!key(in, Qt::Key_Home));
        QCOMPARE(rec.navigation.received.size(), 0);
    }

    // In a layout that scrolls freely, Down moves the view by 40. In a snap layout the vertical
    // keys are left unaccepted for others to handle.
    void upDownScrollOnlyOutsideSnapLayouts() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        QVERIFY(key(in, Qt::Key_Down));
        QCOMPARE(hooks.scroll_value, QPointF(0, 40));
        // 2 is one of the snap layouts; Up and PageDown are both refused under it.
        hooks.layout = 2;
        QVERIFY(!key(in, Qt::Key_Up));
        QVERIFY(!key(in, Qt::Key_PageDown));
    }

    // Ctrl with + / = / - / 0 belongs to the window's zoom entries (the keys the shortcut registry gives); the
    // viewer leaves them unaccepted, so a key given to another command does that command instead.
    void zoomKeysAreLeftToTheWindow_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("=") << int(Qt::Key_Equal);
        QTest::newRow("+") << int(Qt::Key_Plus);
        QTest::newRow("-") << int(Qt::Key_Minus);
        QTest::newRow("0") << int(Qt::Key_0);
    }
    void zoomKeysAreLeftToTheWindow() {
        QFETCH(int, key);
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        // Starting at a zoom other than 1 means that a reset to normal size would be a visible
        // request too, so the empty list at the end covers the 0 key as well.
        hooks.zoom_value = 2.0;
        ViewerInteraction in(hooks);
        // The `::` is needed: the fetched variable `key` hides the helper function of the same
        // name inside this method.
        QVERIFY(!::key(in, key, Qt::ControlModifier));
        // Shift is tried as well, since on many keyboards + is typed with it.
        QVERIFY(!::key(in, key, Qt::ControlModifier | Qt::ShiftModifier));
        QVERIFY(hooks.zoom_requests.isEmpty());
    }

    // One wheel turn has three outcomes: it scrolls in a continuous layout, changes page in layout
    // 0, and zooms when Ctrl is held. It is refused when the delta is 0 or no document is open.
    void wheelScrollsPagesOrZooms() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        QVERIFY(!wheel(in, 0));
        QVERIFY(wheel(in, -120));
        // A notch down of -120 moves the offset by 100, so the distance isn't simply the delta.
        QCOMPARE(hooks.scroll_value, QPointF(0, 100));
        hooks.layout = 0;
        QVERIFY(wheel(in, -120));
        QCOMPARE(hooks.navigations, QList<int>{1});
        // A delta of only 5, as a fine-grained device may send, already asks for zoom 1.1. The
        // anchor must be the pointer's position so that the zoom can keep that spot in place.
        QVERIFY(wheel(in, 5, Qt::ControlModifier));
        QVERIFY(qFuzzyCompare(hooks.zoom_requests.value(0), 1.1));
        QCOMPARE(hooks.anchor, QPoint(50, 60));
        hooks.document = false;
        QVERIFY(!wheel(in, -120));
    }

    // Deletion and undo have to change the view and the document together. The view returns under
    // its old id, but the selection doesn't come back with it.
    void deleteKeyRemovesSelectedAnnotationAndUndoRestoresIt() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Document doc(hooks, bridge.get());
        ViewerInteraction in(hooks);
        // The document's id for the square differs in kind from the view id 5000010. Passing it to
        // the view links the two, and without that link the deletion would be refused.
        const int held = doc.holds(QStringLiteral("Square"), QRectF(100, 400, 50, 40));
        hooks.annotations()->add(view(5000010, QStringLiteral("Square"), QRectF(100, 400, 50, 40), 0, held));
        in.annotations().select(5000010);
        QVERIFY(key(in, Qt::Key_Delete));
        QVERIFY(!hooks.annotations()->find(5000010));
        QVERIFY(doc.on(0).isEmpty());
        QVERIFY(key(in, Qt::Key_Z, Qt::ControlModifier));
        QVERIFY(hooks.annotations()->find(5000010));
        QVERIFY(!hooks.annotations()->find(5000010)->selected);
        QCOMPARE(in.annotations().selected_id(), -1);
        QCOMPARE(doc.on(0).size(), 1);
        QCOMPARE(doc.on(0).at(0).type, QStringLiteral("Square"));
        QCOMPARE(doc.on(0).at(0).rect, QRectF(100, 400, 50, 40));
    }

    // A deletion the document cannot make leaves the annotation on screen, as it stays in the file, and the
    // status bar says why.
    void deletionTheDocumentRefusesKeepsTheViewAndSaysWhy() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Document doc(hooks, bridge.get());
        RecordingHandler status(QStringLiteral("statusbar"));
        hooks.router_.register_handler(status.name(), &status);
        ViewerInteraction in(hooks);
        // No document id is given, so there is nothing in the document that this view could
        // remove.
        hooks.annotations()->add(view(5000011, QStringLiteral("Square"), QRectF(100, 400, 50, 40)));
        in.annotations().select(5000011);
        QVERIFY(key(in, Qt::Key_Delete));
        QVERIFY(hooks.annotations()->find(5000011));
        QCOMPARE(status.received.size(), 1);
        QVERIFY(status.received.at(0).payload.value("text").toString().contains(
            QStringLiteral("could not be removed from the document")));
    }

    // A deletion the document refuses is no step of the history: Undo has nothing to take back (Ctrl+Z changes
    // nothing on screen or in the document), and an earlier undone step can still be redone.
    void refusedDeletionAddsNoUndoStep() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Document doc(hooks, bridge.get());
        ViewerInteraction in(hooks);
        const int held = doc.holds(QStringLiteral("Circle"), QRectF(300, 400, 50, 40));
        hooks.annotations()->add(view(5000012, QStringLiteral("Circle"), QRectF(300, 400, 50, 40), 0, held));
        in.annotations().select(5000012);
        QVERIFY(key(in, Qt::Key_Delete));
        QVERIFY(key(in, Qt::Key_Z, Qt::ControlModifier));
        // Deleting and then undoing the circle leaves nothing to undo and one step to redo. This
        // is the state the refused deletion below must not disturb.
        QCOMPARE(hooks.history()->undo_count(), 0);
        QCOMPARE(hooks.history()->redo_count(), 1);

        // The document holds no square: its deletion is refused.
        hooks.annotations()->add(view(5000013, QStringLiteral("Square"), QRectF(100, 400, 50, 40)));
        in.annotations().select(5000013);
        QVERIFY(key(in, Qt::Key_Delete));
        QVERIFY(hooks.annotations()->find(5000013));
        QVERIFY(!hooks.history()->can_undo());
        QCOMPARE(hooks.history()->redo_count(), 1);
        // The return value is left unchecked on purpose here: what counts is that both views and
        // the document's circle are unchanged afterwards.
        key(in, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(hooks.annotations()->find(5000013));
        QVERIFY(hooks.annotations()->find(5000012));
        QCOMPARE(doc.on(0).size(), 1);
        // The earlier step is still there to redo: the circle leaves the view and the document again.
        in.annotations().redo_annotation();
        QVERIFY(!hooks.annotations()->find(5000012));
        QVERIFY(doc.on(0).isEmpty());
    }

    void handleZones_data() {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("handle");
        const QRectF r(100, 100, 200, 100);
        Q_UNUSED(r);
        // The rows use a rectangle from (100, 100) to (300, 200). Handle 1 sits at its smallest x
        // and y, 8 at its largest, 2 and 5 are the middles of two edges, and 0 means that no
        // handle was hit.
        QTest::newRow("inside corner") << 1.0 << QPointF(105, 105) << 1;
        // The point is 9 outside the left edge and still hits; the next row is 11 outside and
        // misses. The reach at zoom 1 thus ends between the two.
        QTest::newRow("outside reach") << 1.0 << QPointF(91, 150) << 4;
        QTest::newRow("beyond reach") << 1.0 << QPointF(89, 150) << 0;
        QTest::newRow("upper right") << 1.0 << QPointF(295, 195) << 8;
        QTest::newRow("middle") << 1.0 << QPointF(200, 150) << 0;
        QTest::newRow("top edge's middle") << 1.0 << QPointF(210, 105) << 2;
        // x = 150 is 50 away from both the corner at 100 and the middle handle at 200. Lying on
        // the edge is not enough to hit a handle.
        QTest::newRow("top edge between its handles") << 1.0 << QPointF(150, 105) << 0;
        // y = 178 is 22 short of the corner at 200 and 28 past the middle at 150, so neither
        // handle takes it.
        QTest::newRow("right edge between its handles") << 1.0 << QPointF(297, 178) << 0;
        QTest::newRow("right edge's middle") << 1.0 << QPointF(297, 140) << 5;
        QTest::newRow("zoom 2 narrower") << 2.0 << QPointF(115, 150) << 0;
        // Reach is measured on screen, so it covers more page points the further the view is
        // zoomed out. The centre is 100 by 50 points from the corner, which at 0.1 is 10 by 5
        // pixels. Handle 1 is the answer although other handles are as near.
        QTest::newRow("zoom 0.1 wide") << 0.1 << QPointF(200, 150) << 1;
    }
    void handleZones() {
        QFETCH(double, zoom);
        QFETCH(QPointF, point);
        QFETCH(int, handle);
        QCOMPARE(int(AnnotationEditor::hit_test_handle(point, QRectF(100, 100, 200, 100), zoom)), handle);
    }

    void resizeNormalisesPastTheOppositeEdge() {
        // The right edge goes from 300 to 50, past the left edge at 100. The raw width would be
        // -50; the result is turned round to start at 50 with width 50, so callers get no negative
        // sizes.
        QCOMPARE(AnnotationEditor::apply_resize(QRectF(100, 100, 200, 100), QPointF(-250, 0), ResizeHandle::Right),
                 QRectF(50, 100, 50, 100));
        // Only the dragged corner moves and the opposite one stays at (300, 200): 100 + 5 = 105
        // leaves a width of 195, and 100 + 7 = 107 leaves a height of 93.
        QCOMPARE(AnnotationEditor::apply_resize(QRectF(100, 100, 200, 100), QPointF(5, 7), ResizeHandle::TopLeft),
                 QRectF(105, 107, 195, 93));
    }

    // With a shape tool active, dragging a selected annotation moves it instead of starting a new
    // shape. The new rectangle has to appear both in the view and in the document.
    void shapeModeDragMovesSelectedAnnotation() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        hooks.mode = ToolMode::Shape;
        hooks.zoom_value = 2.0;
        Document doc(hooks, bridge.get());
        ViewerInteraction in(hooks);
        const int held = doc.holds(QStringLiteral("Square"), QRectF(100, 400, 100, 100));
        // Filled: a press inside it is a press on what it draws.
        AnnotationView filled = view(5000020, QStringLiteral("Square"), QRectF(100, 400, 100, 100), 0, held);
        filled.interior = QColor(255, 255, 0);
        hooks.annotations()->add(filled);
        in.annotations().select(5000020);
        // zoom 2 in the hooks only affects the pixel->point factor of the move, as in the viewer.
        const QPoint start = hooks.at(0, QPointF(150, 450));
        press(in, start, Qt::LeftButton);
        // No pen grab means that no shape was begun. The press is also 50 points from the nearest
        // edge, clear of the resize handles, so the drag is a move.
        QVERIFY(!in.holds_pen_grab());
        QCOMPARE(in.input().state, ViewerInput::DragState::MoveAnnotation);
        move(in, start + QPoint(10, 10));
        release(in, start + QPoint(10, 10));
        // 10 pixels at zoom 2 are 5 points. Pixels grow downwards and page points upwards, so x
        // goes from 100 to 105 while y drops from 400 to 395.
        QCOMPARE(hooks.annotations()->find(5000020)->rect, QRectF(105, 395, 100, 100));
        QCOMPARE(doc.on(0).value(0).rect, QRectF(105, 395, 100, 100));
        QCOMPARE(hooks.popups.size(), 1);
    }

    void shapePressOnAnnotationSelectsInsteadOfDrawing() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        hooks.mode = ToolMode::Shape;
        ViewerInteraction in(hooks);
        hooks.annotations()->add(view(5000021, QStringLiteral("Square"), QRectF(100, 400, 100, 100)));
        // On its border: picked.
        press(in, hooks.at(0, QPointF(101, 450)));
        release(in, hooks.at(0, QPointF(101, 450)));
        QCOMPARE(in.annotations().selected_id(), 5000021);
        QCOMPARE(rec.draw.received.size(), 0);
        // In the empty space inside it, clear of its handles: the tool draws there.
        press(in, hooks.at(0, QPointF(150, 450)));
        QVERIFY(in.holds_pen_grab());
        QCOMPARE(rec.draw.received.size(), 1);
        release(in, hooks.at(0, QPointF(150, 450)));
        // The release above sent an end as well. Emptying the list makes the next count stand for
        // the following press alone.
        rec.draw.received.clear();
        press(in, hooks.at(0, QPointF(400, 200)));
        QVERIFY(in.holds_pen_grab());
        QCOMPARE(rec.draw.received.size(), 1);
    }

    void contextMenuWithoutDocumentOpensChosenFile() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        hooks.document = false;
        ViewerInteraction in(hooks);
        ViewerContextMenu menus(in);
        // The replacement chooser returns a path at once; a real file dialog would wait for a user
        // and block the test.
        menus.set_file_chooser([](QWidget*) { return QStringLiteral("/tmp/chosen.pdf"); });
        std::unique_ptr<QMenu> menu = menus.build(QPoint(10, 10), nullptr);
        QCOMPARE(actions_of(menu.get()), QStringList{QStringLiteral("Open PDF…")});
        menu->actions().at(0)->trigger();
        QCOMPARE(rec.document.received.size(), 1);
        QCOMPARE(rec.document.received.at(0).id, 100u);
        QCOMPARE(rec.document.received.at(0).payload.value("path").toString(), QStringLiteral("/tmp/chosen.pdf"));
        // A chooser that returns no path stands for a cancelled dialog: no command is sent, so the
        // count below stays at 1.
        menus.set_file_chooser([](QWidget*) { return QString(); });
        menus.build(QPoint(10, 10), nullptr)->actions().at(0)->trigger();
        QCOMPARE(rec.document.received.size(), 1);
    }

    void annotationMenuOffersEntriesByType_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("properties");
        QTest::addColumn<bool>("resize");
        QTest::addColumn<bool>("properties_enabled");
        QTest::newRow("textbox") << "textbox" << true << true << true;
        // A note keeps no font in the file: the entry is there, disabled, with the reason.
        QTest::newRow("Sticky") << "Sticky" << true << false << false;
        QTest::newRow("Highlight") << "Highlight" << false << false << false;
    }
    // The menu is built at a point on the annotation, and building it already selects that
    // annotation, before any entry is triggered. The entries offered then depend on its type.
    void annotationMenuOffersEntriesByType() {
        QFETCH(QString, type);
        QFETCH(bool, properties);
        QFETCH(bool, resize);
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        ViewerContextMenu menus(in);
        hooks.annotations()->add(view(5000030, type, QRectF(100, 400, 100, 100)));
        std::unique_ptr<QMenu> menu = menus.build(hooks.at(0, QPointF(150, 450)), nullptr);
        QVERIFY(menu);
        QCOMPARE(in.annotations().selected_id(), 5000030);
        const QStringList entries = actions_of(menu.get());
        QCOMPARE(entries.contains(QStringLiteral("Text Properties…")), properties);
        QCOMPARE(entries.contains(QStringLiteral("Resize")), resize);
        if (properties) {
            // Fetched only when the entry exists; for a type without it, the column's value means
            // nothing.
            QFETCH(bool, properties_enabled);
            QAction* entry = action(menu.get(), QStringLiteral("Text Properties…"));
            QCOMPARE(entry->isEnabled(), properties_enabled);
            QCOMPARE(entry->toolTip().contains(QLatin1String("note")), !properties_enabled);
        }
        QVERIFY(!action(menu.get(), QStringLiteral("Undo"))->isEnabled());
        QVERIFY(!action(menu.get(), QStringLiteral("Redo"))->isEnabled());
    }

    void changeColorKeepsOpacityAndDuplicateUndoes() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        ViewerContextMenu menus(in);
        hooks.annotations()->add(view(5000040, QStringLiteral("Highlight"), QRectF(100, 400, 100, 100)));
        const QPoint on = hooks.at(0, QPointF(150, 450));
        const QColor colour = hooks.annotations()->find(5000040)->color;
        // No document behind this viewer: the new colour is refused, so the view keeps the colour the document
        // would keep, its opacity too, and no undo step is left.
        action(menus.build(on, nullptr).get(), QStringLiteral("Blue"))->trigger();
        QCOMPARE(hooks.annotations()->find(5000040)->color, colour);
        QCOMPARE(hooks.annotations()->find(5000040)->opacity, 80);
        QVERIFY(!hooks.history()->can_undo());
        // The duplicate is refused as well, leaves no undo step, and an undo removes nothing.
        const int before = hooks.annotations()->count();
        action(menus.build(on, nullptr).get(), QStringLiteral("Duplicate"))->trigger();
        QCOMPARE(hooks.annotations()->count(), before);
        QVERIFY(!hooks.history()->can_undo());
        in.annotations().undo_annotation();
        QVERIFY(hooks.annotations()->find(5000040));
        QCOMPARE(hooks.annotations()->count(), before);
    }

    // A menu opened on empty page area first drops the annotation selection and hides its popup.
    // Copy and Text Properties then depend on whether text is selected.
    void pageMenuClearsSelectionAndOffersCopyOnlyWithSelection() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        ViewerContextMenu menus(in);
        hooks.annotations()->add(view(5000050, QStringLiteral("Square"), QRectF(100, 400, 100, 100)));
        in.annotations().select(5000050);
        hooks.popup_visible = true;
        // The point (400, 200) lies well outside the square, so this is the page's menu and not
        // the annotation's.
        std::unique_ptr<QMenu> menu = menus.build(hooks.at(0, QPointF(400, 200)), nullptr);
        QCOMPARE(in.annotations().selected_id(), -1);
        QVERIFY(!hooks.popup_visible);
        QVERIFY(!action(menu.get(), QStringLiteral("Copy"))->isEnabled());
        QVERIFY(!action(menu.get(), QStringLiteral("Text Properties…")));
        action(menu.get(), QStringLiteral("Zoom Out"))->trigger();
        QVERIFY(qFuzzyCompare(hooks.zoom_requests.value(0), 0.8));
        action(menu.get(), QStringLiteral("Rotate Left"))->trigger();
        QCOMPARE(hooks.rotations.value(0), -90);
        in.cursor().select_range(0, 0, 5);
        // The menu has to be built again, because the first one was made before there was a text
        // selection and still shows the old state.
        menu = menus.build(hooks.at(0, QPointF(400, 200)), nullptr);
        QVERIFY(action(menu.get(), QStringLiteral("Copy"))->isEnabled());
        QSignalSpy requested(&menus, &ViewerContextMenu::text_properties_requested);
        action(menu.get(), QStringLiteral("Text Properties…"))->trigger();
        QCOMPARE(requested.count(), 1);
        // -1 tells the receiver that the request concerns the selected text and no annotation.
        QCOMPARE(requested.at(0).at(0).toInt(), -1);
    }

    // Checks two rules: marking up a selection does nothing when the selection is empty, and the
    // kind is matched with its exact case. A kind that doesn't match is sent as command 400 with
    // the highlight colour.
    void markupNeedsSelectionAndMatchesKindExactly() {
        auto bridge = std::make_unique<FakeBridge>();
        bridge->pages = 1;
        bridge->set_line(0, QStringLiteral("one two "), 72, 700);
        bridge->set_line(0, QStringLiteral("three "), 72, 686);
        bridge->set_line(0, QStringLiteral("four"), 72, 672);
        TestViewerHooks hooks(bridge.get());
        Recorders rec(hooks.router_);
        ViewerInteraction in(hooks);
        // An empty selection at 4, just before the t of "two": the characters of "one " take up 0
        // to 3.
        in.cursor().select_range(0, 4, 4);
        in.gestures().apply_markup(QStringLiteral("Highlight"), in.cursor());
        QCOMPARE(rec.markup.received.size(), 0);
        // At a caret, the word around it is selected first and then marked. The lower-case kind
        // isn't recognised as an underline, which is why id 400 and #ffd700 are expected below.
        in.gestures().apply_markup_at_caret(QStringLiteral("underline"), in.cursor());
        QCOMPARE(rec.markup.received.size(), 1);
        // Valid only until the next markup command is recorded, since a growing list may move its
        // elements. The checks on it therefore come before the second one is sent.
        const Signal& word = rec.markup.received.at(0);
        QCOMPARE(word.id, 400u);
        QCOMPARE(word.source, QStringLiteral("Toolbar"));
        QCOMPARE(word.payload.value("color").toString(), QStringLiteral("#ffd700"));
        QCOMPARE(word.payload.value("opacity").toInt(), 100);
        QCOMPARE(in.cursor().selected_text(hooks.text_layers()), QStringLiteral("two"));
        // 8 + 6 + 4 = 18 characters, so the selection covers all three lines and gives one
        // rectangle for each.
        in.cursor().select_range(0, 0, 18);
        in.gestures().apply_markup(QStringLiteral("Underline"), in.cursor());
        const Signal& lines = rec.markup.received.at(1);
        QCOMPARE(lines.id, 401u);
        QCOMPARE(lines.payload.value("color").toString(), QStringLiteral("#0088ff"));
        QCOMPARE(lines.payload.value("rects").toList().size(), 3);
    }

    // The layer mirrors the draw handler's reports. An undone stroke is set aside with its points,
    // so a redo can put it back without the handler sending them again.
    void strokeReportsMirrorIntoLayer() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        AnnotationGestures& g = in.gestures();
        g.on_stroke_begun(1200, 0, QStringLiteral("#ff0000"), 200, 2.5);
        QCOMPARE(g.active_stroke_id(), 1200);
        g.on_stroke_extended(1200, QPointF(10, 20));
        g.on_stroke_extended(1200, QPointF(30, 40));
        // A report for an id that isn't in the layer is ignored; the point list below still holds
        // just two points.
        g.on_stroke_extended(9999, QPointF(1, 1));
        QCOMPARE(hooks.annotations()->find(1200)->points, (QList<QPointF>{{10, 20}, {30, 40}}));
        QCOMPARE(hooks.annotations()->find(1200)->type, QStringLiteral("Pen"));
        g.on_stroke_committed(1200, 0, 2);
        QCOMPARE(g.active_stroke_id(), -1);
        g.on_stroke_undone(1200);
        // A repeated undo report has to be harmless. The view is already gone, and the stroke set
        // aside must keep its two points for the redo.
        g.on_stroke_undone(1200);
        QVERIFY(!hooks.annotations()->find(1200));
        QCOMPARE(g.undone_strokes().value(1200).points.size(), 2);
        g.on_stroke_redone(1200, 31);
        QCOMPARE(hooks.annotations()->find(1200)->points.size(), 2);
        // Written back, the stroke is the document's annotation the redo answered.
        QCOMPARE(hooks.annotations()->find(1200)->document_ids, QList<int>{31});
        // A redone stroke leaves the set-aside store, so the same stroke can't be restored from
        // there twice.
        QVERIFY(g.undone_strokes().isEmpty());
    }

    // A reported annotation becomes a step of the history. A second report with the same id and
    // type is ignored, while one with another type replaces the view.
    void handlerAdditionsEnterHistoryAndReplaceOtherTypes() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        Document doc(hooks, bridge.get());
        ViewerInteraction in(hooks);
        AnnotationEditor& e = in.annotations();
        // The handlers write each into the document before reporting it.
        const int highlight = doc.holds(QStringLiteral("Highlight"), QRectF(1, 1, 10, 10));
        e.on_annotation_added(7, highlight, 0, QStringLiteral("Highlight"), QRectF(1, 1, 10, 10), "#ff0000",
                              100);
        QCOMPARE(hooks.annotations()->find(7)->document_ids, QList<int>{highlight});
        // Same id and same type as before: the different rectangle and the unreadable colour have
        // no effect, and the undo count stays at 1.
        e.on_annotation_added(7, highlight, 0, QStringLiteral("Highlight"), QRectF(50, 50, 10, 10),
                              "nonsense", 100);
        QCOMPARE(hooks.annotations()->find(7)->rect, QRectF(1, 1, 10, 10));
        QCOMPARE(hooks.history()->undo_count(), 1);
        const int square = doc.holds(QStringLiteral("Square"), QRectF(5, 5, 10, 10));
        e.on_annotation_added(7, square, 0, QStringLiteral("Square"), QRectF(5, 5, 10, 10), "bad colour",
                              100);
        QCOMPARE(hooks.annotations()->find(7)->document_ids, QList<int>{square});
        QCOMPARE(hooks.annotations()->find(7)->type, QStringLiteral("Square"));
        // A colour that can't be parsed falls back to black; the annotation is added all the same.
        QCOMPARE(hooks.annotations()->find(7)->color, QColor(Qt::black));
        QCOMPARE(e.selected_id(), 7);
        e.undo_annotation();
        QVERIFY(!hooks.annotations()->find(7));
        // Undo takes back only the latest addition. The document still holds the highlight written
        // earlier, although its view was replaced by the square's.
        QCOMPARE(doc.on(0).size(), 1);
        QCOMPARE(doc.on(0).at(0).type, QStringLiteral("Highlight"));
        e.on_multiline_annotation_added(
            8, {}, 0, QStringLiteral("Highlight"),
            {QRectF(10, 100, 50, 10), QRectF(10, 86, 80, 10), QRectF(10, 72, 20, 10)}, "#ffd700", 100);
        // The view gets the smallest rectangle around all lines: x from 10 to 90 and y from 72 to
        // 110, hence 80 wide and 38 high.
        QCOMPARE(hooks.annotations()->find(8)->rect, QRectF(10, 72, 80, 38));
        // With no line rectangles there is nothing to show, and no view is created.
        e.on_multiline_annotation_added(9, {}, 0, QStringLiteral("Highlight"), {}, "#ffd700", 100);
        QVERIFY(!hooks.annotations()->find(9));
    }

    void clickOnEmptySpaceWithoutSelectionChangesNothing() {
        auto bridge = two_pages();
        TestViewerHooks hooks(bridge.get());
        ViewerInteraction in(hooks);
        QVERIFY(!in.annotations().try_click_annotation(hooks.at(0, QPointF(300, 300))));
        // Repainting is work too: a click that hits nothing and clears nothing must not ask for a
        // refresh.
        QCOMPARE(hooks.refreshes, 0);
    }

    void popupPlacement_data() {
        QTest::addColumn<QRectF>("page");
        QTest::addColumn<QRectF>("annotation");
        QTest::addColumn<QPoint>("expected");
        // The page ends at 800 and the popup goes 30 beyond it, to 830, level with the
        // annotation's top at 100.
        QTest::newRow("right of the page") << QRectF(200, 0, 600, 800) << QRectF(300, 100, 100, 40) << QPoint(830, 100);
        // Here the page ends at 1100, leaving only 100 up to the window's edge at 1200. The popup
        // moves next to the annotation instead: 300 + 100 + 30 = 430.
        QTest::newRow("right of the annotation") << QRectF(150, 0, 950, 800) << QRectF(300, 100, 100, 40)
                                                 << QPoint(430, 100);
        // Level with the annotation would be y = 700, too near the bottom of a window 800 high.
        // The popup is raised to 610, leaving 190 below that point.
        QTest::newRow("low annotation") << QRectF(200, 0, 600, 800) << QRectF(300, 700, 100, 40) << QPoint(830, 610);
    }
    void popupPlacement() {
        QFETCH(QRectF, page);
        QFETCH(QRectF, annotation);
        QFETCH(QPoint, expected);
        const QPoint anchor = CommentPlacement::anchor_for(annotation);
        QCOMPARE(CommentPlacement::popup_position(QSize(1200, 800), page, annotation, anchor), expected);
    }
};

// The menus built here are widgets and need a QApplication, which QTEST_MAIN creates in a program
// built with Qt Widgets. The moc include after it is required because the Q_OBJECT class is
// defined in a source file.
QTEST_MAIN(TestViewerInput)
#include "test_viewer_input.moc"
