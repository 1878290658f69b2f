// Copies of pages hold what the user sees, and shapes move and lie where the user put them. A deleted
// annotation stays out of extracted pages, a print to a file and a duplicated page (no hidden copy of it, no
// mark of ours); with a drawing tool the border of an unfilled shape moves it, its handles resize it; a line
// drawn in this session is drawn and picked along its own two ends. Each row drives the real window through
// the X server and reads the result from outside: files with qpdf, the window's pixels.
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QToolBar>

#include <cmath>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/page_writers.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::extract_current_page;
using pelmar::scenario::print_to;
using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

const QByteArray kLine = "Dear reader, this letter brings the figures for July and August.";

// A square with a 2-point blue border, no fill, and a pop-up of its own (objects 5 and 7); a note that
// stays (object 6).
const QByteArray kSquare =
    "<< /Type /Annot /Subtype /Square /Rect [150 400 350 550] /C [0 0 1] /Border [0 0 2] /F 4 "
    "/NM (square-1) /T (Reviewer) /Contents (Check the sum) /Popup 7 0 R >>";
const QByteArray kNote =
    "<< /Type /Annot /Subtype /Text /Rect [420 600 444 624] /Name /Comment /C [1 0.8 0] /F 4 /NM (note-1) "
    "/T (Reviewer) /Contents (Call me about this) >>";
const QByteArray kSquarePopup =
    "<< /Type /Annot /Subtype /Popup /Rect [360 450 560 550] /Parent 5 0 R /F 28 /NM (square-1-popup) >>";

// One Letter page with a line of text and the annotations `annotations` (objects 5 onwards), all listed by
// the page.
QString letter_with(const Scenario& s, const QString& name, const QList<QByteArray>& annotations) {
    test::RawPage page;
    page.content = test::text_content(kLine, 72, 700);
    if (!annotations.isEmpty()) {
        QByteArray annots = "/Annots [";
        for (int i = 0; i < annotations.size(); ++i) annots += " " + QByteArray::number(5 + i) + " 0 R";
        page.extra = annots + " ]";
    }
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, {}, annotations)) ? pdf : QString();
}

void settle(int ms = 500) {
    scenario::XInput::settle(ms);
}

bool key(Scenario& s, const QKeySequence& keys) {
    const bool sent = s.input().key(keys);
    settle();
    return sent;
}

// A click that a later click cannot join into a double click.
void click(Scenario& s, QPointF pdf) {
    s.input().click(s.on_page(pdf));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
}

// Turns on the tool named `text` with a visible toolbar's button and waits until it shows as on.
bool use_tool(Scenario& s, const QString& text) {
    QList<QToolBar*> bars{s.window().comment_toolbar()};
    for (QToolBar* bar : s.window().findChildren<QToolBar*>())
        if (bar->isVisible()) bars << bar;
    for (QToolBar* bar : bars) {
        for (QAction* a : bar ? bar->actions() : QList<QAction*>{}) {
            if (!a->isCheckable() || a->text().remove('&') != text) continue;
            if (!s.click_toolbar(a) || !Scenario::wait([a] { return a->isChecked(); })) return false;
            settle();
            return true;
        }
    }
    return false;
}

// Every dictionary of `pdf` as qpdf reads it (stream dictionaries included), by "N G R".
QMap<QString, QJsonObject> all_dictionaries(const QString& pdf) {
    QMap<QString, QJsonObject> out;
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--"), pdf});
    if (!qpdf.waitForFinished(30000) || (qpdf.exitCode() != 0 && qpdf.exitCode() != 3)) return out;
    const QJsonObject objects = QJsonDocument::fromJson(qpdf.readAllStandardOutput())
                                    .object()
                                    .value(QStringLiteral("qpdf"))
                                    .toArray()
                                    .at(1)
                                    .toObject();
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        const QJsonObject dict =
            entry.contains(QStringLiteral("stream"))
                ? entry.value(QStringLiteral("stream")).toObject().value("dict").toObject()
                : entry.value(QStringLiteral("value")).toObject();
        if (!dict.isEmpty()) out.insert(it.key().mid(4), dict);
    }
    return out;
}

// What of the deleted square (or its pop-up, or a mark of ours) `pdf` still holds anywhere, listed or not;
// empty when nothing.
QStringList traces_of_the_square(const QString& pdf) {
    QStringList found;
    const QMap<QString, QJsonObject> dicts = all_dictionaries(pdf);
    if (dicts.isEmpty()) return {QStringLiteral("qpdf could not read ") + pdf};
    for (auto it = dicts.begin(); it != dicts.end(); ++it) {
        for (const QString& k : it.value().keys())
            if (k.startsWith(QLatin1String("/Pelmar"))) found << it.key() + QStringLiteral(" holds ") + k;
        const QString name = it.value().value(QStringLiteral("/NM")).toString();
        if (name.contains(QLatin1String("square-1"))) found << it.key() + QStringLiteral(" is ") + name;
    }
    return found;
}

// The /NM of every annotation page `page` (0-based) of `pdf` lists.
QStringList listed_names(const QString& pdf, int page) {
    QStringList names;
    const test::QpdfJson json(pdf);
    for (const QJsonObject& a : json.annotations(page)) names << a.value(QStringLiteral("/NM")).toString();
    return names;
}

// Picks the square by its border with the Select tool and deletes it; waits until its border has left the
// screen.
void delete_the_square(Scenario& s) {
    QVERIFY(use_tool(s, QStringLiteral("Select Tool")));
    const QRect border = QRect(s.on_page(QPointF(146, 530)), s.on_page(QPointF(154, 420))).normalized();
    QVERIFY(scenario::pixels_near(scenario::screen_shot(), border, qRgb(0, 0, 255), 80) > 40);
    click(s, QPointF(151, 475));
    QVERIFY(key(s, QKeySequence(Qt::Key_Delete)));
    QVERIFY2(Scenario::wait([&] {
                 return scenario::pixels_near(scenario::screen_shot(), border, qRgb(0, 0, 255), 80) < 10;
             }),
             "the square is still drawn");
}

// The screen rectangle of the PDF rectangle `box` on the current page.
QRect on_screen(const Scenario& s, const QRectF& box) {
    return QRect(s.on_page(QPointF(box.left(), box.bottom())), s.on_page(QPointF(box.right(), box.top())))
        .normalized();
}

// Pixels clearly darker than the paper inside the PDF rectangle `box`, on screen now.
int inked_on_screen(const Scenario& s, const QRectF& box) {
    const QImage shot = scenario::screen_shot();
    const QRect area = on_screen(s, box);
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.rect().contains(x, y) && qGray(shot.pixel(x, y)) < 200) ++n;
    return n;
}

QString rect_text(const QList<double>& r) {
    QStringList n;
    for (double v : r) n << QString::number(v, 'f', 1);
    return n.join(' ');
}

// The row bodies.

// Extract Pages writes the page as the user sees it: the deleted square and its pop-up are not in the file,
// not even hidden, and no mark of ours is; the note is.
void extract_leaves_a_deleted_annotation_out(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("extract.pdf"), {kSquare, kNote, kSquarePopup});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    delete_the_square(s);
    const QString out = extract_current_page(s);
    QVERIFY2(!out.isEmpty(), "no page was extracted");
    const QStringList traces = traces_of_the_square(out);
    QVERIFY2(traces.isEmpty(), qPrintable(traces.join(QStringLiteral("; "))));
    QCOMPARE(listed_names(out, 0), QStringList{QStringLiteral("u:note-1")});
}

// Print to a PDF file writes the pages as the user sees them: no trace of the deleted square. (Its copy of
// the pages goes through the save's clean-up already; this row keeps it so.)
void print_to_file_leaves_a_deleted_annotation_out(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("print.pdf"), {kSquare, kNote, kSquarePopup});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    delete_the_square(s);
    const QString out = s.path(QStringLiteral("printed.pdf"));
    QVERIFY(print_to(s, out));
    const QStringList traces = traces_of_the_square(out);
    QVERIFY2(traces.isEmpty(), qPrintable(traces.join(QStringLiteral("; "))));
    QCOMPARE(listed_names(out, 0), QStringList{QStringLiteral("u:note-1")});
}

// A page duplicated after a deletion is a copy of what the user sees: its extract holds no trace of the
// square; an Undo then gives the square back on its own page only, and the saved file holds it once, there.
void duplicate_leaves_a_deleted_annotation_out(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("duplicate.pdf"), {kSquare, kNote, kSquarePopup});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    delete_the_square(s);
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->duplicate_action));
    QTRY_COMPARE(s.viewer()->page_count(), 2);
    settle();
    QVERIFY(key(s, QKeySequence(Qt::Key_PageDown)));
    settle(800);
    const QString copy = extract_current_page(s);
    QVERIFY2(!copy.isEmpty(), "the copy was not extracted");
    const QStringList traces = traces_of_the_square(copy);
    QVERIFY2(traces.isEmpty(), qPrintable(QStringLiteral("the copy: ") + traces.join(QStringLiteral("; "))));
    QCOMPARE(listed_names(copy, 0), QStringList{QStringLiteral("u:note-1")});

    QVERIFY(key(s, QKeySequence(Qt::Key_PageUp)));
    QVERIFY(use_tool(s, QStringLiteral("Select Tool")));
    QVERIFY(key(s, QKeySequence(QStringLiteral("Ctrl+Z"))));
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(listed_names(pdf, 0), (QStringList{QStringLiteral("u:square-1"), QStringLiteral("u:note-1"),
                                                QStringLiteral("u:square-1-popup")}));
    QCOMPARE(listed_names(pdf, 1), QStringList{QStringLiteral("u:note-1")});
    QStringList squares;
    const QMap<QString, QJsonObject> dicts = all_dictionaries(pdf);
    for (auto it = dicts.begin(); it != dicts.end(); ++it) {
        if (it.value().value(QStringLiteral("/NM")).toString().contains(QLatin1String("square-1")))
            squares << it.key();
        for (const QString& k : it.value().keys())
            QVERIFY2(!k.startsWith(QLatin1String("/Pelmar")), qPrintable(it.key() + " holds " + k));
    }
    QVERIFY2(squares.size() == 2,
             qPrintable(QStringLiteral("square and pop-up objects: ") + squares.join(", ")));
}

// With the Rectangle tool, the unfilled square's border, away from its handles, picks it and moves it: the
// saved square has its size and the new place. Its top edge's middle still resizes it.
void rectangle_tool_moves_a_shape_by_its_border(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("move.pdf"), {kSquare, kNote, kSquarePopup});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    settle();
    // The top border, 50 points from its left corner and from its middle.
    click(s, QPointF(200, 550));
    settle();
    s.input().drag(s.on_page(QPointF(200, 550)), s.on_page(QPointF(260, 510)), 12);
    settle(800);
    QVERIFY(s.save_with_keys(pdf));
    const test::QpdfJson moved(pdf);
    QList<double> rect;
    for (const QJsonObject& a : moved.annotations(0))
        if (a.value(QStringLiteral("/Subtype")).toString() == QLatin1String("/Square"))
            rect = test::QpdfJson::numbers(a.value(QStringLiteral("/Rect")));
    QCOMPARE(rect.size(), 4);
    const QList<double> expected{210, 360, 410, 510};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(std::abs(rect[i] - expected[i]) < 4,
                 qPrintable(QStringLiteral("saved %1, moved by the border %2")
                                .arg(rect_text(rect), rect_text(expected))));
    // The top edge's middle is a handle: a drag there makes the square taller, its bottom where it was.
    s.input().drag(s.on_page(QPointF(310, 510)), s.on_page(QPointF(310, 540)), 12);
    settle(800);
    QVERIFY(s.save_with_keys(pdf));
    const test::QpdfJson resized(pdf);
    for (const QJsonObject& a : resized.annotations(0))
        if (a.value(QStringLiteral("/Subtype")).toString() == QLatin1String("/Square"))
            rect = test::QpdfJson::numbers(a.value(QStringLiteral("/Rect")));
    const QList<double> taller{210, 360, 410, 540};
    for (int i = 0; i < 4; ++i)
        QVERIFY2(std::abs(rect[i] - taller[i]) < 4,
                 qPrintable(QStringLiteral("saved %1, resized by the handle %2")
                                .arg(rect_text(rect), rect_text(taller))));
}

// A line drawn now is drawn along its two ends, not across its box: ink on screen near a point a quarter
// of the way along it, none on the box's other diagonal. Let go of, then clicked on there with the Select
// tool, it is picked, and a Delete removes it from the saved file.
void line_lies_along_its_ends(Scenario& s, QPointF from, QPointF to) {
    const QString pdf = letter_with(s, QStringLiteral("line.pdf"), {});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Line")}));
    settle();
    s.input().drag(s.on_page(from), s.on_page(to), 16);
    settle(800);
    // A quarter of the way along the line, and the mirror point on the box's other diagonal.
    const QPointF on_line = from + (to - from) / 4;
    const QPointF other(to.x() - (on_line.x() - from.x()), on_line.y());
    const auto around = [](QPointF p) { return QRectF(p.x() - 5, p.y() - 5, 10, 10); };
    QVERIFY(use_tool(s, QStringLiteral("Select Tool")));
    settle(800);
    int along = 0, across = 0;
    const bool drawn = Scenario::wait(
        [&] {
            along = inked_on_screen(s, around(on_line));
            across = inked_on_screen(s, around(other));
            return along > 5 && across == 0;
        },
        5000);
    QVERIFY2(drawn,
             qPrintable(QStringLiteral("ink along the line %1, across its box %2").arg(along).arg(across)));
    // Let go of the line just drawn (a click on paper far from it), then pick it by its stroke.
    click(s, QPointF(500, 150));
    click(s, on_line);
    QVERIFY(key(s, QKeySequence(Qt::Key_Delete)));
    QVERIFY(s.save_with_keys(pdf));
    const test::QpdfJson saved(pdf);
    QVERIFY(saved.ok());
    QStringList left;
    for (const QJsonObject& a : saved.annotations(0)) left << a.value(QStringLiteral("/Subtype")).toString();
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("not picked, still saved: ") + left.join(' ')));
}

void line_from_bottom_left_to_top_right(Scenario& s) {
    line_lies_along_its_ends(s, QPointF(150, 380), QPointF(390, 560));
}

void line_from_top_left_to_bottom_right(Scenario& s) {
    line_lies_along_its_ends(s, QPointF(150, 560), QPointF(390, 380));
}

struct Row {
    const char* name;
    void (*body)(Scenario&);
};

const Row kRows[] = {
    {"extract pages leaves a deleted annotation out", extract_leaves_a_deleted_annotation_out},
    {"print to file leaves a deleted annotation out", print_to_file_leaves_a_deleted_annotation_out},
    {"duplicate page leaves a deleted annotation out", duplicate_leaves_a_deleted_annotation_out},
    {"rectangle tool moves a shape by its border", rectangle_tool_moves_a_shape_by_its_border},
    {"a line from bottom left to top right lies along its ends", line_from_bottom_left_to_top_right},
    {"a line from top left to bottom right lies along its ends", line_from_top_left_to_bottom_right},
};

}  // namespace

class TestPageCopiesAndShapesWindow : public QObject {
    Q_OBJECT
private slots:
    void copiesAndShapesHoldWhatTheUserSees_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRows)); ++i) QTest::newRow(kRows[i].name) << i;
    }
    void copiesAndShapesHoldWhatTheUserSees() {
        QFETCH(int, row);
        Scenario s;
        QVERIFY(s.start());
        kRows[row].body(s);
    }
};

PELMAR_SCENARIO_MAIN(TestPageCopiesAndShapesWindow)
#include "test_page_copies_and_shapes_window.moc"
