// Every kind of edit, made through the real handlers on a tab's document, then saved: the saved file is read
// back with qpdf (annotation, its keys, page boxes) and drawn by poppler, and poppler's drawing is compared
// with the editor's own drawing of the same saved page (the page image with the viewer's annotation layer).
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>

#include "handlers/comment_handler.h"
#include "handlers/document_ops_handler.h"
#include "handlers/draw_handler.h"
#include "handlers/markup_handler.h"
#include "handlers/page_command_ids.h"
#include "handlers/text_handler.h"
#include "handlers/tool_command_ids.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/handlers/saved_page_render.h"
#include "tests/support/fixture_pdf.h"

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_saved_edits {

namespace {

constexpr int kTab = 36;
constexpr double kPageHeight = 792;
constexpr int kPlaceTolerance = 4;  // pixels at 72 dpi

enum class Edit { Pen, Highlighter, Rectangle, Circle, Line, Arrow, Sticky, TextBox };

Signal gesture(CommandId id, const QString& action, const QPointF& point = {}) {
    return command(id, {{"action", action}, {"page", 0}, {"point", point}, {"tab_id", kTab}});
}

void drag(DrawHandler& h, CommandId id, const QList<QPointF>& points) {
    h.on_signal(gesture(id, "begin", points.first()));
    for (qsizetype i = 1; i < points.size(); ++i) h.on_signal(gesture(id, "extend", points.at(i)));
    QVERIFY(h.on_signal(gesture(id, "end")).ok);
}

// The single annotation of page 0 of a saved file, with its normal appearance stream's dictionary.
struct SavedAnnotation {
    QJsonObject dict;
    QJsonObject appearance;
};

SavedAnnotation only_annotation(const QpdfJson& json) {
    const QList<QJsonObject> annots = json.annotations(0);
    if (annots.size() != 1) return {};
    SavedAnnotation out{annots.first(), {}};
    const QJsonValue normal = out.dict.value("/AP").toObject().value("/N");
    if (normal.isString()) out.appearance = json.object(normal.toString());
    return out;
}

QList<QList<double>> ink_list(const QJsonObject& dict) {
    QList<QList<double>> out;
    for (const QJsonValue& stroke : dict.value("/InkList").toArray()) out << QpdfJson::numbers(stroke);
    return out;
}

bool near_edges(const QRect& a, const QRect& b, int tolerance) {
    return std::abs(a.left() - b.left()) <= tolerance && std::abs(a.right() - b.right()) <= tolerance &&
           std::abs(a.top() - b.top()) <= tolerance && std::abs(a.bottom() - b.bottom()) <= tolerance;
}

QString describe(const QRect& r) {
    return QString("[%1,%2 %3x%4]").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class TestSavedEdits : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString page_;  // one Letter page with two lines of real text

    QString saved(RegisteredTab& tab, const QString& name) {
        const QString path = dir_.filePath(name);
        return tab.bridge().save(path) ? path : QString();
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        page_ = dir_.filePath("letter.pdf");
        test::PageSpec spec;
        spec.text = {{"Judge quickly, then jump: the gray fox's query was dropped.", 72, 700, 12},
                     {"Typography (yes, quite) gets every descender right: g, j, p, q, y.", 72, 680, 12}};
        QVERIFY(test::make_pdf(page_, {spec}));
    }

    void editsLandInTheSavedFileAsShown_data() {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("subtype");
        QTest::addColumn<QRectF>("place");  // page space: where the edit must show, in both drawings
        QTest::newRow("pen stroke") << int(Edit::Pen) << "/Ink" << QRectF(100, 490, 200, 60);
        QTest::newRow("highlighter stroke") << int(Edit::Highlighter) << "/Ink" << QRectF(70, 690, 460, 24);
        QTest::newRow("rectangle") << int(Edit::Rectangle) << "/Square" << QRectF(100, 300, 150, 100);
        QTest::newRow("circle") << int(Edit::Circle) << "/Circle" << QRectF(370, 300, 60, 60);
        QTest::newRow("line") << int(Edit::Line) << "/Ink" << QRectF(100, 150, 200, 100);
        QTest::newRow("arrow") << int(Edit::Arrow) << "/Ink" << QRectF(100, 150, 200, 100);
        QTest::newRow("sticky note") << int(Edit::Sticky) << "/Text" << QRectF(400, 450, 24, 24);
        QTest::newRow("text box") << int(Edit::TextBox) << "/FreeText" << QRectF(100, 560, 260, 50);
    }

    void editsLandInTheSavedFileAsShown() {
        QFETCH(int, edit);
        QFETCH(QString, subtype);
        QFETCH(QRectF, place);
        RegisteredTab tab(kTab, page_);
        QVERIFY(tab.opened());
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        DrawHandler draw(nullptr, &state);
        CommentHandler comments(nullptr, &state);
        TextHandler text(nullptr, &state);
        draw.set_shape_width(3);

        switch (Edit(edit)) {
            case Edit::Pen:
                drag(draw, cmd::DRAW_PEN, {{100, 500}, {200, 540}, {300, 500}});
                break;
            case Edit::Highlighter:
                drag(draw, cmd::DRAW_HIGHLIGHTER, {{76, 703}, {300, 703}, {524, 703}});
                break;
            case Edit::Rectangle:
                drag(draw, cmd::SHAPE_RECTANGLE, {{100, 300}, {250, 400}});
                break;
            case Edit::Circle:
                drag(draw, cmd::SHAPE_CIRCLE, {{350, 300}, {450, 360}});
                break;
            case Edit::Line:
                drag(draw, cmd::SHAPE_LINE, {{100, 150}, {300, 250}});
                break;
            case Edit::Arrow:
                drag(draw, cmd::SHAPE_ARROW, {{100, 150}, {300, 250}});
                break;
            case Edit::Sticky:
                QVERIFY(comments.on_signal(command(cmd::COMMENT_ADD_STICKY, {{"page", 0},
                                                                              {"rect", QRectF(400, 450, 30, 30)},
                                                                              {"tab_id", kTab}}))
                            .ok);
                break;
            case Edit::TextBox: {
                const QRectF box(100, 560, 260, 50);
                const HandlerResult added = comments.on_signal(
                    command(cmd::COMMENT_ADD_TEXTBOX, {{"page", 0}, {"rect", box}, {"tab_id", kTab}}));
                QVERIFY(added.ok);
                const int id = added.data.value("id").toInt();
                QVERIFY(comments
                            .on_signal(command(cmd::COMMENT_EDIT,
                                               {{"id", id}, {"text", "Jumpy gray text, quickly typed."},
                                                {"tab_id", kTab}}))
                            .ok);
                // The text properties dialog's choices, as the viewer sends them for the box it shows (named by
                // the document's id, which the viewer took when the box was written: the page's newest).
                const int box_id = tab.bridge().get_annotations(0).last().id;
                const HandlerResult styled = text.on_signal(command(
                    cmd::ANNOTATION_TEXT_PROPERTIES, {{"id", id}, {"page", 0}, {"document_id", box_id},
                                                      {"font_family", "Courier"}, {"font_size", 14},
                                                      {"text_color", "#ff0000"}, {"tab_id", kTab}}));
                QVERIFY2(styled.ok, qPrintable(styled.error));
                break;
            }
        }
        QVERIFY(state.state_for_tab(kTab).modified);
        const QString path = saved(tab, QString("edit-%1.pdf").arg(edit));
        QVERIFY(!path.isEmpty());

        // (a) The saved file as qpdf reads it.
        const QpdfJson json(path);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const SavedAnnotation annot = only_annotation(json);
        QCOMPARE(annot.dict.value("/Subtype").toString(), subtype);
        QCOMPARE(annot.dict.value("/F").toInt(), 4);
        const QList<double> rect = QpdfJson::numbers(annot.dict.value("/Rect"));
        QCOMPARE(rect.size(), 4);
        if (subtype == "/FreeText") {
            // Drawn by every viewer from its default appearance; no background colour (an opaque box).
            QVERIFY(!annot.dict.contains("/C"));
            QCOMPARE(annot.dict.value("/DA").toString(), QString("u:/Cour 14 Tf 1 0 0 rg"));
            QCOMPARE(annot.dict.value("/Contents").toString(), QString("u:Jumpy gray text, quickly typed."));
        } else {
            QVERIFY2(!annot.appearance.isEmpty(), "no appearance stream");
            QCOMPARE(QpdfJson::numbers(annot.appearance.value("/BBox")), rect);
        }
        switch (Edit(edit)) {
            case Edit::Pen:
                QCOMPARE(QpdfJson::numbers(annot.dict.value("/Border")), (QList<double>{0, 0, 3}));
                QCOMPARE(ink_list(annot.dict).size(), 1);
                break;
            case Edit::Highlighter: {
                QCOMPARE(QpdfJson::numbers(annot.dict.value("/Border")), (QList<double>{0, 0, 12}));
                const double ca = annot.dict.value("/CA").toDouble();
                QVERIFY2(ca > 0.2 && ca < 0.6, qPrintable(QString::number(ca)));
                // The stroke is drawn through a translucent graphics state.
                QVERIFY(annot.appearance.value("/Resources").toObject().contains("/ExtGState"));
                break;
            }
            case Edit::Circle:
                QVERIFY2(std::abs((rect[2] - rect[0]) - (rect[3] - rect[1])) < 0.5, "not a circle");
                break;
            case Edit::Line:
            case Edit::Arrow: {
                const QList<QList<double>> strokes = ink_list(annot.dict);
                QCOMPARE(strokes.size(), Edit(edit) == Edit::Arrow ? 3 : 1);
                QCOMPARE(strokes.first(), (QList<double>{100, 150, 300, 250}));
                QCOMPARE(QpdfJson::numbers(annot.dict.value("/Border")), (QList<double>{0, 0, 3}));
                break;
            }
            default:
                break;
        }

        // (b) The edit shows in poppler's drawing and in ours, at the same place.
        const QImage poppler_plain = test::poppler_page(page_, 0), poppler_edited = test::poppler_page(path, 0);
        const QImage ours_plain = test::editor_page(page_, 0), ours_edited = test::editor_page(path, 0);
        QVERIFY(!poppler_plain.isNull() && !poppler_edited.isNull() && !ours_plain.isNull() &&
                !ours_edited.isNull());
        const QRect theirs = test::changed_area(poppler_plain, poppler_edited);
        const QRect ours = test::changed_area(ours_plain, ours_edited);
        const QRect expected = test::to_pixels(place, kPageHeight);
        QVERIFY2(!theirs.isEmpty(), "poppler draws nothing");
        QVERIFY2(!ours.isEmpty(), "the editor draws nothing");
        QVERIFY2(expected.adjusted(-8, -8, 8, 8).contains(theirs),
                 qPrintable(describe(theirs) + " outside " + describe(expected)));
        QVERIFY2(near_edges(theirs, ours, kPlaceTolerance),
                 qPrintable("poppler " + describe(theirs) + " vs ours " + describe(ours)));
        if (Edit(edit) == Edit::Highlighter) {
            // Past the end of the text the stroke lies on white paper: light and yellow, not a dark block.
            const QColor under = poppler_edited.pixelColor(515, int(kPageHeight - 703));
            QVERIFY2(under.red() > 230 && under.green() > 220 && under.blue() > 120 && under.blue() < 230,
                     qPrintable(under.name()));
        }
        if (Edit(edit) == Edit::TextBox) {
            // Poppler writes the red Courier text inside the box.
            int red = 0;
            for (int y = theirs.top(); y <= theirs.bottom(); ++y)
                for (int x = theirs.left(); x <= theirs.right(); ++x) {
                    const QColor c = poppler_edited.pixelColor(x, y);
                    red += c.red() > 180 && c.green() < 100 && c.blue() < 100;
                }
            QVERIFY2(red > 20, qPrintable(QString::number(red)));
        }
    }

    // Crop boxes measured on the page as shown (y up from its lower-left corner, as the crop dialog sends
    // them) become the CropBox of the unturned page; the MediaBox stays.
    void cropWritesTheBoxTheDialogShows_data() {
        QTest::addColumn<QByteArray>("media");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QRectF>("shown");     // the dialog's box
        QTest::addColumn<QRectF>("content");   // the black block, page space
        QTest::addColumn<QList<double>>("crop");
        // A4 with margins left 60, right 100, top 150, bottom 40 around a black block.
        QTest::newRow("asymmetric margins") << QByteArray("[0 0 595 842]") << 0 << QRectF(60, 40, 435, 652)
                                            << QRectF(60, 40, 435, 652) << QList<double>{60, 40, 495, 692};
        // The same page turned a quarter: the dialog sees left 40, top 60, right 150, bottom 100.
        QTest::newRow("rotated page") << QByteArray("[0 0 595 842]") << 90 << QRectF(40, 100, 652, 435)
                                      << QRectF(60, 40, 435, 652) << QList<double>{60, 40, 495, 692};
        QTest::newRow("upside down") << QByteArray("[0 0 595 842]") << 180 << QRectF(100, 150, 435, 652)
                                     << QRectF(60, 40, 435, 652) << QList<double>{60, 40, 495, 692};
        // A MediaBox away from the origin: the dialog measures from the page's own corner.
        QTest::newRow("offset MediaBox") << QByteArray("[100 200 695 1042]") << 0 << QRectF(60, 40, 435, 652)
                                         << QRectF(160, 240, 435, 652) << QList<double>{160, 240, 595, 892};
    }

    void cropWritesTheBoxTheDialogShows() {
        QFETCH(QByteArray, media);
        QFETCH(int, rotate);
        QFETCH(QRectF, shown);
        QFETCH(QRectF, content);
        QFETCH(QList<double>, crop);
        // Written as raw PDF text, not by our code.
        test::RawPage page;
        page.media_box = media;
        page.content = QString("0 0 0 rg %1 %2 %3 %4 re f")
                           .arg(content.x())
                           .arg(content.y())
                           .arg(content.width())
                           .arg(content.height())
                           .toLatin1();
        if (rotate) page.extra = "/Rotate " + QByteArray::number(rotate);
        const QString source = dir_.filePath(QString("crop-%1-%2.pdf").arg(rotate).arg(QString(media.left(8))));
        QVERIFY(test::write_file(source, test::raw_pdf({page})));

        RegisteredTab tab(kTab, source);
        QVERIFY(tab.opened());
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        DocumentOpsHandler ops(nullptr, &state);
        const HandlerResult r = ops.on_signal(
            command(cmd::DOC_CROP_PAGES, {{"rect", shown}, {"pages", QVariantList{0}}, {"tab_id", kTab}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        const QString path = saved(tab, QString("cropped-%1.pdf").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(!path.isEmpty());

        const QpdfJson json(path);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<double> written = QpdfJson::numbers(json.page(0).value("/CropBox"));
        QCOMPARE(written.size(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::abs(written[i] - crop[i]) < 0.5,
                     qPrintable(QString("CropBox %1 %2 %3 %4").arg(written[0]).arg(written[1]).arg(written[2]).arg(written[3])));
        QList<double> media_numbers;
        for (const QByteArray& n : media.mid(1, media.size() - 2).split(' ')) media_numbers << n.toDouble();
        QCOMPARE(QpdfJson::numbers(json.page(0).value("/MediaBox")), media_numbers);

        // Both drawings show the block and nothing else: the crop cut away exactly the blank margins.
        const QImage theirs = test::poppler_page(path, 0), ours = test::editor_page(path, 0);
        QVERIFY(!theirs.isNull() && !ours.isNull());
        QVERIFY2(std::abs(theirs.width() - ours.width()) <= 1 && std::abs(theirs.height() - ours.height()) <= 1,
                 qPrintable(QString("%1x%2 vs %3x%4").arg(theirs.width()).arg(theirs.height()).arg(ours.width()).arg(ours.height())));
        const bool turned = rotate == 90 || rotate == 270;
        QCOMPARE(std::abs(ours.width() - (turned ? content.height() : content.width())) <= 1, true);
        for (const QImage& image : {theirs, ours}) {
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 64;
            QVERIFY2(dark >= 0.97 * image.width() * image.height(),
                     qPrintable(QString("%1 of %2 dark").arg(dark).arg(image.width() * image.height())));
        }
    }

    // A file made elsewhere (raw PDF text) with its own notes: after opening it, its notes are edited, replied
    // to, resolved and deleted through the comment handler, naming them as the viewer and the list know them
    // (their own id, page and the document's id for them); each change is in the saved file.
    void notesOfAFileMadeElsewhereAreEdited() {
        test::RawPage page;
        page.content = test::text_content("Quarterly figures, as agreed: page one.", 72, 700);
        page.extra = "/Annots [5 0 R 6 0 R]";
        const QByteArray first =
            "<< /Type /Annot /Subtype /Text /Rect [400 650 424 674] /Contents (Check the jumpy figures, please.) "
            "/T (Reviewer) /C [1 0.8 0] >>";
        const QByteArray second =
            "<< /Type /Annot /Subtype /Text /Rect [100 500 124 524] /Contents (Typo: 'quarterly' is lower-case.) "
            "/T (Editor) /C [1 0.8 0] >>";
        const QString source = dir_.filePath("elsewhere.pdf");
        QVERIFY(test::write_file(source, test::raw_pdf({page}, {}, {first, second})));

        RegisteredTab tab(kTab, source);
        QVERIFY(tab.opened());
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        CommentHandler comments(nullptr, &state);
        // The document's ids of the two notes, as the viewer takes them when it reads the page.
        const QList<Annotation> read = tab.bridge().get_annotations(0);
        QCOMPARE(read.size(), 2);
        const int first_note = read.at(0).id, second_note = read.at(1).id;

        // Named by an id alone, a note the handler has never seen is refused, and nothing is marked changed.
        QSignalSpy changed(&comments, &CommentHandler::comment_text_changed);
        const HandlerResult blind =
            comments.on_signal(command(cmd::COMMENT_EDIT, {{"id", 901}, {"text", "lost"}, {"tab_id", kTab}}));
        QVERIFY(!blind.ok);
        QCOMPARE(changed.size(), 0);
        QVERIFY(!state.state_for_tab(kTab).modified);

        const QVariantMap where{{"page", 0}, {"document_id", first_note}, {"tab_id", kTab}};
        QVariantMap edit = where;
        edit.insert("id", 901);
        edit.insert("text", "Figures checked; the jumpy ones were typos.");
        QVERIFY(comments.on_signal(command(cmd::COMMENT_EDIT, edit)).ok);
        QCOMPARE(changed.size(), 1);
        QVariantMap reply = where;
        reply.insert("id", 901);
        reply.insert("text", "Agreed, thank you.");
        QVERIFY(comments.on_signal(command(cmd::COMMENT_REPLY, reply)).ok);
        QVariantMap resolve = where;
        resolve.insert("id", 901);
        QVERIFY(comments.on_signal(command(cmd::COMMENT_RESOLVE, resolve)).ok);
        QVERIFY(comments
                    .on_signal(command(cmd::COMMENT_DELETE,
                                       {{"id", 902}, {"page", 0}, {"document_id", second_note}, {"tab_id", kTab}}))
                    .ok);
        QVERIFY(state.state_for_tab(kTab).modified);

        const QString path = saved(tab, "elsewhere-edited.pdf");
        const QpdfJson json(path);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<QJsonObject> annots = json.annotations(0);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots[0].value("/Contents").toString(),
                 QString("u:Figures checked; the jumpy ones were typos.\n\nPelmar: Agreed, thank you."));
        QCOMPARE(annots[0].value("/T").toString(), QString("u:Reviewer"));
        QCOMPARE(annots[0].value("/State").toString(), QString("u:Completed"));
        QCOMPARE(annots[0].value("/StateModel").toString(), QString("u:Review"));
        QCOMPARE(QpdfJson::numbers(annots[0].value("/Rect")), (QList<double>{400, 650, 424, 674}));
    }

    // A stroke the document refuses is not shown, not in the history and marks nothing modified.
    void refusedStrokeLeavesNoTrace() {
        struct Refusing : PdfiumBridge {
            std::optional<int> add_annotation(int, const Annotation&) override { return std::nullopt; }
        };
        RegisteredTab tab(kTab, page_, std::make_unique<Refusing>());
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        DrawHandler draw(nullptr, &state);
        QSignalSpy committed(&draw, &DrawHandler::stroke_committed);
        QSignalSpy cancelled(&draw, &DrawHandler::stroke_cancelled);
        QSignalSpy errors(&draw, &DrawHandler::draw_error);
        draw.on_signal(gesture(cmd::DRAW_PEN, "begin", {100, 100}));
        draw.on_signal(gesture(cmd::DRAW_PEN, "extend", {200, 200}));
        QVERIFY(!draw.on_signal(gesture(cmd::DRAW_PEN, "end")).ok);
        QCOMPARE(committed.size(), 0);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(errors.size(), 1);
        QVERIFY(draw.strokes_of_tab(kTab).isEmpty());
        QVERIFY(!state.state_for_tab(kTab).modified);
        QVERIFY(draw.on_signal(command(cmd::DRAW_UNDO, {{"tab_id", kTab}})).data.value("empty").toBool());
        // A shape the document refuses is not shown either.
        QSignalSpy shapes(&draw, &DrawHandler::shape_committed);
        draw.on_signal(gesture(cmd::SHAPE_LINE, "begin", {100, 100}));
        draw.on_signal(gesture(cmd::SHAPE_LINE, "extend", {200, 200}));
        QVERIFY(!draw.on_signal(gesture(cmd::SHAPE_LINE, "end")).ok);
        QCOMPARE(shapes.size(), 0);
        QVERIFY(!state.state_for_tab(kTab).modified);
    }

    // The eraser removes the strokes its path crosses, and only those, from the saved file.
    void eraserRemovesTheStrokesItCrosses() {
        RegisteredTab tab(kTab, page_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        DrawHandler draw(nullptr, &state);
        drag(draw, cmd::DRAW_PEN, {{100, 400}, {300, 400}});  // crossed
        drag(draw, cmd::DRAW_PEN, {{100, 200}, {300, 200}});  // left alone
        QVERIFY(draw.on_signal(command(cmd::DRAW_ERASER, {{"tab_id", kTab}})).ok);  // the menu picks the tool
        drag(draw, cmd::DRAW_ERASER, {{200, 450}, {200, 350}});
        QCOMPARE(draw.strokes_of_tab(kTab).size(), 1);
        const QpdfJson json(saved(tab, "erased.pdf"));
        QCOMPARE(json.annotations(0).size(), 1);
        QCOMPARE(ink_list(json.annotations(0).first()).first(), (QList<double>{100, 200, 300, 200}));
    }

    // A comment clear removes the page's notes (the editor's and the file's) from the document and tells the
    // viewer and the list which ones went.
    void commentClearLeavesTheDocumentAsShown() {
        test::RawPage page;
        page.extra = "/Annots [5 0 R]";
        const QString source = dir_.filePath("clear.pdf");
        QVERIFY(test::write_file(source, test::raw_pdf({page}, {},
                                                       {"<< /Type /Annot /Subtype /Text /Rect [50 50 74 74] "
                                                        "/Contents (From the file.) >>"})));
        RegisteredTab tab(kTab, source);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        CommentHandler comments(nullptr, &state);
        const HandlerResult added = comments.on_signal(
            command(cmd::COMMENT_ADD_STICKY, {{"page", 0}, {"rect", QRectF(300, 300, 24, 24)}, {"tab_id", kTab}}));
        QVERIFY(added.ok);
        QSignalSpy removed(&comments, &CommentHandler::comment_removed);
        QSignalSpy cleared(&comments, &CommentHandler::comment_cleared);
        const HandlerResult r = comments.on_signal(command(cmd::COMMENT_CLEAR, {{"page", 0}, {"tab_id", kTab}}));
        QVERIFY(r.ok);
        QCOMPARE(r.data.value("count").toInt(), 2);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed[0][0].toInt(), added.data.value("id").toInt());
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(QpdfJson(saved(tab, "cleared.pdf")).annotations(0).size(), 0);
    }

    // MARKUP_CLEAR finds the markups a tab wrote by the tab: after the tab's file is saved under another
    // name (the document stays open in the tab, which now names the new file), its markups are still
    // cleared.
    void markupClearFindsItsMarkupsByTab() {
        RegisteredTab tab(kTab, page_);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        MarkupHandler markup(nullptr, &state);
        QVERIFY(markup
                    .on_signal(command(cmd::MARKUP_HIGHLIGHT, {{"page", 0},
                                                                {"rects", QVariantList{QRectF(72, 697, 200, 14)}},
                                                                {"tab_id", kTab}}))
                    .ok);
        const QString renamed = saved(tab, "renamed.pdf");
        QVERIFY(!renamed.isEmpty());
        pelmar::ui_state::UIStatePatch save_as;
        save_as.file_path = renamed;
        save_as.file_name = QFileInfo(renamed).fileName();
        state.update_for_tab(kTab, save_as);
        const HandlerResult r = markup.on_signal(command(cmd::MARKUP_CLEAR, {{"page", 0}, {"tab_id", kTab}}));
        QVERIFY(r.ok);
        QCOMPARE(r.data.value("removed").toInt(), 1);
        QCOMPARE(QpdfJson(saved(tab, "unmarked.pdf")).annotations(0).size(), 0);
    }
};

}  // namespace test_saved_edits

QTEST_MAIN(test_saved_edits::TestSavedEdits)
#include "test_saved_edits.moc"
