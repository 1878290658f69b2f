// Tools do what they name and leave nothing behind they did not make: a drawing tool draws in empty space
// even inside another annotation's box, an annotation is picked by what it draws, a markup, a note or a key
// makes exactly what the user asked for, and a text box shows its text while it is typed and keeps it in the
// saved file. Each row drives the real window through the X server and reads the result from outside: the
// saved file with qpdf, the saved page as poppler draws it, and the window's pixels.
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolBar>

#include <cmath>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/comment_popup.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

constexpr double kLetterHeight = 792;

// A Letter page with a line of text at (72, 700) and the annotation objects `annotations`, all listed by the
// page (objects 5 onwards).
QString letter_with(const Scenario& s, const QString& name, const QByteArray& line,
                    const QList<QByteArray>& annotations = {}) {
    test::RawPage page;
    page.content = test::text_content(line, 72, 700);
    if (!annotations.isEmpty()) {
        QByteArray annots = "/Annots [";
        for (int i = 0; i < annotations.size(); ++i) annots += " " + QByteArray::number(5 + i) + " 0 R";
        page.extra = annots + " ]";
    }
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, {}, annotations)) ? pdf : QString();
}

const QByteArray kLine = "Dear reader, this letter brings the figures for July and August.";

// An arrow as other programs write it: a /Line from the lower left to the upper right of a large box.
const QByteArray kArrow =
    "<< /Type /Annot /Subtype /Line /Rect [110 240 490 560] /L [120 250 480 550] /LE [/None /OpenArrow] "
    "/BS << /W 2 >> /C [0.8 0 0] /F 4 /NM (arrow-1) /T (Reviewer) /Contents (See the total) >>";
// A square with a 2-point border and no fill.
const QByteArray kSquare =
    "<< /Type /Annot /Subtype /Square /Rect [150 400 350 550] /C [0 0 1] /Border [0 0 2] /F 4 "
    "/NM (square-1) /T (Reviewer) /Contents (Check the sum) >>";
// A note as other programs write it.
const QByteArray kNote =
    "<< /Type /Annot /Subtype /Text /Rect [200 500 224 524] /Name /Comment /C [1 0.8 0] /F 4 /NM (note-1) "
    "/T (Reviewer) /Contents (Call me about this) >>";

QList<QJsonObject> saved_of_type(const QString& pdf, const QString& subtype) {
    QList<QJsonObject> out;
    const test::QpdfJson json(pdf);
    if (!json.ok()) return out;
    for (const QJsonObject& a : json.annotations(0))
        if (a.value("/Subtype").toString() == subtype) out << a;
    return out;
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

// The screen rectangle of the PDF rectangle `box` on the current page.
QRect on_screen(const Scenario& s, const QRectF& box) {
    return QRect(s.on_page(QPointF(box.left(), box.bottom())), s.on_page(QPointF(box.right(), box.top())))
        .normalized();
}

// Turns on the tool named `text` with its toolbar button (the comment toolbar's, or another visible
// toolbar's) and waits until it shows as on.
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

// The same value, numbers within a thousandth (a colour may be written back as a float).
bool same_value(const QJsonValue& a, const QJsonValue& b) {
    if (!(a.isArray() || a.isDouble())) return a == b;
    const QList<double> x = test::QpdfJson::numbers(a), y = test::QpdfJson::numbers(b);
    if (x.size() != y.size()) return false;
    for (qsizetype i = 0; i < x.size(); ++i)
        if (std::abs(x[i] - y[i]) > 0.001) return false;
    return true;
}

QString shown(const QJsonValue& v) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
}

// Pixels of the screen near `colour` inside the PDF rectangle `box` of the current page.
int pixels_in(const Scenario& s, const QRectF& box, QRgb colour) {
    return scenario::pixels_near(scenario::screen_shot(), on_screen(s, box), colour, 80);
}

pelmar::ui::panels::CommentPopup* popup_of(Scenario& s) {
    return s.viewer() ? s.viewer()->findChild<pelmar::ui::panels::CommentPopup*>() : nullptr;
}

// Pixels of poppler's page inside the PDF rectangle `box` that are clearly not paper.
int inked_pixels(const QImage& page, const QRectF& box) {
    int n = 0;
    for (int y = int(kLetterHeight - box.bottom()); y < int(kLetterHeight - box.top()); ++y)
        for (int x = int(box.left()); x < int(box.right()); ++x) {
            const QColor c = page.pixelColor(x, y);
            if (c.red() < 160 || c.green() < 160 || c.blue() < 160) ++n;
        }
    return n;
}

// The decoded data of stream object `ref` ("12 0 R") as qpdf gives it; empty when qpdf fails.
QByteArray stream_data(const QString& pdf, const QString& ref) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--show-object=") + ref.section(' ', 0, 0),
                                        QStringLiteral("--filtered-stream-data"), pdf});
    if (!qpdf.waitForFinished(30000) || qpdf.exitCode() != 0) return {};
    return qpdf.readAllStandardOutput();
}

// The row bodies.

// With the Rectangle tool, a drag in empty space inside an arrow's box, far from its line, draws a square
// there; the arrow is neither picked nor moved and is saved as it was.
void rectangle_drag_inside_an_arrows_box(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("arrow.pdf"), kLine, {kArrow});
    QVERIFY(!pdf.isEmpty());
    const QList<QJsonObject> before = saved_of_type(pdf, QStringLiteral("/Line"));
    QCOMPARE(before.size(), 1);
    QVERIFY(s.open(pdf));
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    settle();
    // Both corners lie over 100 points from the arrow's line, inside its box.
    s.input().drag(s.on_page(QPointF(330, 280)), s.on_page(QPointF(450, 360)), 12);
    settle();
    QVERIFY2(s.save_with_keys(pdf), "nothing was drawn: the saved file did not change");
    const QList<QJsonObject> squares = saved_of_type(pdf, QStringLiteral("/Square"));
    QVERIFY2(squares.size() == 1, qPrintable(QStringLiteral("%1 squares saved").arg(squares.size())));
    const QList<double> rect = test::QpdfJson::numbers(squares[0].value("/Rect"));
    QCOMPARE(rect.size(), 4);
    QVERIFY2(
        std::abs(std::min(rect[0], rect[2]) - 330) < 4 && std::abs(std::max(rect[1], rect[3]) - 360) < 4,
        qPrintable(
            QStringLiteral("square at %1 %2 %3 %4").arg(rect[0]).arg(rect[1]).arg(rect[2]).arg(rect[3])));
    const QList<QJsonObject> after = saved_of_type(pdf, QStringLiteral("/Line"));
    QCOMPARE(after.size(), 1);
    for (const QString& k : {"/Rect", "/L", "/LE", "/BS", "/C", "/NM", "/T", "/Contents"})
        QVERIFY2(same_value(before[0].value(k), after[0].value(k)),
                 qPrintable(QStringLiteral("the arrow's %1: %2 -> %3")
                                .arg(k, shown(before[0].value(k)), shown(after[0].value(k)))));
}

// With the Select tool, a click in empty space inside an unfilled square's box does not pick the square (a
// Delete then removes nothing); a click on its border does (a Delete then removes it).
void square_is_picked_by_its_border(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("square.pdf"), kLine, {kSquare});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(use_tool(s, QStringLiteral("Select Tool")));
    // The square's left border on screen, in its blue.
    const QRectF left_border(146, 420, 8, 110);
    const int drawn = pixels_in(s, left_border, qRgb(0, 0, 255));
    QVERIFY2(drawn > 40, qPrintable(QString::number(drawn)));
    click(s, QPointF(250, 475));
    QVERIFY(key(s, QKeySequence(Qt::Key_Delete)));
    // Nothing was picked, so nothing went: the border is still drawn (a save would change nothing).
    QTest::qWait(1500);
    const int kept = pixels_in(s, left_border, qRgb(0, 0, 255));
    QVERIFY2(kept > drawn / 2,
             qPrintable(QStringLiteral("the square went: %1 of %2 pixels").arg(kept).arg(drawn)));
    click(s, QPointF(151, 475));
    QVERIFY(key(s, QKeySequence(Qt::Key_Delete)));
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_of_type(pdf, QStringLiteral("/Square")).size(), 0);
}

// Ctrl+U over "Dear reader," underlines it with one annotation: the comma, which hangs below the line's
// middle, gets no tiny underline of its own.
void underline_ending_on_a_comma(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("comma.pdf"), kLine);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(use_tool(s, QStringLiteral("Select Tool")));
    click(s, QPointF(72.8, 703));
    for (int i = 0; i < 12; ++i) s.input().key(QKeySequence(QStringLiteral("Shift+Right")));
    settle();
    QVERIFY(scenario::set_clipboard_text(QStringLiteral("sentinel")));
    QVERIFY(key(s, QKeySequence(QStringLiteral("Ctrl+C"))));
    const std::optional<QString> copied = scenario::clipboard_text();
    QVERIFY2(copied && *copied == QLatin1String("Dear reader,"), qPrintable(copied.value_or("(nothing)")));
    QVERIFY(key(s, QKeySequence(QStringLiteral("Ctrl+U"))));
    QVERIFY(s.save_with_keys(pdf));
    const QList<QJsonObject> underlines = saved_of_type(pdf, QStringLiteral("/Underline"));
    QStringList rects;
    for (const QJsonObject& u : underlines) {
        QStringList n;
        for (double v : test::QpdfJson::numbers(u.value("/Rect"))) n << QString::number(v, 'f', 1);
        rects << n.join(' ');
    }
    QVERIFY2(underlines.size() == 1, qPrintable(rects.join(QStringLiteral("; "))));
}

// With the Sticky Note tool, a click places a note and the click that ends writing it places no other.
void sticky_note_placement_makes_one_note(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("note.pdf"), kLine);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(use_tool(s, QStringLiteral("Sticky Note")));
    click(s, QPointF(200, 500));
    settle(600);
    QVERIFY(s.input().type(QStringLiteral("Hello")));
    settle();
    click(s, QPointF(420, 300));
    settle(600);
    QVERIFY(s.save_with_keys(pdf));
    const QList<QJsonObject> notes = saved_of_type(pdf, QStringLiteral("/Text"));
    QVERIFY2(notes.size() == 1, qPrintable(QStringLiteral("%1 notes saved").arg(notes.size())));
    QVERIFY2(notes[0].value("/Contents").toString().endsWith(QLatin1String("Hello")),
             qPrintable(notes[0].value("/Contents").toString()));
}

// Escape lets go of the selection along with the tool: a Delete afterwards removes nothing.
void escape_clears_the_selection(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("escape.pdf"), kLine, {kSquare});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(use_tool(s, QStringLiteral("Select Tool")));
    click(s, QPointF(151, 475));
    // Picked: its popup opened.
    auto* popup = popup_of(s);
    QVERIFY(popup && Scenario::wait([popup] { return popup->isVisible(); }));
    QVERIFY(key(s, QKeySequence(Qt::Key_Escape)));
    QVERIFY(key(s, QKeySequence(Qt::Key_Delete)));
    // Nothing was picked any more, so nothing went: the border is still drawn (a save would change nothing).
    QTest::qWait(1500);
    const QRectF left_border(146, 420, 8, 110);
    const int kept = pixels_in(s, left_border, qRgb(0, 0, 255));
    QVERIFY2(kept > 40,
             qPrintable(QStringLiteral("the square went: %1 pixels of its border left").arg(kept)));
    // The file holds it still: an edit elsewhere saved with it.
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    s.input().drag(s.on_page(QPointF(400, 150)), s.on_page(QPointF(500, 220)), 12);
    settle();
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_of_type(pdf, QStringLiteral("/Square")).size(), 2);
}

// Closing a note's popup with its close button keeps the note selected: a Delete then removes it.
void closed_popup_keeps_the_note_selected(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("popup.pdf"), kLine, {kNote});
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(use_tool(s, QStringLiteral("Select Tool")));
    click(s, QPointF(212, 512));
    auto* popup = popup_of(s);
    QVERIFY(popup && Scenario::wait([popup] { return popup->isVisible(); }));
    QPushButton* close = nullptr;
    for (QPushButton* b : popup->findChildren<QPushButton*>())
        if (b->isVisible()) close = b;
    QVERIFY(close);
    s.input().click(Scenario::centre_of(close));
    QVERIFY(Scenario::wait([popup] { return !popup->isVisible(); }));
    settle();
    QVERIFY(key(s, QKeySequence(Qt::Key_Delete)));
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_of_type(pdf, QStringLiteral("/Text")).size(), 0);
}

// The Text Box tool shows the typed text in the box while it is typed and after, and the saved text box has
// no fill and an appearance that draws the text (poppler draws it from there).
void text_box_shows_its_text(Scenario& s) {
    const QString pdf = letter_with(s, QStringLiteral("box.pdf"), kLine);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    // From a shape tool, as the Text Box shares its mode.
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    QVERIFY(use_tool(s, QStringLiteral("Text Box")));
    const QRectF box(150, 450, 250, 60);
    s.input().drag(s.on_page(box.topLeft()), s.on_page(box.bottomRight()), 12);
    settle(600);
    // The box's inside, clear of its frame: pixels in the text box's blue.
    const QRect inside = on_screen(s, box.adjusted(5, 5, -5, -5));
    const auto blue_pixels = [&] {
        return scenario::pixels_near(scenario::screen_shot(), inside, qRgb(30, 136, 229), 60);
    };
    const int empty = blue_pixels();
    QVERIFY(s.input().type(QStringLiteral("Quarterly")));
    int typed = 0;
    const bool while_typing = Scenario::wait([&] { return (typed = blue_pixels()) > empty + 40; }, 10000);
    QVERIFY2(while_typing,
             qPrintable(QStringLiteral("while typing: %1 blue pixels, %2 before").arg(typed).arg(empty)));
    // Done typing: a click elsewhere on the page.
    click(s, QPointF(480, 200));
    settle(800);
    const bool after = Scenario::wait([&] { return (typed = blue_pixels()) > empty + 40; }, 10000);
    QVERIFY2(after,
             qPrintable(QStringLiteral("after typing: %1 blue pixels, %2 before").arg(typed).arg(empty)));

    QVERIFY(s.save_with_keys(pdf));
    const QList<QJsonObject> boxes = saved_of_type(pdf, QStringLiteral("/FreeText"));
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].value("/Contents").toString().endsWith(QLatin1String("Quarterly")),
             qPrintable(boxes[0].value("/Contents").toString()));
    QVERIFY2(!boxes[0].contains("/C"), "the text box was given a fill");
    const QString normal = boxes[0].value("/AP").toObject().value("/N").toString();
    QVERIFY2(normal.endsWith(QLatin1String(" R")), "the text box has no appearance");
    const QByteArray content = stream_data(pdf, normal);
    QVERIFY2(content.contains(" f") || content.contains("\nf"), content.left(200).constData());
    const QImage drawn = scenario::pdf_page_image(pdf);
    QVERIFY(!drawn.isNull());
    const int inked = inked_pixels(drawn, box.adjusted(4, 4, -4, -4));
    QVERIFY2(inked > 40, qPrintable(QStringLiteral("%1 inked pixels in the box").arg(inked)));
}

struct Row {
    const char* name;
    void (*body)(Scenario&);
};

const Row kRows[] = {
    {"rectangle drag inside an arrow's box draws a square", rectangle_drag_inside_an_arrows_box},
    {"a square is picked by its border, not its box", square_is_picked_by_its_border},
    {"an underline ending on a comma is one annotation", underline_ending_on_a_comma},
    {"placing a sticky note makes one note", sticky_note_placement_makes_one_note},
    {"escape clears the selection", escape_clears_the_selection},
    {"a closed popup keeps its note selected", closed_popup_keeps_the_note_selected},
    {"a text box shows its text while typed, after, and when saved", text_box_shows_its_text},
};

}  // namespace

class TestToolsDrawWhatTheyName : public QObject {
    Q_OBJECT
private slots:
    void toolMakesExactlyWhatItNames_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kRows)); ++i) QTest::newRow(kRows[i].name) << i;
    }
    void toolMakesExactlyWhatItNames() {
        QFETCH(int, row);
        Scenario s;
        QVERIFY(s.start());
        kRows[row].body(s);
    }
};

PELMAR_SCENARIO_MAIN(TestToolsDrawWhatTheyName)
#include "test_tools_draw_what_they_name.moc"
