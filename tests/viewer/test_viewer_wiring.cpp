/*
 * Drives a real viewer widget with synthetic mouse and key events and checks what comes out:
 * commands on the router, signals, painted pixels, selection and popup state. Each test builds its
 * own fixture, which opens a scripted document and waits for it to load before any input is sent.
 * Page positions are given in PDF points and turned into widget pixels through the viewer's own
 * coordinate map, so input and expectations share one geometry. Commands are then read from the
 * recording handlers in arrival order. Results that may depend on a worker thread are polled, and
 * the rest are compared at once.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QThreadPool>
#include <QTest>

#include "bus/command_router.h"
#include "bus/command_table.h"
#include "tests/bus/recording_handler.h"
#include "tests/support/modal_dialog.h"
#include "tests/viewer/fake_bridge.h"
#include "ui/dialogs/text_properties_dialog.h"
#include "ui/panels/comment_popup.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/coordinate_map.h"
#include "ui/viewer/viewer_context_menu.h"
#include "ui/viewer/viewer_event_forwarder.h"
#include "ui/viewer/viewer_interaction.h"
#include "ui/viewer/viewer_tools.h"
#include "ui/viewer/viewer_widget.h"
#include "ui/viewer/viewer_widget_hooks.h"

using namespace pelmar;
using namespace pelmar::ui::viewer;
using pelmar::test::FakeBridge;
using pelmar::test::RecordingHandler;
using pelmar::ui::panels::CommentPopup;

namespace {

// A shown viewer widget over a two-page scripted document, with its tools attached, and a router whose draw,
// comment, navigation and text handlers record what reaches them.
struct Wired {
    // The router and its handlers are set up before the viewer exists, so a command sent while it
    // is being built or loaded already has somewhere to go. The handlers are registered by
    // address, which holds because the destructor and the unique_ptr member leave this struct
    // neither copyable nor movable.
    Wired() {
        bridge.pages = 2;
        bridge.size = QSizeF(600, 800);
        // Puts the text on page 0 from x = 72, y = 700. The selection tests below count on this
        // position and on characters six points wide.
        bridge.set_line(0, QStringLiteral("hello world "), 72, 700);
        router.load_contracts(all_contracts());
        for (RecordingHandler* h : {&draw, &comment, &navigation, &text})
            router.register_handler(h->name(), h);
        viewer = std::make_unique<ViewerWidget>(&router, &bridge, nullptr);
        viewer->resize(800, 600);
        viewer->show();
        // The counter is shared by all fixtures in the process, so each viewer gets its own tab
        // id, the first being 301.
        static int tab = 300;
        viewer->set_tab_id(++tab);
        // The spy must exist before the document is opened, since the load may finish inside that
        // call. The wait is entered only if no signal has come yet; otherwise it would sit out its
        // 30 seconds waiting for a second one.
        QSignalSpy loaded(viewer.get(), &ViewerWidget::load_finished);
        viewer->on_document_opened(QStringLiteral("/tmp/wired.pdf"), bridge.pages);
        if (loaded.isEmpty()) loaded.wait(30000);
        tools = &viewer->tools();
        hooks = &tools->hooks();
        interaction = &tools->interaction();
    }
    // The viewer goes first so that it starts no new work, then both thread pools are drained,
    // each for up to 30 seconds. The bridge, router and handlers are destroyed only after this
    // body, so tasks still running can finish while those exist.
    ~Wired() {
        viewer.reset();
        pelmar::ui::viewer::RenderCache::render_pool()->waitForDone(30000);
        QThreadPool::globalInstance()->waitForDone(30000);
    }
    // Rounds to the nearest whole pixel, so a position mapped back to PDF points can be slightly
    // off the one given here.
    QPoint at(int page, QPointF pdf) {
        return viewer->coordinate_map().page_pdf_to_widget(page, pdf).toPoint();
    }

    FakeBridge bridge;
    CommandRouter router;
    RecordingHandler draw{QStringLiteral("draw")};
    RecordingHandler comment{QStringLiteral("comment")};
    RecordingHandler navigation{QStringLiteral("navigation")};
    RecordingHandler text{QStringLiteral("text")};
    std::unique_ptr<ViewerWidget> viewer;
    ViewerTools* tools = nullptr;  // the viewer's own
    ViewerWidgetHooks* hooks = nullptr;
    ViewerInteraction* interaction = nullptr;
};

// A sticky note of `rect` (PDF points) on page 0, in the viewer's annotation layer.
AnnotationView add_note(Wired& w, int id, const QRectF& rect) {
    // The returned copy carries the id and rect for the caller; later changes in the layer do not
    // reach it.
    AnnotationView v;
    v.id = id;
    v.page = 0;
    v.type = QStringLiteral("Sticky");
    v.rect = rect;
    w.viewer->annotation_layer().add(v);
    return v;
}

// Whether a pixel of the link line's colour (#e74c3c) lies within two pixels of `p`.
bool red_near(const QImage& image, QPoint p) {
    // Searches a 5 by 5 block and allows each channel to be off by 3, which absorbs rounding of
    // the line's position and slight colour differences. Red, for example, matches from 228 to
    // 234.
    const QColor line(0xE7, 0x4C, 0x3C);
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const QColor c = image.pixelColor(p + QPoint(dx, dy));
            if (std::abs(c.red() - line.red()) <= 3 && std::abs(c.green() - line.green()) <= 3 &&
                std::abs(c.blue() - line.blue()) <= 3)
                return true;
        }
    }
    return false;
}

}  // namespace

class TestViewerWiring : public QObject {
    Q_OBJECT

private slots:
    void drawModeMouseIssuesPenCommands() {
        Wired w;
        w.viewer->set_tool_mode(ToolMode::Draw);
        const QPoint p = w.at(0, QPointF(100, 500));
        // Press, move and release map to begin, extend and end. The release is at the same spot as
        // the move, and the count of 3 shows that it adds no further extend.
        QTest::mousePress(w.viewer->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseMove(w.viewer->viewport(), p + QPoint(10, 10));
        QTest::mouseRelease(w.viewer->viewport(), Qt::LeftButton, {}, p + QPoint(10, 10));
        QCOMPARE(w.draw.received.size(), 3);
        QCOMPARE(w.draw.received.at(0).id, 420u);
        QCOMPARE(w.draw.received.at(0).payload.value("action").toString(), QStringLiteral("begin"));
        // The x is compared with a tolerance because the press was rounded to a whole pixel on its
        // way in.
        QVERIFY(std::abs(w.draw.received.at(0).payload.value("point").toPointF().x() - 100) < 1.5);
        QCOMPARE(w.draw.received.at(1).payload.value("action").toString(), QStringLiteral("extend"));
        QCOMPARE(w.draw.received.at(2).payload.value("action").toString(), QStringLiteral("end"));
    }

    void commentModeClickPlacesNote() {
        Wired w;
        w.viewer->set_tool_mode(ToolMode::Comment);
        QTest::mouseClick(w.viewer->viewport(), Qt::LeftButton, {}, w.at(0, QPointF(300, 400)));
        QCOMPARE(w.comment.received.size(), 1);
        QCOMPARE(w.comment.received.at(0).id, 520u);
        const QRectF rect = w.comment.received.at(0).payload.value("rect").toRectF();
        QCOMPARE(rect.size(), QSizeF(24, 24));
    }

    void selectModeDragSelectsText() {
        Wired w;
        w.viewer->set_tool_mode(ToolMode::Select);
        QSignalSpy changed(w.viewer.get(), &ViewerWidget::text_selection_changed);
        const QPoint from = w.at(0, QPointF(73, 705));
        // The arithmetic gives x = 101, one point short of the end of the fifth character (96 to
        // 102), while the press at 73 lies in the first. The drag therefore covers "hello" and
        // stops before the space.
        const QPoint to = w.at(0, QPointF(72 + 6 * 5 - 1, 705));
        QTest::mousePress(w.viewer->viewport(), Qt::LeftButton, {}, from);
        // Built by hand so that it reports the left button as held while no button changes, which
        // is how Qt describes a drag. sendEvent delivers it before returning, so it is handled
        // ahead of the release.
        QMouseEvent move(QEvent::MouseMove, to, w.viewer->viewport()->mapToGlobal(to), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.viewer->viewport(), &move);
        QTest::mouseRelease(w.viewer->viewport(), Qt::LeftButton, {}, to);
        // On a busy engine the press, the drag and the release follow once the page's text is read on a
        // worker.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(1).toString(), QStringLiteral("hello"));
    }

    void homeAndEndCarryTheViewersTab() {
        Wired w;
        w.viewer->setFocus();
        QTest::keyClick(w.viewer.get(), Qt::Key_Home);
        QTest::keyClick(w.viewer.get(), Qt::Key_End);
        QCOMPARE(w.navigation.received.size(), 2);
        QCOMPARE(w.navigation.received.at(0).id, 370u);
        QCOMPARE(int(w.navigation.received.at(0).tab), w.viewer->tab_id());
        QCOMPARE(w.navigation.received.at(1).id, 373u);
    }

    void selectionIsPaintedAndCopiedFromTheKeyboard() {
        Wired w;
        w.viewer->set_tool_mode(ToolMode::Select);
        const QPoint inside = w.at(0, QPointF(80, 703));
        // The colour is sampled before anything is selected, because the test only asks whether
        // this pixel changes. x = 80 lies in the second character, well inside the selected range.
        const QColor before = w.viewer->viewport()->grab().toImage().pixelColor(inside);
        w.interaction->cursor().select_range(0, 0, 5);
        // On a busy engine the page's text, and so the selection, follows from a worker.
        QTRY_VERIFY2(w.viewer->viewport()->grab().toImage().pixelColor(inside) != before,
                     "selection band not painted");
        QSignalSpy copied(w.viewer.get(), &ViewerWidget::copy_text_requested);
        w.viewer->setFocus();
        QTest::keyClick(w.viewer.get(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(copied.count(), 1);
        QCOMPARE(copied.at(0).at(0).toString(), QStringLiteral("hello"));
    }

    void toolChangeEndsDragAndDocumentCloseDropsCaret() {
        Wired w;
        w.viewer->set_tool_mode(ToolMode::Select);
        QTest::mousePress(w.viewer->viewport(), Qt::LeftButton, {}, w.at(0, QPointF(73, 705)));
        // The drag state is set within the press itself, whereas the caret may come later.
        QCOMPARE(w.interaction->input().state, ViewerInput::DragState::TextSelect);
        // On a busy engine (a render of the page still running) the press places its caret once the page's
        // text is read on a worker; a tool change before then drops the press with the old tool.
        QTRY_VERIFY(w.interaction->has_text_caret());
        w.viewer->set_tool_mode(ToolMode::Hand);
        // Leaving the Select tool ends the drag even though the button was never released, but the
        // caret outlives the change and is dropped only when the document closes.
        QCOMPARE(w.interaction->input().state, ViewerInput::DragState::None);
        QVERIFY(w.interaction->has_text_caret());
        w.viewer->on_document_closed();
        QVERIFY(!w.interaction->has_text_caret());
    }

    void scrollingTheAnnotationAwayHidesThePopup() {
        Wired w;
        // Declared after the fixture so that it is destroyed first and detaches from the viewport.
        // In the other order the viewport would delete this stack object as its child.
        QWidget popup(w.viewer->viewport());
        popup.resize(260, 180);
        w.hooks->set_comment_popup(&popup);
        AnnotationView v;
        v.id = 5000901;
        v.page = 0;
        v.type = QStringLiteral("Sticky");
        v.rect = QRectF(100, 700, 24, 24);
        w.viewer->annotation_layer().add(v);
        w.hooks->show_comment_popup(v.id, 0, v.type, v.rect, QString());
        QVERIFY(popup.isVisible());
        w.viewer->set_scroll(QPointF(0, 900));  // page 0's top is far above the view now
        QVERIFY(!popup.isVisible());
        // Scrolling back brings the note into view again, but the popup stays hidden: hiding it is
        // not undone by the scroll position.
        w.viewer->set_scroll(QPointF(0, 0));
        QVERIFY(!popup.isVisible());
    }

    void viewerOwnsItsPopupAndTypedTextBecomesACommentEdit() {
        Wired w;
        CommentPopup* popup = w.tools->comment_popup();
        QVERIFY(popup);
        QCOMPARE(popup->parentWidget(), w.viewer->viewport());
        QVERIFY(popup->isHidden());
        const AnnotationView v = add_note(w, 5000910, QRectF(100, 600, 24, 24));
        w.hooks->show_comment_popup(v.id, 0, QStringLiteral("Sticky Note"), v.rect, QStringLiteral("hello"));
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->comment_id(), v.id);
        QCOMPARE(popup->text(), QStringLiteral("hello"));
        QCOMPARE(popup->anchor(), w.hooks->popup_anchor());
        QVERIFY(w.comment.received.isEmpty());  // filling is not an edit

        auto* field = popup->findChild<QTextEdit*>();
        // The cursor goes to the end first so that the typed letter is appended; at the start the
        // text would become "xhello".
        field->moveCursor(QTextCursor::End);
        QTest::keyClick(field, Qt::Key_X);
        QCOMPARE(w.comment.received.size(), 1);
        QCOMPARE(w.comment.received.at(0).id, 502u);
        QCOMPARE(w.comment.received.at(0).payload.value("id").toInt(), v.id);
        // The edit carries the whole new text, not just the typed letter.
        QCOMPARE(w.comment.received.at(0).payload.value("text").toString(), QStringLiteral("hellox"));

        w.viewer->on_document_closed();
        QVERIFY(popup->isHidden());
    }

    void linkLineJoinsTheShownPopupToItsNote() {
        Wired w;
        const AnnotationView v = add_note(w, 5000911, QRectF(100, 600, 24, 24));
        const QRectF a = w.viewer->coordinate_map().page_pdf_to_widget(0, v.rect);
        // The line's end at the note is the middle of its right edge; its start, below, is the
        // middle of the popup's left edge.
        const QPoint end(int(a.x() + a.width()), int(a.y() + a.height() / 2));
        // Checked before the popup opens, so that red found here later can only come from the
        // line.
        QVERIFY(!red_near(w.viewer->viewport()->grab().toImage(), end));

        w.hooks->show_comment_popup(v.id, 0, QStringLiteral("Sticky Note"), v.rect, QString());
        CommentPopup* popup = w.tools->comment_popup();
        const QPoint start(popup->x(), popup->y() + popup->height() / 2);
        QVERIFY(start.x() > end.x() + 10);  // the popup sits right of the note, so the line runs between them
        const QImage shown = w.viewer->viewport()->grab().toImage();
        QVERIFY(red_near(shown, end));
        QVERIFY(red_near(shown, (start + end) / 2));

        popup->hide();
        QVERIFY(!red_near(w.viewer->viewport()->grab().toImage(), (start + end) / 2));
    }

    // Opening a note's popup leaves the view's geometry alone: the note stays painted on its spot of the page
    // image drawn before, and the map that places clicks keeps agreeing with both.
    void openingThePopupKeepsTheNoteOnItsPage() {
        Wired w;
        const AnnotationView v = add_note(w, 5000912, QRectF(100, 600, 24, 24));
        const QPointF origin = w.viewer->coordinate_map().page_origin_widget(0);
        const QColor background = w.viewer->viewport()->grab().toImage().pixelColor(0, 0);

        w.hooks->show_comment_popup(v.id, 0, QStringLiteral("Sticky Note"), v.rect, QString());
        QVERIFY(w.tools->comment_popup()->isVisible());
        QCOMPARE(w.viewer->coordinate_map().page_origin_widget(0), origin);
        const QImage shown = w.viewer->viewport()->grab().toImage();
        const int y = int(origin.y()) + 50;
        // Samples two pixels on either side of the page's left edge, 50 pixels below its top.
        // Background outside and another colour inside show that the painted page still starts
        // where the map says.
        QCOMPARE(shown.pixelColor(int(origin.x()) - 2, y), background);
        QVERIFY(shown.pixelColor(int(origin.x()) + 2, y) != background);
        const QRectF a = w.viewer->coordinate_map().page_pdf_to_widget(0, v.rect);
        const QColor inside = shown.pixelColor(a.center().toPoint());
        QVERIFY(inside.red() < 40 && inside.green() < 40 && inside.blue() < 40);  // the note's black square
        const QColor left = shown.pixelColor(int(a.left()) - 4, int(a.center().y()));
        QVERIFY(left.red() > 100);  // the page just left of the note
    }

    void escapeReturnsToHand() {
        Wired w;
        w.viewer->set_tool_mode(ToolMode::Shape);
        QTest::keyClick(w.viewer.get(), Qt::Key_Escape);
        QCOMPARE(w.viewer->tool_mode(), ToolMode::Hand);
    }

    void popupIsPlacedBesideThePage() {
        Wired w;
        QWidget popup(w.viewer->viewport());
        popup.resize(260, 180);
        popup.hide();
        w.hooks->set_comment_popup(&popup);
        QSignalSpy shown(w.hooks, &ViewerWidgetHooks::comment_popup_shown);
        AnnotationView v;
        v.id = 5000900;
        v.page = 0;
        v.type = QStringLiteral("Sticky");
        v.rect = QRectF(100, 600, 24, 24);
        w.viewer->annotation_layer().add(v);
        w.hooks->show_comment_popup(v.id, 0, QStringLiteral("Sticky"), v.rect, QString());
        QVERIFY(popup.isVisible());
        QCOMPARE(shown.count(), 1);
        // The layer and the interaction each report a selected id, and showing the popup has to
        // set both.
        QCOMPARE(w.viewer->annotation_layer().selected_id(), 5000900);
        QCOMPARE(w.interaction->annotations().selected_id(), 5000900);
        // Fits nowhere beside a 600-point page in an 800-pixel viewer: right of the annotation.
        const QRectF a = w.viewer->coordinate_map().page_pdf_to_widget(0, v.rect);
        // The popup goes 30 pixels right of the note, but at most to 270 short of the viewer's
        // width, which leaves 10 beside its 260. At a width of 800 the limit is 530: a right edge
        // at 324 gives 354, one at 550 gives 530. The outer max keeps x at 10 or more in a narrow
        // viewer.
        QCOMPARE(popup.pos().x(),
                 std::max(std::min(int(a.x() + a.width()) + 30, w.viewer->width() - 270), 10));
    }

    // Both "Text Properties…" entries (the text selection's and a text annotation's) open the dialog over the
    // viewer, and its Close sends the edited record to the text handler.
    void textPropertiesEntriesOpenTheDialogAndReachTheTextHandler_data() {
        // Qt Test runs the slot of the same name once per row, with a fresh fixture each time.
        QTest::addColumn<bool>("annotation");
        QTest::newRow("selection") << false;
        QTest::newRow("annotation") << true;
    }
    void textPropertiesEntriesOpenTheDialogAndReachTheTextHandler() {
        QFETCH(bool, annotation);
        Wired w;
        const int id = 5000950;
        // For the selection row this is a spot away from the text line, so the entry must come
        // from the selection itself and not from what lies under the pointer. The annotation row
        // replaces it with the centre of its box, (350, 325).
        QPoint pos = w.at(0, QPointF(400, 200));
        if (annotation) {
            AnnotationView v;
            v.id = id;
            v.page = 0;
            v.type = QStringLiteral("textbox");
            v.rect = QRectF(300, 300, 100, 50);
            w.viewer->annotation_layer().add(v);
            pos = w.at(0, QPointF(350, 325));
        } else {
            w.interaction->cursor().select_range(0, 0, 5);
        }
        std::unique_ptr<QMenu> menu = w.tools->menus().build(pos, w.viewer.get());
        QVERIFY(menu);
        QAction* entry = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->text() == QStringLiteral("Text Properties…")) entry = a;
        }
        QVERIFY(entry);
        QString title;
        QWidget* parent = nullptr;
        // Armed before the entry is triggered, since a modal dialog may keep trigger() from
        // returning until it is closed. The callback writes to locals by reference, so it must run
        // before this function ends.
        pelmar::test::when_modal<ui::dialogs::TextPropertiesDialog>(
            [&](ui::dialogs::TextPropertiesDialog* d) {
                title = d->windowTitle();
                parent = d->parentWidget();
                d->findChild<QComboBox*>(QStringLiteral("font_size"))->setEditText(QStringLiteral("14"));
                d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
            });
        entry->trigger();
        // A selection's dialog opens once its page's fonts are read, on a worker when the engine is busy.
        QTRY_COMPARE(title, QStringLiteral("TouchUp Properties"));
        QCOMPARE(parent, static_cast<QWidget*>(w.viewer.get()));
        QTRY_COMPARE(w.text.received.size(), 1);
        const Signal& s = w.text.received.first();
        QCOMPARE(s.id, 1405u);
        QCOMPARE(s.source,
                 annotation ? QStringLiteral("TextPropertiesDialog") : QStringLiteral("ViewerWidget"));
        QCOMPARE(s.payload.value(QStringLiteral("font_size")).toInt(), 14);
        // A selection has no annotation behind it and is sent with id -1.
        QCOMPARE(s.payload.value(QStringLiteral("id")).toInt(), annotation ? id : -1);
        // For an annotation the new size must also be in the viewer's own layer, not only in the
        // command.
        if (annotation) QCOMPARE(w.viewer->annotation_layer().find(id)->font_size, 14);
    }
};

// Supplies a main that creates the application object and runs the private slots. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestViewerWiring)
#include "test_viewer_wiring.moc"
#include "ui/viewer/render_cache.h"
