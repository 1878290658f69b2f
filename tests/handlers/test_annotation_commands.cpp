/*
 * Sends annotation commands to the document handler and checks three things: the reply, the
 * annotations the bridge then holds, and the tab's modified flag. Each test registers a bridge for
 * one tab, opens the same three-page file in it, and builds a handler with or without a UI state.
 * Some tests also save the document and read it back with qpdf, so the result is judged by a
 * second program. One test goes through the router, to see that a second registered handler does
 * not disturb the answer.
 */
#include <QSignalSpy>
#include <QTest>

#include "bus/command_router.h"
#include "bus/command_table.h"
#include "handlers/document_ops_handler.h"
#include "handlers/markup_handler.h"
#include "handlers/page_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_annotation_commands {

using pelmar::DocumentOpsHandler;
using pelmar::HandlerResult;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;
namespace cmd = pelmar::cmd;

namespace {

// Why an update or deletion naming no annotation by its id is refused.
const char* const kNoId = "No id: the annotation to change is named by its id";

// The bridge, the UI state and the command must agree on this id. A command sent with tab 0 finds
// it as the active tab of the UI state; a handler built without a state needs it in the command
// itself.
constexpr int kTab = 5;

// A create payload for a red square. Opacity runs from 0 to 255, and 200 is chosen so that a lost
// value shows up: it is neither end of the range. The text becomes the annotation's contents.
QVariantMap square(int page, const QRectF& rect, const QString& text = {}) {
    return {{"page", page},       {"type", "Square"}, {"rect", rect},
            {"color", "#ff0000"}, {"opacity", 200},   {"text", text}};
}

}  // namespace

// The three-page file is written once and never saved over: tests change it only in their own
// bridge and save to temporary directories of their own, so no test sees another's annotations.
class TestAnnotationCommands : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString three_;

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        three_ = dir_.filePath("three.pdf");
        QVERIFY(pelmar::test::make_numbered_pdf(three_, 3));
    }

    // Follows one annotation from the create reply through lookup by id and the page listing to
    // the saved file. The commands carry no tab, so they reach the document through the active
    // tab.
    void createdAnnotationIsFoundUnderItsId() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 1);
        DocumentOpsHandler handler(nullptr, &state);

        const HandlerResult first =
            handler.on_signal(command(cmd::PDF_ANNOT_CREATE, square(1, {100, 100, 50, 40}, "note")));
        QVERIFY2(first.ok, qPrintable(first.error));
        // show_tab set the flag to false, so the create command must have raised it.
        QVERIFY(state.state_for_tab(kTab).modified);
        const HandlerResult second =
            handler.on_signal(command(cmd::PDF_ANNOT_CREATE, square(1, {300, 300, 20, 20})));
        QVERIFY(second.ok);
        // Each new annotation gets an id of its own, which later ones leave as it is.
        const int id = first.data.value("id").toInt();
        QVERIFY(id >= 0);
        QVERIFY(second.data.value("id").toInt() > id);

        const HandlerResult found =
            handler.on_signal(command(cmd::PDF_ANNOT_GET_BY_ID, {{"page", 1}, {"id", id}}));
        QVERIFY(found.ok);
        QCOMPARE(found.data.value("type").toString(), QString("Square"));
        QCOMPARE(found.data.value("rect").toRectF(), QRectF(100, 100, 50, 40));
        QCOMPARE(found.data.value("color").toString(), QString("#ff0000"));
        QCOMPARE(found.data.value("opacity").toInt(), 200);
        QCOMPARE(found.data.value("text").toString(), QString("note"));
        // The lookup by id leaves the author out, while the listing below includes it; the two
        // replies have different keys.
        QVERIFY(!found.data.contains("author"));

        const HandlerResult all = handler.on_signal(command(cmd::PDF_ANNOT_GET_ALL));  // current page 1
        QCOMPARE(all.data.value("count").toLongLong(), 2);
        QCOMPARE(all.data.value("annotations").toList().value(0).toMap().value("author").toString(),
                 QString("Pelmar"));

        // Reading the file with qpdf shows that the annotations were really written, which asking
        // the bridge again could not.
        QTemporaryDir out;
        const QpdfJson json = pelmar::test::saved_json(tab.bridge(), out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.annotations(1).size(), 2);
        QCOMPARE(json.annotations(1).value(0).value("/Subtype").toString(), QString("/Square"));
    }

    // An ink annotation created with its path keeps every stroke, so re-creating one (undo of a delete, a
    // duplicate) restores the drawing, not an empty box.
    void createdInkKeepsItsStrokes() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        // stroke_lengths cuts this flat list into strokes: with {3, 2} the first three points are
        // one stroke and the last two another.
        const QVariantList points{QPointF(100, 100), QPointF(150, 120), QPointF(200, 110), QPointF(120, 200),
                                  QPointF(160, 210)};
        QVariantMap ink{{"page", 0},          {"type", "Ink"},    {"rect", QRectF(90, 90, 120, 130)},
                        {"color", "#0000ff"}, {"points", points}, {"stroke_lengths", QVariantList{3, 2}}};
        const HandlerResult created = handler.on_signal(command(cmd::PDF_ANNOT_CREATE, ink));
        QVERIFY2(created.ok, qPrintable(created.error));
        const QList<pelmar::Annotation> read = tab.bridge().get_annotations(0);
        QCOMPARE(read.size(), 1);
        // Without the lengths, the five points would come back as one line joining both strokes.
        QCOMPARE(read.first().stroke_lengths, (QList<int>{3, 2}));
        QCOMPARE(read.first().points.size(), 5);
        for (int i = 0; i < 5; ++i) {
            // Positions are compared to within half a point, so rounding on the way through the
            // engine does not fail the test.
            QVERIFY(qAbs(read.first().points[i].x() - points[i].toPointF().x()) < 0.5);
            QVERIFY(qAbs(read.first().points[i].y() - points[i].toPointF().y()) < 0.5);
        }
    }

    // A rectangle of width 0 is refused before anything is written: the reply has an error and no
    // data, and the document stays unmodified. A missing type, by contrast, is accepted.
    void createRefusesAnEmptyRectangle() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        const HandlerResult r = handler.on_signal(command(cmd::PDF_ANNOT_CREATE, square(0, {10, 10, 0, 20})));
        QCOMPARE(r.error, QString("Invalid rect"));
        QVERIFY(r.data.isEmpty());
        QVERIFY(!state.state_for_tab(kTab).modified);
        // Without a type the bridge writes a highlight.
        const HandlerResult plain =
            handler.on_signal(command(cmd::PDF_ANNOT_CREATE, {{"rect", QRectF(10, 10, 30, 20)}}));
        QVERIFY(plain.ok);
        QCOMPARE(tab.bridge().get_annotations(0).value(0).type, QString("Highlight"));
    }

    // The first square spans x 100 to 150 and y 100 to 140, the second x 140 to 180 and y 110 to
    // 150. With 8 points of tolerance the first reaches left to 92 and up to 148, so 91 and 149
    // miss. At x 175 the point is beyond the first one's grown edge of 158.
    void hitTestGrowsByTolerance_data() {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<int>("hit");  // index of the annotation hit, -1 none
        QTest::newRow("8 pt left of the edge") << QPointF(92, 120) << 0;
        QTest::newRow("9 pt left of the edge") << QPointF(91, 120) << -1;
        QTest::newRow("8 pt above the top") << QPointF(120, 148) << 0;
        QTest::newRow("9 pt above the top") << QPointF(120, 149) << -1;
        QTest::newRow("overlap goes to the first") << QPointF(145, 135) << 0;
        QTest::newRow("second only") << QPointF(175, 135) << 1;
    }

    // The rows name a square by its position in creation order, because the ids are known only
    // once the squares exist; the ids list translates between them.
    void hitTestGrowsByTolerance() {
        QFETCH(QPointF, point);
        QFETCH(int, hit);
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QList<int> ids;
        for (const QRectF& rect : {QRectF(100, 100, 50, 40), QRectF(140, 110, 40, 40)}) {
            const HandlerResult created = handler.on_signal(command(cmd::PDF_ANNOT_CREATE, square(0, rect), kTab));
            QVERIFY(created.ok);
            ids << created.data.value("id").toInt();
        }
        const HandlerResult r = handler.on_signal(
            command(cmd::PDF_ANNOT_HIT_TEST, {{"page", 0}, {"x", point.x()}, {"y", point.y()}}, kTab));
        QVERIFY(r.ok);
        // A miss is a successful command with id -1, not an error.
        QCOMPARE(r.data.value("id").toInt(), hit < 0 ? -1 : ids.at(hit));
        if (hit >= 0) {
            QCOMPARE(r.data.value("type").toString(), QString("Square"));
        }
    }

    // The update payload has only a rectangle and a colour. Contents and opacity are absent from
    // it and must survive, so the annotation still reads "keep me" with alpha 200 afterwards.
    void updateKeepsContentsAndMovesTheAnnotation() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        const int id =
            handler.on_signal(command(cmd::PDF_ANNOT_CREATE, square(0, {100, 100, 50, 40}, "keep me")))
                .data.value("id")
                .toInt();
        const HandlerResult r = handler.on_signal(
            command(cmd::PDF_ANNOT_UPDATE,
                    {{"page", 0}, {"id", id}, {"rect", QRectF(200, 200, 60, 30)}, {"color", "#00ff00"}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        const QList<pelmar::Annotation> list = tab.bridge().get_annotations(0);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].rect, QRectF(200, 200, 60, 30));
        QCOMPARE(list[0].contents, QString("keep me"));
        QCOMPARE(list[0].color.name(), QString("#00ff00"));
        QCOMPARE(list[0].alpha, 200);
        // The reply must name the annotation by the id it has after the update, so that a caller
        // can go on using it.
        QCOMPARE(r.data.value("id").toInt(), list[0].id);
    }

    // Two ways to miss: an id the page does not hold, and no id at all. The second is refused for
    // the lack of an id, before the question of what lies at the rectangle matters.
    void updateOfAnUnknownAnnotationAddsNothing_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown id") << QVariantMap{{"page", 0}, {"id", 77}, {"rect", QRectF(10, 10, 20, 20)}}
                                    << QString("Not found");
        QTest::newRow("no annotation at the rectangle")
            << QVariantMap{{"page", 0}, {"rect", QRectF(400, 400, 20, 20)}, {"type", "Square"}}
            << QString(kNoId);
    }

    // An update or deletion that names no annotation by its id is refused and says why, even where an
    // annotation lies at the rectangle it gives; a deletion by place is refused where two like ones lie.
    void commandsNamingNoAnnotationAreRefused_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("error");
        // Exactly the rectangle of both squares the test makes, so a refusal cannot be put down to
        // a place that matches nothing.
        const QRectF at(100, 100, 50, 40);
        QTest::newRow("update at the rectangle")
            << int(cmd::PDF_ANNOT_UPDATE) << QVariantMap{{"page", 0}, {"rect", at}, {"color", "#00ff00"}}
            << QString(kNoId);
        QTest::newRow("update at the rectangle, with the type")
            << int(cmd::PDF_ANNOT_UPDATE)
            << QVariantMap{{"page", 0}, {"rect", at}, {"type", "Square"}, {"color", "#00ff00"}}
            << QString(kNoId);
        QTest::newRow("delete at the rectangle")
            << int(cmd::PDF_ANNOT_DELETE) << QVariantMap{{"page", 0}, {"rect", at}, {"type", "Square"}}
            << QString(kNoId);
        // Deleting by place is a command of its own that needs no id, but it refuses to choose
        // between two equal matches.
        QTest::newRow("delete-at where two squares lie")
            << int(cmd::PDF_ANNOT_DELETE_AT) << QVariantMap{{"page", 0}, {"rect", at}, {"type", "Square"}}
            << QString("2 annotations of that kind lie at that place: name the one to delete by its id");
    }
    // The squares are applied straight to the bridge, which leaves the UI state alone. After the
    // refusal there must still be two of them, both blue, and the modified flag must still be
    // false.
    void commandsNamingNoAnnotationAreRefused() {
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, error);
        RegisteredTab tab(kTab, three_);
        pelmar::Annotation box;
        box.type = "Square";
        box.rect = QRectF(100, 100, 50, 40);
        box.color = QColor(0, 0, 255);
        QVERIFY(tab.bridge().apply_annotation(0, box));
        QVERIFY(tab.bridge().apply_annotation(0, box));
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        // The data column holds the command as an int, which is turned back into a CommandId here.
        const HandlerResult r = handler.on_signal(command(pelmar::CommandId(id), payload));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, error);
        const QList<pelmar::Annotation> left = tab.bridge().get_annotations(0);
        QCOMPARE(left.size(), 2);
        for (const pelmar::Annotation& a : left) QCOMPARE(a.color.name(), QString("#0000ff"));
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    // Two annotations on one rectangle: an update or delete by id acts on the one named, the other survives
    // untouched in the saved file, and an update keeps the annotation's place in the page's list.
    void updateAndDeleteActOnTheAnnotationTheIdNames() {
        // Both squares share type and rectangle, so only the id can tell them apart; the contents
        // and colours show which one a command touched.
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        const QRectF rect(100, 100, 50, 40);
        const int first = handler.on_signal(command(cmd::PDF_ANNOT_CREATE, square(0, rect, "first")))
                              .data.value("id")
                              .toInt();
        QVariantMap blue = square(0, rect, "second");
        blue.insert("color", "#0000ff");
        const int second = handler.on_signal(command(cmd::PDF_ANNOT_CREATE, blue)).data.value("id").toInt();
        QVERIFY(first != second);

        const HandlerResult updated = handler.on_signal(
            command(cmd::PDF_ANNOT_UPDATE, {{"page", 0}, {"id", first}, {"color", "#00ff00"}}));
        QVERIFY2(updated.ok, qPrintable(updated.error));
        // The id stays the same across an update, and the deletion further down relies on it.
        QCOMPARE(updated.data.value("id").toInt(), first);
        QTemporaryDir out;
        const QpdfJson json = pelmar::test::saved_json(tab.bridge(), out);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        QCOMPARE(json.annotations(0).size(), 2);
        // qpdf's JSON marks text strings with the prefix "u:". The updated annotation is still at
        // index 0, so it was not removed and added again at the end.
        QCOMPARE(json.annotations(0).at(0).value("/Contents").toString(), QString("u:first"));
        // The file stores colour parts from 0 to 1, so #00ff00 reads as 0, 1, 0.
        QCOMPARE(QpdfJson::numbers(json.annotations(0).at(0).value("/C")), (QList<double>{0, 1, 0}));
        QCOMPARE(json.annotations(0).at(1).value("/Contents").toString(), QString("u:second"));
        QCOMPARE(QpdfJson::numbers(json.annotations(0).at(1).value("/C")), (QList<double>{0, 0, 1}));

        QVERIFY(handler.on_signal(command(cmd::PDF_ANNOT_DELETE, {{"page", 0}, {"id", first}})).ok);
        // A directory of its own, so the second reading cannot pick up the first saved file.
        QTemporaryDir out2;
        const QpdfJson after = pelmar::test::saved_json(tab.bridge(), out2);
        QCOMPARE(after.annotations(0).size(), 1);
        QCOMPARE(after.annotations(0).at(0).value("/Contents").toString(), QString("u:second"));
        QCOMPARE(QpdfJson::numbers(after.annotations(0).at(0).value("/C")), (QList<double>{0, 0, 1}));
    }

    // The page starts with one annotation applied through the bridge. A refused update must not
    // fall back to creating another, so the count stays at 1 and the document unmodified.
    void updateOfAnUnknownAnnotationAddsNothing() {
        QFETCH(QVariantMap, payload);
        QFETCH(QString, error);
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        pelmar::Annotation a;
        a.rect = QRectF(100, 100, 50, 40);
        QVERIFY(tab.bridge().apply_annotation(0, a));
        const HandlerResult r = handler.on_signal(command(cmd::PDF_ANNOT_UPDATE, payload));
        QCOMPARE(r.error, error);
        QCOMPARE(tab.bridge().get_annotations(0).size(), 1);
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    // The column "left" is the number of annotations remaining on page 0, which starts with a
    // square and a mark of the default type.
    void changesMarkTheDocumentModified_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<int>("left");
        // The rectangle is one point off in x and y from the square's 100, 100, so the match by
        // place has to allow a small difference.
        QTest::newRow("delete at") << int(cmd::PDF_ANNOT_DELETE_AT)
                                   << QVariantMap{{"page", 0},
                                                  {"rect", QRectF(101, 99, 50, 40)},
                                                  {"type", "Square"}}
                                   << 1;
        // Only the square goes; the mark has another type and stays.
        QTest::newRow("delete type") << int(cmd::PDF_ANNOT_DELETE_TYPE)
                                     << QVariantMap{{"page", 0}, {"type", "Square"}} << 1;
        QTest::newRow("clear page") << int(cmd::PDF_ANNOT_CLEAR_PAGE) << QVariantMap{{"page", 0}} << 0;
        QTest::newRow("clear all") << int(cmd::PDF_ANNOT_CLEAR_ALL) << QVariantMap{} << 0;
    }

    // The annotations are put in through the bridge before the state exists, and show_tab sets
    // modified to false, so a raised flag can only come from the command under test.
    void changesMarkTheDocumentModified() {
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(int, left);
        RegisteredTab tab(kTab, three_);
        pelmar::Annotation box;
        box.type = "Square";
        box.rect = QRectF(100, 100, 50, 40);
        QVERIFY(tab.bridge().apply_annotation(0, box));
        pelmar::Annotation mark;
        mark.rect = QRectF(300, 300, 50, 10);
        QVERIFY(tab.bridge().apply_annotation(0, mark));
        QVERIFY(tab.bridge().apply_annotation(2, mark));
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        DocumentOpsHandler handler(nullptr, &state);
        // A change that succeeds must not also report an error through the signal.
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QVERIFY(handler.on_signal(command(pelmar::CommandId(id), payload)).ok);
        QCOMPARE(tab.bridge().get_annotations(0).size(), left);
        QVERIFY(state.state_for_tab(kTab).modified);
        QCOMPARE(errors.size(), 0);
    }

    // Pages 0, 1 and 2 hold 1, 0 and 2 annotations. Without a page the info command answers with
    // the total of 3; with page 2 it answers for that page alone. The whole maps are compared, so
    // an extra key in a reply would fail too.
    void countsAndInfo() {
        RegisteredTab tab(kTab, three_);
        pelmar::Annotation a;
        a.rect = QRectF(100, 100, 50, 40);
        QVERIFY(tab.bridge().apply_annotation(0, a));
        QVERIFY(tab.bridge().apply_annotation(2, a));
        QVERIFY(tab.bridge().apply_annotation(2, a));
        DocumentOpsHandler handler(nullptr, nullptr);
        QCOMPARE(handler.on_signal(command(cmd::PDF_ANNOT_GET_INFO, {}, kTab)).data,
                 (QVariantMap{{"total", qint64(3)}}));
        QCOMPARE(handler.on_signal(command(cmd::PDF_ANNOT_GET_INFO, {{"page", 2}}, kTab)).data,
                 (QVariantMap{{"page", 2}, {"count", qint64(2)}}));
        QCOMPARE(handler.on_signal(command(cmd::PDF_ANNOT_COUNT, {{"page", 1}}, kTab)).data,
                 (QVariantMap{{"count", qint64(0)}}));
        // A page without annotations gives a successful reply with an empty list, not an error.
        const HandlerResult empty = handler.on_signal(command(cmd::PDF_ANNOT_GET_ALL, {{"page", 1}}, kTab));
        QVERIFY(empty.ok);
        QCOMPARE(empty.data.value("annotations").toList().size(), 0);
    }

    // The rows without a path show the order of the checks: a missing path is reported first, and
    // only a complete request gets as far as "Not implemented".
    void unbuiltCommandsSayNotImplemented_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("withDocument");
        QTest::newRow("export") << int(cmd::PDF_ANNOT_EXPORT) << QVariantMap{{"out_path", "/tmp/x.json"}}
                                << "Not implemented";
        QTest::newRow("export without path") << int(cmd::PDF_ANNOT_EXPORT) << QVariantMap{} << "No out_path";
        QTest::newRow("import without path") << int(cmd::PDF_ANNOT_IMPORT) << QVariantMap{} << "No in_path";
        QTest::newRow("flatten") << int(cmd::PDF_ANNOT_FLATTEN) << QVariantMap{} << "Not implemented";
    }

    // Through the program's own table, with the markup handler registered beside the document's, each change
    // of the document's annotations is answered by the document alone: ok with what it did, no refusal
    // beside it (the viewer takes that answer as the outcome, and lists nothing again to learn it).
    void annotationChangesAreAnsweredByTheDocumentAlone() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        pelmar::CommandRouter router;
        // The contracts decide which handlers a command goes to, so the program's own table is
        // loaded instead of one made up for the test.
        router.load_contracts(pelmar::all_contracts());
        DocumentOpsHandler document(nullptr, &state);
        pelmar::MarkupHandler markup(nullptr, &state);
        router.register_handler(QStringLiteral("document_ops"), &document);
        router.register_handler(QStringLiteral("markup"), &markup);
        auto issue = [&](pelmar::CommandId id, const QVariantMap& payload) {
            return router.issue(id, kTab, QStringLiteral("API"), payload);
        };

        const HandlerResult created = issue(cmd::PDF_ANNOT_CREATE, square(0, {100, 100, 50, 40}));
        // Both are checked because a reply can be ok and still carry an error text, which here
        // would be a refusal from the other handler.
        QVERIFY2(created.ok && created.error.isEmpty(), qPrintable(created.error));
        const int id = created.data.value("id").toInt();
        const HandlerResult updated = issue(cmd::PDF_ANNOT_UPDATE, {{"page", 0}, {"id", id}, {"color", "#00ff00"}});
        QVERIFY2(updated.ok && updated.error.isEmpty(), qPrintable(updated.error));
        const HandlerResult deleted = issue(cmd::PDF_ANNOT_DELETE, {{"page", 0}, {"id", id}});
        QVERIFY2(deleted.ok && deleted.error.isEmpty(), qPrintable(deleted.error));
        QVERIFY(tab.bridge().get_annotations(0).isEmpty());
        // The page is empty after the deletion, so clearing it needs a new annotation to have
        // something to remove.
        QVERIFY(issue(cmd::PDF_ANNOT_CREATE, square(0, {200, 200, 50, 40})).ok);
        const HandlerResult cleared = issue(cmd::PDF_ANNOT_CLEAR_PAGE, {{"page", 0}});
        QVERIFY2(cleared.ok && cleared.error.isEmpty(), qPrintable(cleared.error));
        QVERIFY(tab.bridge().get_annotations(0).isEmpty());
        // A refusal is the document's too: a delete of what the page does not hold is no success.
        QVERIFY(!issue(cmd::PDF_ANNOT_DELETE, {{"page", 0}, {"id", id}}).ok);
    }

    void unbuiltCommandsSayNotImplemented() {
        QFETCH(int, id);
        QFETCH(QVariantMap, payload);
        QFETCH(QString, withDocument);
        DocumentOpsHandler handler(nullptr, nullptr);
        {
            // The inner block ends this tab's registration, so the same id can be registered again
            // below with no document open.
            RegisteredTab tab(kTab, three_);
            const HandlerResult r = handler.on_signal(command(pelmar::CommandId(id), payload, kTab));
            QVERIFY(!r.ok);
            QCOMPARE(r.error, withDocument);
        }
        // The check for a document comes before the others: even the rows without a path get "No
        // document" here.
        RegisteredTab empty(kTab);
        QCOMPARE(handler.on_signal(command(pelmar::CommandId(id), payload, kTab)).error,
                 QString("No document"));
    }
};

}  // namespace test_annotation_commands

// The class sits in a namespace, hence the qualified name. It is declared in a .cpp file, so the
// moc output has to be included after it.
QTEST_MAIN(test_annotation_commands::TestAnnotationCommands)
#include "test_annotation_commands.moc"
