// Rows of the window table for what an annotation edit leaves in the saved file: undo and redo write back
// every key that was there, the Text Box tool makes a text box, and a highlight over several lines is one
// annotation per line. Edits are made with keys, clicks and drags through the X server; the results are read
// back from the saved file with qpdf and drawn with poppler.
#include <QTest>

#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cmath>
#include <functional>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/comment_popup.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_annotation_data {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

constexpr double kLetterHeight = 792;

// One Letter page with `content` and the annotation objects `objects` (object 5 onwards), the first
// `annotations` of which the page lists.
QString page_file(const Scenario& s, const QString& name, const QByteArray& content,
                  const QList<QByteArray>& objects = {}, int annotations = 0) {
    test::RawPage page;
    page.content = content;
    if (annotations > 0) {
        QByteArray annots = "/Annots [";
        for (int i = 0; i < annotations; ++i) annots += " " + QByteArray::number(5 + i) + " 0 R";
        page.extra = annots + " ]";
    }
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, {}, objects)) ? pdf : QString();
}

QByteArray letter_line() {
    return test::text_content("Dear Jenny, the quarterly report is enclosed; please check page two.", 72,
                              700);
}

QList<QJsonObject> saved_of_type(const QString& pdf, const QString& subtype) {
    QList<QJsonObject> out;
    const test::QpdfJson json(pdf);
    if (!json.ok()) return out;
    for (const QJsonObject& a : json.annotations(0))
        if (a.value("/Subtype").toString() == subtype) out << a;
    return out;
}

// The font size a /DA string sets ("/Helv 14 Tf ..."), or -1.
double da_size(const QJsonValue& da) {
    static const QRegularExpression tf(QStringLiteral("([0-9.]+)\\s+Tf"));
    const QRegularExpressionMatch m = tf.match(da.toString());
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

// The border width an annotation is drawn with: /BS /W, else /Border's third number, else 0 when it names
// neither (what this table's text boxes mean by "no border").
double border_width(const QJsonObject& a) {
    const QJsonValue bs = a.value("/BS");
    if (bs.isObject() && bs.toObject().contains("/W")) return bs.toObject().value("/W").toDouble();
    const QList<double> border = test::QpdfJson::numbers(a.value("/Border"));
    return border.size() >= 3 ? border[2] : 0;
}

// Where two saved annotations differ in `keys` (numbers alike, other values equal); empty when alike.
QString differences(const QJsonObject& before, const QJsonObject& after, const QStringList& keys) {
    QStringList out;
    for (const QString& key : keys) {
        const QJsonValue a = before.value(key), b = after.value(key);
        bool same = false;
        if (key == QLatin1String("/DA")) {
            same = da_size(a) == da_size(b) && da_size(a) > 0;
        } else if (key == QLatin1String("/Border")) {
            same = std::abs(border_width(before) - border_width(after)) < 0.01;
        } else if (a.isArray() || a.isDouble()) {
            const QList<double> x = test::QpdfJson::numbers(a), y = test::QpdfJson::numbers(b);
            same = x.size() == y.size();
            // A rectangle may move by rounding; colours and opacity are kept to the 8 bits they are held in.
            const double tolerance = key == QLatin1String("/Rect") ? 1.0 : 0.01;
            for (int i = 0; same && i < x.size(); ++i) same = std::abs(x[i] - y[i]) <= tolerance;
        } else {
            same = a == b && !a.isUndefined();
        }
        if (!same) {
            const auto text = [](const QJsonValue& v) {
                if (v.isString()) return v.toString();
                if (v.isUndefined()) return QStringLiteral("(none)");
                QStringList parts;
                for (double n : test::QpdfJson::numbers(v)) parts << QString::number(n);
                return parts.join(' ');
            };
            out << QStringLiteral("%1: %2 -> %3").arg(key, text(a), text(b));
        }
    }
    return out.join(QStringLiteral("; "));
}

// Poppler's drawing of page 1 of `pdf`, one pixel per point; null when pdftoppm fails.
QImage poppler_page(const QString& pdf) {
    QTemporaryDir out;
    QProcess poppler;
    poppler.start(QStringLiteral("pdftoppm"),
                  {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                   QStringLiteral("-singlefile"), pdf, out.filePath("page")});
    if (!poppler.waitForFinished(30000) || poppler.exitCode() != 0) return {};
    return QImage(out.filePath("page.png"));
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

void settle() {
    scenario::XInput::settle(500);
}

bool key(Scenario& s, const char* keys) {
    const bool sent = s.input().key(QKeySequence(QString::fromLatin1(keys)));
    settle();
    return sent;
}

// Selects the annotation at `at` as a user does today: a shape tool on, a click on it.
bool select_at(Scenario& s, QPointF at) {
    if (!s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}))
        return false;
    s.input().click(s.on_page(at));
    QTest::qWait(QApplication::doubleClickInterval() + 100);  // a following press is not a double click
    return true;
}

// One case of the undo table: a document, what is done to it before the "before" file is taken (empty: the
// fixture itself is "before"), the edit whose undo or redo must give everything back, and the keys compared.
struct UndoCase {
    const char* name;
    std::function<QString(Scenario&, const QString& name)> fixture;
    std::function<bool(Scenario&)> prepare;
    std::function<bool(Scenario&)> edit_and_undo;
    const char* subtype;
    QStringList keys;
};

const QStringList kShapeKeys{"/Rect", "/C", "/IC", "/CA", "/Border", "/NM", "/M", "/T", "/Contents"};

QString square_made_elsewhere(Scenario& s, const QString& name) {
    const QByteArray look = "1 1 0 rg 0 0 1 RG 3 w 1.5 1.5 197 147 re B";
    return page_file(
        s, name, letter_line(),
        {"<< /Type /Annot /Subtype /Square /Rect [150 400 350 550] /C [0 0 1] /IC [1 1 0] /CA 0.8 /F 4 "
         "/Border [0 0 3] /NM (square-7) /M (D:20250102030405Z) /T (Reviewer) /Contents (Check the sum) "
         "/AP << /N 6 0 R >> >>",
         "<< /Type /XObject /Subtype /Form /BBox [0 0 200 150] /Length " + QByteArray::number(look.size()) +
             " >>\nstream\n" + look + "\nendstream"},
        1);
}

QString text_box_made_elsewhere(Scenario& s, const QString& name) {
    return page_file(
        s, name, letter_line(),
        {"<< /Type /Annot /Subtype /FreeText /Rect [150 450 400 500] /F 4 /DA (/Helv 14 Tf 0 0 1 rg) "
         "/NM (box-3) /M (D:20250102030405Z) /T (Reviewer) /Contents (Totals are due Friday) >>"},
        1);
}

QString plain_letter(Scenario& s, const QString& name) {
    return page_file(s, name, letter_line());
}

bool no_preparation(Scenario&) {
    return true;
}

}  // namespace

// Undo and redo give back exactly what was there: an annotation taken out (Delete, the eraser) and brought
// back by Ctrl+Z, one made here and brought back by Ctrl+Y, and one moved and moved back by Ctrl+Z, are saved
// with the keys they had before (rectangle, colours, opacity, border width, text size, name, date, author,
// text).
PELMAR_SCENARIO_ROW(undoAndRedoWriteBackEveryKeyThatWasThere) {
    const QList<UndoCase> cases{
        {"pen stroke drawn here, erased, erasure undone",
         plain_letter,
         [](Scenario& s) {
             if (!s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Pen")}))
                 return false;
             s.input().drag(s.on_page(QPointF(150, 420)), s.on_page(QPointF(420, 470)), 16);
             settle();
             return true;
         },
         [](Scenario& s) {
             if (!s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Eraser")}))
                 return false;
             s.input().drag(s.on_page(QPointF(285, 520)), s.on_page(QPointF(285, 380)), 12);
             settle();
             return key(s, "Ctrl+Z");
         },
         "/Ink",
         {"/Rect", "/C", "/Border"}},
        {"rectangle drawn here, undone, redone",
         plain_letter,
         [](Scenario& s) {
             if (!s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}))
                 return false;
             s.input().drag(s.on_page(QPointF(200, 380)), s.on_page(QPointF(360, 500)), 12);
             settle();
             return true;
         },
         [](Scenario& s) { return key(s, "Ctrl+Z") && key(s, "Ctrl+Y"); },
         "/Square",
         {"/Rect", "/C", "/CA", "/Border", "/T"}},
        {"square made elsewhere, deleted, deletion undone", square_made_elsewhere, no_preparation,
         [](Scenario& s) {
             return select_at(s, QPointF(250, 475)) &&
                    s.choose({QStringLiteral("Edit"), QStringLiteral("Delete")}) && key(s, "Ctrl+Z");
         },
         "/Square", kShapeKeys},
        {"square made elsewhere, moved, move undone", square_made_elsewhere, no_preparation,
         [](Scenario& s) {
             if (!select_at(s, QPointF(250, 475))) return false;
             s.input().drag(s.on_page(QPointF(250, 475)), s.on_page(QPointF(250, 375)), 12);
             settle();
             return key(s, "Ctrl+Z");
         },
         "/Square", kShapeKeys},
        {"text box made elsewhere, deleted, deletion undone",
         text_box_made_elsewhere,
         no_preparation,
         [](Scenario& s) {
             return select_at(s, QPointF(275, 475)) &&
                    s.choose({QStringLiteral("Edit"), QStringLiteral("Delete")}) && key(s, "Ctrl+Z");
         },
         "/FreeText",
         {"/Rect", "/DA", "/Border", "/NM", "/M", "/T", "/Contents"}},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const UndoCase& c = cases[i];
        const QString pdf = c.fixture(s, QStringLiteral("case%1.pdf").arg(i + 1));
        QVERIFY2(!pdf.isEmpty(), c.name);
        QVERIFY2(s.open(pdf), c.name);
        QVERIFY2(c.prepare(s), c.name);
        if (saved_of_type(pdf, QString::fromLatin1(c.subtype)).isEmpty())
            QVERIFY2(s.save_with_keys(pdf), c.name);
        const QList<QJsonObject> before = saved_of_type(pdf, QString::fromLatin1(c.subtype));
        QVERIFY2(before.size() == 1, c.name);
        QStringList keys;
        for (const QString& k : c.keys)
            if (before[0].contains(k) || k == QLatin1String("/Border")) keys << k;

        QVERIFY2(c.edit_and_undo(s), c.name);
        QVERIFY2(s.save_with_keys(pdf), c.name);
        const QList<QJsonObject> after = saved_of_type(pdf, QString::fromLatin1(c.subtype));
        QVERIFY2(after.size() == 1, qPrintable(QStringLiteral("%1: %2 saved").arg(c.name).arg(after.size())));
        const QString changed = differences(before[0], after[0], keys);
        QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(c.name, changed)));
    }
}

// The Text Box tool makes a text box from the box dragged with it, whatever shape was chosen before: the
// saved file holds one FreeText with the typed text and its /DA, which poppler draws inside the box.
PELMAR_SCENARIO_ROW(textBoxToolMakesATextBoxWithTheTypedText) {
    const QString pdf = plain_letter(s, QStringLiteral("letter.pdf"));
    QVERIFY(s.open(pdf));
    // The last shape chosen is an arrow: the text box must not come out as one.
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Arrow")}));
    settle();
    QAction* text_box = nullptr;
    for (QAction* a : s.window().comment_toolbar()->actions())
        if (a->text() == QLatin1String("Text Box")) text_box = a;
    QVERIFY(text_box);
    QVERIFY(s.click_toolbar(text_box));
    QVERIFY(Scenario::wait([&] { return text_box->isChecked(); }));
    settle();
    const QRectF box(150, 450, 250, 60);
    s.input().drag(s.on_page(box.topLeft()), s.on_page(box.bottomRight()), 12);
    scenario::XInput::settle(600);
    QVERIFY(s.input().type(QStringLiteral("Quarterly")));
    settle();
    QVERIFY(s.save_with_keys(pdf));

    const test::QpdfJson json(pdf);
    QVERIFY2(json.ok(), qPrintable(json.error()));
    const QList<QJsonObject> all = json.annotations(0);
    QStringList kinds;
    for (const QJsonObject& a : all) kinds << a.value("/Subtype").toString();
    QVERIFY2(kinds == QStringList{QStringLiteral("/FreeText")}, qPrintable(kinds.join(' ')));
    QVERIFY2(all[0].value("/Contents").toString().endsWith(QLatin1String("Quarterly")),
             qPrintable(all[0].value("/Contents").toString()));
    QVERIFY2(da_size(all[0].value("/DA")) > 0, qPrintable(all[0].value("/DA").toString()));
    const QImage drawn = poppler_page(pdf);
    QVERIFY(!drawn.isNull());
    // Inside the frame: the typed text, not the border.
    const QRectF inside = box.adjusted(4, 4, -4, -4);
    QVERIFY2(inked_pixels(drawn, inside) > 40, qPrintable(QString::number(inked_pixels(drawn, inside))));
}

// A highlight over several lines is one annotation per text line, even where a line is drawn in several
// pieces; while the document is open, Delete takes the whole group and Ctrl+Z brings the whole group back.
PELMAR_SCENARIO_ROW(multiLineHighlightIsOneAnnotationPerLine) {
    constexpr int kLines = 12;
    QByteArray content;
    for (int i = 0; i < kLines; ++i) {
        // Each line in three pieces, as many producers write text (kerning, word spacing).
        const QByteArray y = QByteArray::number(700 - 20 * i);
        content += "BT 0 0 0 rg /F1 12 Tf 72 " + y + " Td (Line " + QByteArray::number(i + 1) +
                   ": the quick brown fox jumps over the lazy) Tj ( dog, z) Tj (orblax.) Tj ET\n";
    }
    const QString pdf = page_file(s, QStringLiteral("lines.pdf"), content);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(key(s, "Ctrl+A"));
    // The Tools menu highlights the selection (as Ctrl+H does).
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Markup"), QStringLiteral("Highlight")}));
    QVERIFY(s.save_with_keys(pdf));
    QList<QJsonObject> lines = saved_of_type(pdf, QStringLiteral("/Highlight"));
    QCOMPARE(lines.size(), kLines);
    QList<double> bottoms;
    for (const QJsonObject& a : lines) {
        const QList<double> rect = test::QpdfJson::numbers(a.value("/Rect"));
        QCOMPARE(rect.size(), 4);
        bottoms << std::min(rect[1], rect[3]);
    }
    std::sort(bottoms.begin(), bottoms.end());
    for (int i = 1; i < bottoms.size(); ++i) QVERIFY2(bottoms[i] - bottoms[i - 1] > 10, "two on one line");

    QVERIFY(s.choose({QStringLiteral("Edit"), QStringLiteral("Delete")}));
    settle();
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_of_type(pdf, QStringLiteral("/Highlight")).size(), 0);
    QVERIFY(key(s, "Ctrl+Z"));
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_of_type(pdf, QStringLiteral("/Highlight")).size(), kLines);
}

namespace {

// The visible toolbar action named `text`, or null.
QAction* toolbar_action(const Scenario& s, const QString& text) {
    for (QToolBar* bar : s.window().findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->text().remove('&') == text && bar->isVisible()) return a;
    return nullptr;
}

// The bounds of the screen pixels of `area` that satisfy `keep`.
template <typename Keep>
QRect pixels_where(const QImage& image, const QRect& area, Keep keep) {
    QRect bounds;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (keep(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

}  // namespace

// An underline on a page turned with View › Rotate Right runs along the text line (down the screen, as the
// turned text does) over its whole length, as poppler draws it on the turned page, not as ticks across it.
PELMAR_SCENARIO_ROW(ruledMarkupOnATurnedPageRunsAlongTheText) {
    const QString pdf = page_file(
        s, QStringLiteral("turned.pdf"),
        test::text_content("Quarterly figures as agreed: please check the July and August totals again.", 72,
                           600));
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(s.choose({QStringLiteral("View"), QStringLiteral("Rotate Right")}));
    settle();
    const auto dark = [](QRgb c) { return qRed(c) < 90 && qGreen(c) < 90 && qBlue(c) < 90; };
    const QRect text = pixels_where(scenario::screen_shot(), s.page_area(), dark);
    QVERIFY2(text.height() > 4 * text.width(), "the turned text runs down the screen");
    QVERIFY(key(s, "Ctrl+A"));
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Markup"), QStringLiteral("Underline")}));
    settle();
    // The blue underline, one line as long as the text.
    // The underline's blue, kept apart from the paler blue of a selection frame.
    const auto blue = [](QRgb c) {
        return qBlue(c) > 245 && qRed(c) < 90 && qGreen(c) > 130 && qGreen(c) < 190;
    };
    QRect underline;
    const bool along = Scenario::wait([&] {
        underline = pixels_where(scenario::screen_shot(), s.page_area(), blue);
        return underline.height() > 0.8 * text.height() && underline.width() < 8;
    });
    const auto said = [](const QRect& r) { return QStringLiteral("%1x%2").arg(r.width()).arg(r.height()); };
    QVERIFY2(along, qPrintable(QStringLiteral("text %1, underline %2").arg(said(text), said(underline))));
}

// The Select tool picks annotations: a press on a square made elsewhere selects it, a drag moves it and Edit
// › Delete removes it, and the saved file follows each step. Only one tool shows as checked.
PELMAR_SCENARIO_ROW(selectToolSelectsMovesAndDeletesAnnotations) {
    const QString pdf = square_made_elsewhere(s, QStringLiteral("select.pdf"));
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    // The Text Box tool first, then the Select tool: the Text Box's button must not stay checked.
    QAction* text_box = toolbar_action(s, QStringLiteral("Text Box"));
    QAction* select = toolbar_action(s, QStringLiteral("Select Tool"));
    QVERIFY(text_box && select);
    QVERIFY(s.click_toolbar(text_box));
    settle();
    QVERIFY(s.click_toolbar(select));
    settle();
    const QStringList tools{"Hand Tool",    "Select Tool", "Text Tool", "Draw Tool",    "Shape Tool",
                            "Comment Tool", "Sticky Note", "Text Box",  "Cloud Comment"};
    QStringList checked;
    for (QToolBar* bar : s.window().findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (bar->isVisible() && a->isChecked() && tools.contains(a->text().remove('&')))
                checked << a->text();
    QVERIFY2(checked == QStringList{select->text()}, qPrintable(checked.join(QStringLiteral(", "))));

    s.input().drag(s.on_page(QPointF(250, 475)), s.on_page(QPointF(250, 375)), 12);
    settle();
    QVERIFY(s.save_with_keys(pdf));
    QList<QJsonObject> squares = saved_of_type(pdf, QStringLiteral("/Square"));
    QCOMPARE(squares.size(), 1);
    const QList<double> rect = test::QpdfJson::numbers(squares[0].value("/Rect"));
    QCOMPARE(rect.size(), 4);
    QVERIFY2(std::abs(std::min(rect[1], rect[3]) - 300) < 3, qPrintable(QString::number(rect[1])));

    QVERIFY(s.choose({QStringLiteral("Edit"), QStringLiteral("Delete")}));
    settle();
    QVERIFY(s.save_with_keys(pdf));
    QCOMPARE(saved_of_type(pdf, QStringLiteral("/Square")).size(), 0);
}

// A note placed with the Sticky Note tool and closed without any text is not kept: with the tool still on, a
// click away ends the first note and the next click places a second note, which the user closes empty; the
// saved file holds only the first note and its text.
PELMAR_SCENARIO_ROW(noteClosedWithoutTextIsNotSaved) {
    const QString pdf = plain_letter(s, QStringLiteral("notes.pdf"));
    QVERIFY(s.open(pdf));
    QAction* sticky = toolbar_action(s, QStringLiteral("Sticky Note"));
    QVERIFY(sticky);
    QVERIFY(s.click_toolbar(sticky));
    settle();
    s.input().click(s.on_page(QPointF(200, 500)));
    scenario::XInput::settle(600);
    QVERIFY(s.input().type(QStringLiteral("Hello")));
    settle();
    s.input().click(s.on_page(QPointF(420, 300)));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    s.input().click(s.on_page(QPointF(420, 300)));
    scenario::XInput::settle(600);
    auto* popup = s.viewer()->findChild<pelmar::ui::panels::CommentPopup*>();
    QVERIFY(popup && popup->isVisible());
    QPushButton* close = nullptr;
    for (QPushButton* b : popup->findChildren<QPushButton*>())
        if (b->isVisible()) close = b;
    QVERIFY(close);
    s.input().click(Scenario::centre_of(close));
    QVERIFY(Scenario::wait([&] { return !popup->isVisible(); }));
    settle();
    QVERIFY(s.save_with_keys(pdf));
    const QList<QJsonObject> notes = saved_of_type(pdf, QStringLiteral("/Text"));
    QCOMPARE(notes.size(), 1);
    QVERIFY2(notes[0].value("/Contents").toString().endsWith(QLatin1String("Hello")),
             qPrintable(notes[0].value("/Contents").toString()));
}

// Duplicate copies everything that makes the look: a text box made elsewhere in 14 point without a border is
// copied in 14 point without a border, a square with a 3-point border and a fill keeps both.
PELMAR_SCENARIO_ROW(duplicateKeepsTheStyle) {
    struct Case {
        QString (*fixture)(Scenario&, const QString&);
        QPointF at;
        const char* subtype;
        QStringList keys;
    };
    const QList<Case> cases{
        {text_box_made_elsewhere, {275, 475}, "/FreeText", {"/DA", "/Border", "/T", "/Contents"}},
        {square_made_elsewhere, {250, 475}, "/Square", {"/C", "/IC", "/CA", "/Border", "/T", "/Contents"}},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const QString pdf = c.fixture(s, QStringLiteral("copied%1.pdf").arg(i + 1));
        QVERIFY(!pdf.isEmpty());
        const QList<QJsonObject> before = saved_of_type(pdf, QString::fromLatin1(c.subtype));
        QCOMPARE(before.size(), 1);
        QVERIFY(s.open(pdf));
        QVERIFY(select_at(s, c.at));
        QVERIFY2(s.choose_from_context_menu(c.at, QStringLiteral("Duplicate")), c.subtype);
        settle();
        QVERIFY(s.save_with_keys(pdf));
        const QList<QJsonObject> after = saved_of_type(pdf, QString::fromLatin1(c.subtype));
        QVERIFY2(after.size() == 2,
                 qPrintable(QStringLiteral("%1: %2 saved").arg(c.subtype).arg(after.size())));
        for (const QJsonObject& copy : after) {
            const QString changed = differences(before[0], copy, c.keys);
            QVERIFY2(changed.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(c.subtype, changed)));
        }
    }
}

}  // namespace rows_annotation_data
