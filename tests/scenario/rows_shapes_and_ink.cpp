// Rows of the window table for annotations another program made: a filled square and an ink annotation of
// several strokes. What the window shows is compared with poppler's drawing of the same file at the same page
// points; what is saved is read back with qpdf.
#include <QTest>

#include <QApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_shapes_and_ink {

using pelmar::scenario::Scenario;
namespace test = pelmar::test;

namespace {

constexpr double kLetterHeight = 792;

// One Letter page with a line of text and the annotation objects `annotations` (object 5 onwards, in order),
// each followed by the objects it names.
QString annotated_file(const Scenario& s, const QString& name, const QList<QByteArray>& objects, int annotations) {
    test::RawPage page;
    page.content = test::text_content("Quarterly figures, as agreed: please check July's typo.", 72, 700);
    QByteArray annots = "/Annots [";
    for (int i = 0; i < annotations; ++i) annots += " " + QByteArray::number(5 + i) + " 0 R";
    page.extra = annots + " ]";
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, {}, objects)) ? pdf : QString();
}

// Poppler's drawing of page 1 of `pdf`, one pixel per point; null when pdftoppm fails.
QImage poppler_page(const QString& pdf) {
    QTemporaryDir out;
    QProcess poppler;
    poppler.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), pdf, out.filePath("page")});
    if (!poppler.waitForFinished(30000) || poppler.exitCode() != 0) return {};
    return QImage(out.filePath("page.png"));
}

QColor poppler_at(const QImage& page, QPointF pdf) {
    return page.pixelColor(int(std::lround(pdf.x())), int(std::lround(kLetterHeight - pdf.y())));
}

QColor screen_at(const Scenario& s, QPointF pdf) {
    return pelmar::scenario::screen_shot().pixelColor(s.on_page(pdf));
}

bool alike(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

bool is_white(const QColor& c) {
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

QList<QJsonObject> saved_of_type(const QString& pdf, const QString& subtype) {
    QList<QJsonObject> out;
    const test::QpdfJson json(pdf);
    if (!json.ok()) return out;
    for (const QJsonObject& a : json.annotations(0))
        if (a.value("/Subtype").toString() == subtype) out << a;
    return out;
}

QString names(const QColor& a, const QColor& b) {
    return a.name() + " (ours) / " + b.name() + " (poppler)";
}

}  // namespace

// A square made elsewhere with a red border (/C), a yellow inside (/IC) and an appearance stream that fills it:
// the window shows its inside in the colour poppler draws there. Moved with a drag, then deleted and brought
// back with Ctrl+Z (which writes it again), it keeps that fill on screen, and the saved file keeps /IC and draws
// it filled in poppler.
PELMAR_SCENARIO_ROW(filledSquareMadeElsewhereShowsItsInside) {
    const QByteArray look = "1 1 0 rg 1 0 0 RG 2 w 1 1 198 148 re B";
    const QString pdf = annotated_file(
        s, QStringLiteral("filled.pdf"),
        {"<< /Type /Annot /Subtype /Square /Rect [150 400 350 550] /C [1 0 0] /IC [1 1 0] /F 4 /Border [0 0 2] "
         "/T (Reviewer) /AP << /N 6 0 R >> >>",
         "<< /Type /XObject /Subtype /Form /BBox [0 0 200 150] /Length " + QByteArray::number(look.size()) +
             " >>\nstream\n" + look + "\nendstream"},
        1);
    QVERIFY(!pdf.isEmpty());
    const QImage theirs = poppler_page(pdf);
    QVERIFY(!theirs.isNull());
    const QPointF inside(250, 475);
    const QColor fill = poppler_at(theirs, inside);
    QVERIFY2(!is_white(fill), qPrintable(fill.name()));

    QVERIFY(s.open(pdf));
    QColor ours;
    QVERIFY2(Scenario::wait([&] { return alike(ours = screen_at(s, inside), fill); }),
             qPrintable(names(ours, fill)));

    // Selected and dragged 100 points down with the shape tool.
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    s.input().click(s.on_page(inside));
    QTest::qWait(QApplication::doubleClickInterval() + 100);  // the drag's press is not a double click
    s.input().drag(s.on_page(inside), s.on_page(inside - QPointF(0, 100)), 12);
    const QPointF moved = inside - QPointF(0, 100);
    QVERIFY2(Scenario::wait([&] { return alike(ours = screen_at(s, moved), fill); }), qPrintable(names(ours, fill)));
    QVERIFY(Scenario::wait([&] { return is_white(screen_at(s, QPointF(250, 520))); }));

    // Saved after the move, and again after a deletion undone with Ctrl+Z (which writes the square anew): both
    // times the file keeps the border, the fill and the new place, and poppler draws it filled there.
    auto saved_square_is_filled_at_its_new_place = [&] {
        QVERIFY(s.save_with_keys(pdf));
        const QList<QJsonObject> squares = saved_of_type(pdf, QStringLiteral("/Square"));
        QCOMPARE(squares.size(), 1);
        QCOMPARE(test::QpdfJson::numbers(squares[0].value("/IC")), (QList<double>{1, 1, 0}));
        QCOMPARE(test::QpdfJson::numbers(squares[0].value("/C")), (QList<double>{1, 0, 0}));
        const QList<double> rect = test::QpdfJson::numbers(squares[0].value("/Rect"));
        QCOMPARE(rect.size(), 4);
        QVERIFY2(std::abs(rect[1] - 300) < 3 && std::abs(rect[3] - 450) < 3,
                 qPrintable(QStringLiteral("%1 .. %2").arg(rect[1]).arg(rect[3])));
        const QImage saved = poppler_page(pdf);
        QVERIFY(!saved.isNull());
        QVERIFY2(alike(poppler_at(saved, moved), fill), qPrintable(poppler_at(saved, moved).name()));
    };
    saved_square_is_filled_at_its_new_place();
    if (QTest::currentTestFailed()) return;

    QVERIFY(s.choose({QStringLiteral("Edit"), QStringLiteral("Delete")}));
    QVERIFY(Scenario::wait([&] { return is_white(screen_at(s, moved)); }));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    QVERIFY2(Scenario::wait([&] { return alike(ours = screen_at(s, moved), fill); }), qPrintable(names(ours, fill)));
    saved_square_is_filled_at_its_new_place();
}

// An ink annotation made elsewhere with three strokes: the window draws them apart (nothing on the line that
// would join one stroke's end to the next one's start). The eraser's drag takes it away; Ctrl+Z brings it back
// as it was, on screen and in the saved file: the same three /InkList arrays, point for point.
PELMAR_SCENARIO_ROW(erasedInkOfSeveralStrokesComesBackWhole) {
    const QList<QList<double>> strokes{{100, 300, 150, 310, 200, 300, 250, 310, 300, 300},
                                       {100, 330, 300, 330},
                                       {120, 360, 180, 380, 240, 360}};
    QByteArray ink_list = "[";
    for (const QList<double>& stroke : strokes) {
        ink_list += " [";
        for (double v : stroke) ink_list += " " + QByteArray::number(v);
        ink_list += " ]";
    }
    ink_list += " ]";
    const QString pdf = annotated_file(s, QStringLiteral("inked.pdf"),
                                       {"<< /Type /Annot /Subtype /Ink /Rect [96 296 304 384] /C [0 0 1] /F 4 "
                                        "/BS << /W 3 >> /T (Reviewer) /InkList " + ink_list + " >>"},
                                       1);
    QVERIFY(!pdf.isEmpty());
    const QPointF on_second(130, 330), on_joint(200, 315);

    QVERIFY(s.open(pdf));
    QVERIFY(Scenario::wait([&] { return !is_white(screen_at(s, on_second)); }));
    QVERIFY2(is_white(screen_at(s, on_joint)), qPrintable(screen_at(s, on_joint).name()));

    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Eraser")}));
    s.input().drag(s.on_page(QPointF(200, 395)), s.on_page(QPointF(200, 290)), 12);
    QVERIFY(Scenario::wait([&] { return is_white(screen_at(s, on_second)); }));

    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    QVERIFY(Scenario::wait([&] { return !is_white(screen_at(s, on_second)); }));
    QVERIFY2(is_white(screen_at(s, on_joint)), qPrintable(screen_at(s, on_joint).name()));

    QVERIFY(s.save_with_keys(pdf));
    const QList<QJsonObject> inks = saved_of_type(pdf, QStringLiteral("/Ink"));
    QCOMPARE(inks.size(), 1);
    const QJsonArray saved = inks[0].value("/InkList").toArray();
    QCOMPARE(saved.size(), strokes.size());
    for (int i = 0; i < strokes.size(); ++i) {
        const QList<double> points = test::QpdfJson::numbers(saved.at(i));
        QCOMPARE(points.size(), strokes[i].size());
        for (int k = 0; k < points.size(); ++k)
            QVERIFY2(std::abs(points[k] - strokes[i][k]) < 0.01,
                     qPrintable(QStringLiteral("stroke %1, number %2: %3").arg(i).arg(k).arg(points[k])));
    }
}

// A square and a circle made elsewhere with a 4-point red border and a yellow inside, each drawn by its own
// appearance stream: the window shows the inside and the whole width of the border in the colours poppler draws
// at the same page points.
PELMAR_SCENARIO_ROW(wideBorderedShapesMadeElsewhereLookAsTheFileDrawsThem) {
    const QByteArray square = "1 1 0 rg 1 0 0 RG 4 w 2 2 196 196 re B";
    const QByteArray circle = "1 1 0 rg 1 0 0 RG 4 w 198 100 m 198 154.1 154.1 198 100 198 c 45.9 198 2 154.1 2 "
                              "100 c 2 45.9 45.9 2 100 2 c 154.1 2 198 45.9 198 100 c B";
    auto form = [](const QByteArray& look) {
        return "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Length " + QByteArray::number(look.size()) +
               " >>\nstream\n" + look + "\nendstream";
    };
    const QString pdf = annotated_file(
        s, QStringLiteral("bordered.pdf"),
        {"<< /Type /Annot /Subtype /Square /Rect [100 500 300 700] /C [1 0 0] /IC [1 1 0] /Border [0 0 4] "
         "/AP << /N 7 0 R >> >>",
         "<< /Type /Annot /Subtype /Circle /Rect [350 500 550 700] /C [1 0 0] /IC [1 1 0] /Border [0 0 4] "
         "/AP << /N 8 0 R >> >>",
         form(square), form(circle)},
        2);
    QVERIFY(!pdf.isEmpty());
    const QImage theirs = poppler_page(pdf);
    QVERIFY(!theirs.isNull());
    // Inside each shape, and in the middle of each border, 2 points in from the rectangle's edge (inside a
    // 4-point border, outside a 2-pixel one).
    const QList<QPointF> places{{200, 600}, {102, 600}, {200, 698}, {450, 600}, {352, 600}, {450, 698}};
    QVERIFY2(alike(poppler_at(theirs, places[0]), QColor(255, 255, 0)),
             qPrintable(poppler_at(theirs, places[0]).name()));
    QVERIFY2(alike(poppler_at(theirs, places[1]), QColor(255, 0, 0)),
             qPrintable(poppler_at(theirs, places[1]).name()));

    QVERIFY(s.open(pdf));
    for (const QPointF& at : places) {
        const QColor wanted = poppler_at(theirs, at);
        QColor ours;
        QVERIFY2(Scenario::wait([&] { return alike(ours = screen_at(s, at), wanted); }),
                 qPrintable(QStringLiteral("at %1, %2: ").arg(at.x()).arg(at.y()) + names(ours, wanted)));
    }

    // Saved under another name without an edit, both keep their colours and border.
    const QString copy = s.path(QStringLiteral("bordered_copy.pdf"));
    s.prompts().files.enqueue(copy);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Shift+S"))));
    QVERIFY(Scenario::wait([&] { return QFileInfo(copy).size() > 0; }, 10000));
    const test::QpdfJson before(pdf), after(copy);
    QVERIFY2(before.ok() && after.ok(), qPrintable(before.error() + after.error()));
    QCOMPARE(after.annotations(0).size(), 2);
    for (int i = 0; i < 2; ++i) {
        for (const char* key : {"/C", "/IC", "/Border"})
            QCOMPARE(test::QpdfJson::numbers(after.annotations(0)[i].value(key)),
                     test::QpdfJson::numbers(before.annotations(0)[i].value(key)));
    }
}

}  // namespace rows_shapes_and_ink
