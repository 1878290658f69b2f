/*
 * Checks that annotation edits made in the viewer reach the real PDF behind it. A test writes an
 * annotation through the command router, mirrors it in the viewer's own store under a separate
 * viewer id, and then edits it through ViewerInteraction, either with mouse events or by calling
 * its annotation editor directly. The editor's commands go back through the router to the
 * document-operations handler, which works on the bridge of the open tab. Results are read from
 * the viewer's store, from the live document, or from a copy saved to disk and opened afresh. The
 * document annotation must exist before its viewer twin, because the twin carries the document id
 * that later edits are sent to.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/pdfium_bridge.h"
#include "handlers/document_ops_handler.h"
#include "handlers/markup_handler.h"
#include "handlers/page_command_ids.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/handlers/tab_fixture.h"
#include "tests/support/fixture_pdf.h"
#include "tests/viewer/viewer_test_hooks.h"
#include "ui/viewer/annotation_editing.h"
#include "support/layout/id_generator.h"
#include "handlers/text_layer.h"
#include "ui/viewer/viewer_interaction.h"

using namespace pelmar;
using namespace pelmar::ui::viewer;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::TestViewerHooks;

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_annotation_document {

namespace {

// Sends one mouse event straight to the interaction, without a widget or event loop, so its effect
// is complete on return. `held` is the button state after the event: left for a press or a drag,
// none for a release. A move names no changed button, as Qt's own move events do. The one point
// serves as both local and global position.
void click(ViewerInteraction& in, QEvent::Type type, QPoint p, Qt::MouseButtons held) {
    QMouseEvent e(type, p, p, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                  Qt::NoModifier);
    if (type == QEvent::MouseButtonPress) in.mouse_press(&e);
    if (type == QEvent::MouseMove) in.mouse_move(&e);
    if (type == QEvent::MouseButtonRelease) in.mouse_release(&e);
}

// A viewer over a real document of tab 7, with the document-operations handler answering the annotation
// commands.
struct Document {
    // The router is given the address of `ops`, so a Document has to stay where it was built for
    // as long as commands are issued.
    explicit Document(const QString& pdf)
        : tab(TestViewerHooks::kTab, pdf), ops(nullptr, nullptr), hooks(&tab.bridge()) {
        hooks.router_.register_handler(QStringLiteral("document_ops"), &ops);
    }
    // Asks through the router, so the answer is the document's own and not the viewer's store;
    // comparing the two is how a test notices an edit that stopped halfway. An answer without a
    // count reads as 0.
    int count() {
        return int(hooks.router_
                       .issue(cmd::PDF_ANNOT_COUNT, 0, QStringLiteral("Viewer"),
                              {{"page", 0}, {"tab_id", TestViewerHooks::kTab}})
                       .data.value("count")
                       .toLongLong());
    }
    // Writes an annotation into the document and shows it in the viewer, as a document load does.
    AnnotationView add_square(int viewer_id, const QRectF& rect) {
        // The document write comes first because its answer supplies the id stored in
        // `document_ids`. `viewer_id` is the caller's choice and is the one the editor is
        // addressed by.
        const HandlerResult r = hooks.router_.issue(cmd::PDF_ANNOT_CREATE, 0, QStringLiteral("Viewer"),
                                                    {{"page", 0},
                                                     {"type", "Square"},
                                                     {"rect", rect},
                                                     {"color", "#ff0000"},
                                                     {"opacity", 255},
                                                     {"tab_id", TestViewerHooks::kTab}});
        AnnotationView v;
        v.id = viewer_id;
        v.document_ids = {r.data.value("id", -1).toInt()};
        v.page = 0;
        v.type = QStringLiteral("Square");
        v.rect = rect;
        v.color = Qt::red;
        // A refused write leaves the viewer's store untouched, so the two sides do not start out
        // different.
        if (r.ok) hooks.annotations()->add(v);
        return v;
    }

    // The order matters: `hooks` is built from the tab's bridge and its router points at `ops`, so
    // both must be constructed before it and outlive it. Members are destroyed in reverse, which
    // gives that.
    RegisteredTab tab;
    DocumentOpsHandler ops;
    TestViewerHooks hooks;
};

// Reads page 0 with a bridge of its own, so what it returns comes from the saved file and not from
// the state of the tab that wrote it. A file that does not open gives an empty list, which the
// callers' size checks turn into a failure.
QList<Annotation> reopened(const QString& path) {
    PdfiumBridge bridge;
    if (!bridge.open(path)) return {};
    return bridge.get_annotations(0);
}

// Records the signals on their way to the handler it stands in front of.
class Tap : public IHandler {
public:
    // `inner` is borrowed, not owned, and must outlive the tap.
    explicit Tap(IHandler* inner) : inner_(inner) {}
    QString name() const override { return QStringLiteral("Tap"); }
    HandlerResult on_signal(const Signal& s) override {
        // Copied before it is forwarded, so a signal the inner handler refuses is recorded too.
        seen.append(s);
        return inner_->on_signal(s);
    }
    QList<Signal> seen;

private:
    IHandler* inner_;
};

// Used for rectangles that come back from the document; those in the viewer's store are compared
// exactly. Each of left, top, width and height may be off by less than one point: a left edge of
// 120.4 passes for 120, 121 does not.
bool near(const QRectF& a, const QRectF& b) {
    return std::abs(a.left() - b.left()) < 1 && std::abs(a.top() - b.top()) < 1 &&
           std::abs(a.width() - b.width()) < 1 && std::abs(a.height() - b.height()) < 1;
}

}  // namespace

class TestAnnotationDocument : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;

    // The name holds a fresh UUID, so documents of different tests never share a file in the
    // common directory. Returns an empty path if the PDF could not be made. It sits outside the
    // slots section, since Qt Test would otherwise run it as a test.
    QString blank_pdf() {
        const QString path =
            dir_.filePath(QStringLiteral("blank-%1.pdf").arg(QUuid::createUuid().toString(QUuid::Id128)));
        if (!test::make_pdf(path, {test::PageSpec{}})) return {};
        return path;
    }

private slots:
    void movedAnnotationIsAtItsNewPlaceAfterSaveAndReopen() {
        const QString pdf = blank_pdf();
        QVERIFY(!pdf.isEmpty());
        Document doc(pdf);
        QVERIFY(doc.tab.opened());
        doc.add_square(5000200, QRectF(100, 400, 100, 80));
        doc.hooks.mode = ToolMode::Select;
        ViewerInteraction in(doc.hooks);
        // One point inside the left edge at x 100. A point in the middle would not do for this
        // first click, as the square is not selected yet.
        const QPoint border = doc.hooks.at(0, QPointF(101, 440));
        click(in, QEvent::MouseButtonPress, border, Qt::LeftButton);  // selects: it is picked by its border
        click(in, QEvent::MouseButtonRelease, border, Qt::NoButton);
        QCOMPARE(in.annotations().selected_id(), 5000200);
        // Once selected, the square can be taken hold of by its inside.
        const QPoint on = doc.hooks.at(0, QPointF(150, 440));
        click(in, QEvent::MouseButtonPress, on, Qt::LeftButton);  // starts the move
        click(in, QEvent::MouseMove, on + QPoint(10, 5), Qt::LeftButton);
        // Both moves are measured from the press point, so the drag totals (20, 10), not (30, 15).
        // Screen y runs down and page y up: the left edge goes from 100 to 120 and y from 400 to
        // 390.
        click(in, QEvent::MouseMove, on + QPoint(20, 10), Qt::LeftButton);
        click(in, QEvent::MouseButtonRelease, on + QPoint(20, 10), Qt::NoButton);
        QCOMPARE(doc.hooks.annotations()->find(5000200)->rect, QRectF(120, 390, 100, 80));

        const QString out = dir_.filePath(QStringLiteral("moved.pdf"));
        QVERIFY(doc.tab.bridge().save(out));
        const QList<Annotation> saved = reopened(out);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).type, QStringLiteral("Square"));
        QVERIFY2(near(saved.at(0).rect, QRectF(120, 390, 100, 80)),
                 qPrintable(QStringLiteral("saved at %1,%2 %3x%4")
                                .arg(saved.at(0).rect.x())
                                .arg(saved.at(0).rect.y())
                                .arg(saved.at(0).rect.width())
                                .arg(saved.at(0).rect.height())));
    }

    // The same shape goes by three names here: "rect" in the create command, "Rect" in the viewer
    // and "Square" in the PDF. An edit made under the viewer's name must still find the square,
    // which it does by document id.
    void shapeReportedAsRectMovesItsSquare() {
        Document doc(blank_pdf());
        const QRectF rect(100, 400, 60, 60);
        const HandlerResult written = doc.hooks.router_.issue(
            cmd::PDF_ANNOT_CREATE, 0, QStringLiteral("Viewer"),
            {{"page", 0}, {"type", "rect"}, {"rect", rect}, {"tab_id", TestViewerHooks::kTab}});
        QVERIFY(written.ok);
        ViewerInteraction in(doc.hooks);
        // What the wiring does with the draw handler's shape_committed(id, page, "Rect", ..., document id).
        in.annotations().on_annotation_added(1234, written.data.value("id").toInt(), 0,
                                             QStringLiteral("Rect"), rect, "#ff0000", 255);
        // Adding also selects, which is why the move below needs no select call.
        QCOMPARE(in.annotations().selected_id(), 1234);
        in.annotations().begin_move();
        // Ten pixels up the screen raises page y, so (100, 400) becomes (110, 410).
        in.annotations().move_selected_annotation(QPoint(10, -10));
        in.annotations().end_move();
        const QString out = dir_.filePath(QStringLiteral("shape.pdf"));
        QVERIFY(doc.tab.bridge().save(out));
        const QList<Annotation> saved = reopened(out);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).type, QStringLiteral("Square"));
        QVERIFY(near(saved.at(0).rect, QRectF(110, 410, 60, 60)));
    }

    // One viewer annotation stands for two document annotations, one per line of text, so each
    // edit has to be sent to both ids.
    void multiLineMarkupFollowsEveryLine() {
        Document doc(blank_pdf());
        const QList<QRectF> lines{QRectF(72, 700, 200, 12), QRectF(72, 684, 120, 12)};
        QList<int> ids;
        for (const QRectF& r : lines) {
            const HandlerResult written =
                doc.hooks.router_.issue(cmd::PDF_ANNOT_CREATE, 0, QStringLiteral("Viewer"),
                                        {{"page", 0},
                                         {"type", "Highlight"},
                                         {"rect", r},
                                         {"color", "#ffd700"},
                                         {"opacity", 100},
                                         {"tab_id", TestViewerHooks::kTab}});
            QVERIFY(written.ok);
            ids.append(written.data.value("id").toInt());
        }
        ViewerInteraction in(doc.hooks);
        AnnotationEditor& e = in.annotations();
        e.on_multiline_annotation_added(400001, ids, 0, QStringLiteral("Highlight"), lines, "#ffd700", 100);
        e.set_color(400001, QColor(0x27, 0xae, 0x60));
        e.begin_move();
        e.move_selected_annotation(QPoint(10, 0));
        e.end_move();
        QCOMPARE(doc.hooks.annotations()->find(400001)->rects.at(1), QRectF(82, 684, 120, 12));
        QList<Annotation> now = doc.tab.bridge().get_annotations(0);
        QCOMPARE(now.size(), 2);
        // The order in which the document lists the two is not relied on, so each is compared with
        // both moved lines.
        for (const Annotation& a : now) {
            QCOMPARE(a.color.name(), QStringLiteral("#27ae60"));
            QVERIFY(near(a.rect, lines.at(0).translated(10, 0)) ||
                    near(a.rect, lines.at(1).translated(10, 0)));
        }
        e.select(400001);
        e.delete_selected_annotation();
        QCOMPARE(doc.count(), 0);
        // A single undo step brings back both lines, as the deletion was a single step for the
        // user.
        e.undo_annotation();
        QCOMPARE(doc.count(), 2);
    }

    void resizedAnnotationIsSaved() {
        const QString pdf = blank_pdf();
        Document doc(pdf);
        doc.add_square(5000201, QRectF(100, 400, 100, 80));
        doc.hooks.mode = ToolMode::Comment;
        ViewerInteraction in(doc.hooks);
        in.annotations().select(5000201);
        // The right edge's handle, dragged 30 points to the right.
        const QPoint edge = doc.hooks.at(0, QPointF(199, 440));
        click(in, QEvent::MouseButtonPress, edge, Qt::LeftButton);
        // Makes sure the press, one point inside the right edge at x 200, caught the handle; a
        // press taken as a move would shift the square instead of widening it from 100 to 130.
        QCOMPARE(in.input().state, ViewerInput::DragState::ResizeAnnotation);
        click(in, QEvent::MouseMove, edge + QPoint(30, 0), Qt::LeftButton);
        click(in, QEvent::MouseButtonRelease, edge + QPoint(30, 0), Qt::NoButton);
        const QString out = dir_.filePath(QStringLiteral("resized.pdf"));
        QVERIFY(doc.tab.bridge().save(out));
        const QList<Annotation> saved = reopened(out);
        QCOMPARE(saved.size(), 1);
        QVERIFY(near(saved.at(0).rect, QRectF(100, 400, 130, 80)));
    }

    // A pen stroke is drawn from its points: moving or resizing it sends the points as they now are.
    void editedStrokeSendsItsInk_data() {
        QTest::addColumn<bool>("resize");
        QTest::addColumn<QList<QPointF>>("expected");
        // Moved by (10, -20) on screen, which is 10 right and 20 up on the page: (150, 450)
        // becomes (160, 470).
        QTest::newRow("move") << false << QList<QPointF>{{110, 420}, {160, 470}, {210, 440}};
        // The width doubles from 100 to 200 with the left edge fixed at x 100, so distances from
        // that edge double: x 150 becomes 200 and 200 becomes 300. The heights stay as they were.
        QTest::newRow("resize by the right edge")
            << true << QList<QPointF>{{100, 400}, {200, 450}, {300, 420}};
    }
    void editedStrokeSendsItsInk() {
        QFETCH(bool, resize);
        QFETCH(QList<QPointF>, expected);
        Document doc(blank_pdf());
        const QRectF rect(100, 400, 100, 50);
        const QList<QPointF> ink{{100, 400}, {150, 450}, {200, 420}};
        QVariantList points;
        for (const QPointF& p : ink) points.append(p);
        const HandlerResult written = doc.hooks.router_.issue(cmd::PDF_ANNOT_CREATE, 0, QStringLiteral("Viewer"),
                                                              {{"page", 0},
                                                               {"type", "Ink"},
                                                               {"rect", rect},
                                                               {"points", points},
                                                               {"tab_id", TestViewerHooks::kTab}});
        QVERIFY(written.ok);
        AnnotationView stroke;
        stroke.id = 5000300;
        stroke.document_ids = {written.data.value("id").toInt()};
        stroke.page = 0;
        stroke.type = QStringLiteral("Ink");
        stroke.rect = rect;
        stroke.points = ink;
        doc.hooks.annotations()->add(stroke);
        // Put in place after the stroke was created, so `seen` starts with what the editor sends.
        Tap tap(&doc.ops);
        doc.hooks.router_.register_handler(QStringLiteral("document_ops"), &tap);
        ViewerInteraction in(doc.hooks);
        in.annotations().select(5000300);
        if (resize) {
            doc.hooks.mode = ToolMode::Comment;
            // Halfway up the right edge: the box runs from y 400 to 450.
            const QPoint edge = doc.hooks.at(0, QPointF(199, 425));
            click(in, QEvent::MouseButtonPress, edge, Qt::LeftButton);
            QCOMPARE(in.input().state, ViewerInput::DragState::ResizeAnnotation);
            click(in, QEvent::MouseMove, edge + QPoint(100, 0), Qt::LeftButton);
            click(in, QEvent::MouseButtonRelease, edge + QPoint(100, 0), Qt::NoButton);
        } else {
            in.annotations().begin_move();
            in.annotations().move_selected_annotation(QPoint(10, -20));
            in.annotations().end_move();
        }
        QCOMPARE(doc.hooks.annotations()->find(5000300)->points, expected);
        // Keeps the last update sent. It points into `tap.seen`, so nothing may be issued between
        // here and its last use.
        const Signal* update = nullptr;
        for (const Signal& s : tap.seen)
            if (s.id == cmd::PDF_ANNOT_UPDATE) update = &s;
        QVERIFY(update);
        QList<QPointF> sent;
        for (const QVariant& p : update->payload.value("points").toList()) sent.append(p.toPointF());
        QCOMPARE(sent, expected);
    }

    void deleteAndUndoReachTheDocument() {
        Document doc(blank_pdf());
        doc.add_square(5000202, QRectF(100, 400, 100, 80));
        ViewerInteraction in(doc.hooks);
        in.annotations().select(5000202);
        QCOMPARE(doc.count(), 1);
        in.annotations().delete_selected_annotation();
        QCOMPARE(doc.count(), 0);
        in.annotations().undo_annotation();
        QCOMPARE(doc.count(), 1);
        // Undo restores the annotation under its old viewer id, so code holding that id can go on
        // using it.
        QVERIFY(doc.hooks.annotations()->find(5000202));
        // Redo has to delete the annotation that undo wrote back, so this also shows that the
        // viewer still knows which one that is.
        in.annotations().redo_annotation();
        QCOMPARE(doc.count(), 0);
    }

    void duplicateTakesAGeneratorIdAndUndoRemovesIt() {
        Document doc(blank_pdf());
        doc.add_square(5000203, QRectF(100, 400, 100, 80));
        ViewerInteraction in(doc.hooks);
        // Takes one id from the "runtime" sequence to learn where it stands; the duplicate must
        // get the very next. Anything else drawing from that sequence in between would break the
        // comparison.
        const int probe = pelmar::IdGenerator::instance().next(u"runtime");
        const int id = in.annotations().duplicate(5000203);
        QCOMPARE(id, probe + 1);
        // The copy is set off by 10 points in both directions, so it does not cover the original.
        QCOMPARE(doc.hooks.annotations()->find(id)->rect, QRectF(110, 410, 100, 80));
        QCOMPARE(doc.count(), 2);
        in.annotations().undo_annotation();
        QVERIFY(!doc.hooks.annotations()->find(id));
        QCOMPARE(doc.count(), 1);
    }

    void recolourIsSaved() {
        Document doc(blank_pdf());
        doc.add_square(5000204, QRectF(100, 400, 100, 80));
        ViewerInteraction in(doc.hooks);
        // Recolours by viewer id, with nothing selected beforehand.
        in.annotations().set_color(5000204, QColor(0x1e, 0x88, 0xe5));
        const QString out = dir_.filePath(QStringLiteral("recoloured.pdf"));
        QVERIFY(doc.tab.bridge().save(out));
        const QList<Annotation> saved = reopened(out);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.at(0).color.name(), QStringLiteral("#1e88e5"));
    }

    void highlightMadeByDragReachesTheSavedPdf() {
        const QString pdf = dir_.filePath(QStringLiteral("text.pdf"));
        QVERIFY(test::make_text_pdf(pdf, {QStringLiteral("Hello highlight world")}));
        Document doc(pdf);
        QVERIFY(doc.tab.opened());
        // The real markup handler answers the viewer's markup command and writes the highlight.
        MarkupHandler markup(&doc.tab.bridge(), nullptr);
        // Must be watching before the markup is applied, as a spy records nothing that was emitted
        // earlier.
        QSignalSpy written(&markup, &MarkupHandler::multiline_markup_added);
        doc.hooks.router_.register_handler(QStringLiteral("markup"), &markup);
        doc.hooks.mode = ToolMode::Select;
        ViewerInteraction in(doc.hooks);
        TextLayer* layer = doc.hooks.text_layers()->get(0);
        // Characters 0 and 4 are read below, so the page needs its text loaded and long enough
        // first.
        QVERIFY(layer && layer->char_count() > 5);
        const QRectF h = layer->char_box(0);
        const QRectF o = layer->char_box(4);
        // The drag starts one point inside the left of "H" and ends one point inside the right of
        // "o", at mid-height, so that both end characters are taken and the space after them is
        // not.
        click(in, QEvent::MouseButtonPress, doc.hooks.at(0, QPointF(h.left() + 1, h.center().y())),
              Qt::LeftButton);
        click(in, QEvent::MouseMove, doc.hooks.at(0, QPointF(o.right() - 1, o.center().y())), Qt::LeftButton);
        click(in, QEvent::MouseButtonRelease, doc.hooks.at(0, QPointF(o.right() - 1, o.center().y())),
              Qt::NoButton);
        QCOMPARE(in.cursor().selected_text(doc.hooks.text_layers()), QStringLiteral("Hello"));
        in.gestures().apply_markup(QStringLiteral("Highlight"), in.cursor());
        QCOMPARE(written.size(), 1);  // one group: the one selected line
        // Argument 3 of the signal holds the rectangles of the group, one per line.
        QCOMPARE(written.at(0).at(3).value<QList<QRectF>>().size(), 1);

        const QString out = dir_.filePath(QStringLiteral("highlighted.pdf"));
        QVERIFY(doc.tab.bridge().save(out));
        // Read with QpdfJson and not the bridge, so the raw /Subtype and /Rect entries are checked
        // as they stand in the file.
        QpdfJson json(out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> annots = json.annotations(0);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots.at(0).value("/Subtype").toString(), QStringLiteral("/Highlight"));
        const QList<double> rect = QpdfJson::numbers(annots.at(0).value("/Rect"));
        QCOMPARE(rect.size(), 4);
        // The highlight covers "Hello" (from x 72) and not the rest of the line.
        QVERIFY(std::abs(rect.at(0) - h.left()) < 1.5);
        QVERIFY(std::abs(rect.at(2) - o.right()) < 1.5);
        // /Rect is left, bottom, right, top. Vertically it is enough that the highlight spans the
        // middle of the letter "H".
        QVERIFY(rect.at(1) < h.center().y() && rect.at(3) > h.center().y());
    }
};

}  // namespace test_annotation_document

QTEST_MAIN(test_annotation_document::TestAnnotationDocument)
#include "test_annotation_document.moc"
