// Pages that a file brings turned (/Rotate): what lies on them is shown where another reader shows it.
#include <QTest>

#include <QProcess>
#include <QTemporaryDir>

#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_turned_pages {

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// The bounds of the pixels of `area` that satisfy `keep`.
template <typename Keep>
QRect pixels_where(const QImage& image, const QRect& area, Keep keep) {
    QRect bounds;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (keep(image.pixel(x, y))) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

bool red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 90 && qBlue(c) < 90; }
bool paper(QRgb c) { return qRed(c) > 235 && qGreen(c) > 235 && qBlue(c) > 235; }

// Where `mark` lies on `page`, as fractions of the page's width and height.
QRectF fraction_of(const QRect& mark, const QRect& page) {
    return QRectF(double(mark.x() - page.x()) / page.width(), double(mark.y() - page.y()) / page.height(),
                  double(mark.width()) / page.width(), double(mark.height()) / page.height());
}

QString said(const QRectF& r) {
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x(), 0, 'f', 3).arg(r.y(), 0, 'f', 3).arg(r.width(), 0, 'f', 3)
        .arg(r.height(), 0, 'f', 3);
}

}  // namespace

// A Letter page with /Rotate 90 carries a red square made elsewhere, low on the unturned page and left of its
// middle: the viewer draws it where poppler draws it, on the page as turned.
PELMAR_SCENARIO_ROW(squareOnAPageTheFileTurnsIsWherePopplerDrawsIt) {
    test::RawPage page;
    page.content = test::text_content("Turned sideways: the quarterly figures, as agreed.", 72, 700);
    page.extra = "/Annots [5 0 R] /Rotate 90";
    const QByteArray look = "1 0 0 rg 0 0 200 100 re f";
    const QList<QByteArray> objects{
        "<< /Type /Annot /Subtype /Square /Rect [100 150 300 250] /C [1 0 0] /IC [1 0 0] /F 4 "
        "/Border [0 0 1] /AP << /N 6 0 R >> >>",
        "<< /Type /XObject /Subtype /Form /BBox [0 0 200 100] /Length " + QByteArray::number(look.size()) +
            " >>\nstream\n" + look + "\nendstream",
    };
    const QString pdf = s.path(QStringLiteral("turned.pdf"));
    QVERIFY(test::write_file(pdf, test::raw_pdf({page}, {}, objects)));

    // Poppler's drawing: one pixel per point, the page as turned.
    QTemporaryDir out;
    QVERIFY(out.isValid());
    QProcess poppler;
    poppler.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), pdf, out.filePath("page")});
    QVERIFY(poppler.waitForFinished(30000) && poppler.exitCode() == 0);
    const QImage theirs(out.filePath("page.png"));
    QCOMPARE(theirs.size(), QSize(792, 612));
    const QRectF expected = fraction_of(pixels_where(theirs, theirs.rect(), red), theirs.rect());
    QVERIFY(expected.width() > 0.1);

    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+1"))));  // Fit Page: the whole sheet in sight
    QRectF shown;
    const bool same_place = Scenario::wait([&] {
        const QImage shot = scenario::screen_shot();
        const QRect sheet = pixels_where(shot, s.page_area(), [](QRgb c) { return paper(c) || red(c); });
        const QRect mark = pixels_where(shot, sheet, red);
        if (sheet.isEmpty() || mark.isEmpty()) return false;
        shown = fraction_of(mark, sheet);
        return std::abs(shown.x() - expected.x()) < 0.02 && std::abs(shown.y() - expected.y()) < 0.02 &&
               std::abs(shown.width() - expected.width()) < 0.02 &&
               std::abs(shown.height() - expected.height()) < 0.02;
    });
    QVERIFY2(same_place, qPrintable(QStringLiteral("ours %1, poppler's %2").arg(said(shown), said(expected))));
}

namespace {

// Where `after` differs clearly from `before` (any channel by more than 40): what a mark added to the page.
QRect changed_bounds(const QImage& before, const QImage& after) {
    QRect bounds;
    if (before.size() != after.size()) return bounds;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x) {
            const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
                std::abs(qBlue(a) - qBlue(b)) > 40)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

}  // namespace

// Highlight and underline made over the text of a page the file turns by /Rotate 90 lie on that text where
// poppler draws the saved file: the turned line runs down the image, the highlight covers all of it and no more
// than a line's height around it, and the underline is one thin line along it.
PELMAR_SCENARIO_ROW(markupOnAPageTheFileTurnsLiesOnTheText) {
    const struct {
        const char* tool;
        bool ruled;
    } marks[] = {{"Highlight", false}, {"Underline", true}};
    const auto dark = [](QRgb c) { return qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100; };
    for (const auto& mark : marks) {
        test::RawPage page;
        page.content = test::text_content("Turned sideways: the quarterly figures, as agreed in May.", 72, 600, 14);
        page.extra = "/Rotate 90";
        const QString tool = QString::fromLatin1(mark.tool);
        const QString pdf = s.path(QStringLiteral("turned %1.pdf").arg(tool));
        QVERIFY(test::write_file(pdf, test::raw_pdf({page})));
        const QImage plain = scenario::pdf_page_image(pdf);
        QCOMPARE(plain.size(), QSize(792, 612));
        const QRect text = pixels_where(plain, plain.rect(), dark);
        QVERIFY2(text.height() > 4 * text.width(), "the file's turn runs the line down the sheet");

        QVERIFY(s.open(pdf));
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+A"))));
        scenario::XInput::settle(300);
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Markup"), tool}));
        scenario::XInput::settle(500);
        QVERIFY(s.save_with_keys(pdf));
        const QRect drawn = changed_bounds(plain, scenario::pdf_page_image(pdf));
        const QString seen = QStringLiteral("%1: text %2,%3 %4x%5, mark %6,%7 %8x%9")
                                 .arg(tool)
                                 .arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())
                                 .arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height());
        QVERIFY2(!drawn.isEmpty(), qPrintable(seen));
        // Along the whole line.
        QVERIFY2(drawn.top() <= text.top() + 3 && drawn.bottom() >= text.bottom() - 3, qPrintable(seen));
        QVERIFY2(drawn.height() <= text.height() + 24, qPrintable(seen));
        if (mark.ruled) {
            // One thin line beside the text's glyphs, not ticks across them.
            QVERIFY2(drawn.width() <= 6, qPrintable(seen));
            QVERIFY2(drawn.center().x() >= text.left() - 8 && drawn.center().x() <= text.right() + 8,
                     qPrintable(seen));
        } else {
            // Over the line's glyphs and no more than a line's height around them.
            QVERIFY2(drawn.left() <= text.left() + 2 && drawn.right() >= text.right() - 2, qPrintable(seen));
            QVERIFY2(drawn.width() <= text.width() + 20, qPrintable(seen));
        }
    }
}

}  // namespace rows_turned_pages
