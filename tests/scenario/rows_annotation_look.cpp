// Rows of the window table for how a file's own annotations and form fields look: one small file per kind,
// made here by hand, with and without an appearance stream. The window's pixels inside each annotation's
// rectangle are compared with poppler's drawing (pdftoppm) of the same file at the same scale, by the measure
// of tests/scenario/look_measure.h.
#include <QTest>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "app/composition.h"
#include "handlers/print_handler.h"
#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/look_measure.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/panels/thumbnail_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/mode_toolbars.h"
#include "ui/toolbar/toolbar_manager.h"
#include "ui/toolbar/zoom_toolbar.h"
#include "ui/viewer/annotation_layer.h"
#include "ui/viewer/viewer_widget.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace
// keeps their file-local helpers apart.
namespace rows_annotation_look {

using pelmar::scenario::Agreement;
using pelmar::scenario::Scenario;
using pelmar::scenario::agreement;
using pelmar::scenario::disagreement;
using pelmar::scenario::in_poppler;
using pelmar::scenario::on_screen_as_in_poppler;
using pelmar::scenario::poppler_page;
using pelmar::scenario::window_scale;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

// One hand-made file: its annotation objects (each annotation followed by the objects it names), how many of
// them the page lists, what else the page and the catalog say, and the rectangles (page space) to compare.
struct LookFile {
    QList<QByteArray> objects;
    QList<int> listed{0};  // the objects the page's /Annots names
    QByteArray page_extra;
    QByteArray catalog_extra;
    QList<QRectF> compared;
    int rotation = 0;  // the page's /Rotate, 0 or 90
};

// The object number of extra object `index` in a one-page file.
QByteArray ref(int index) {
    return QByteArray::number(test::extra_object(1, index)) + " 0 R";
}

// A form XObject of `w` x `h` points drawing `content`, with Helvetica as /F1 and a multiply blend as /GS0.
QByteArray appearance(double w, double h, const QByteArray& content) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 " + QByteArray::number(w) + " " +
           QByteArray::number(h) +
           "] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
           "/ExtGState << /GS0 << /BM /Multiply /CA 1 >> >> >> /Length " +
           QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

QString write_look_file(const Scenario& s, const QString& name, const LookFile& file) {
    test::RawPage page;
    page.content = test::text_content("Quarterly figures, as agreed: please check July's typo.", 72, 696);
    QByteArray annots = "/Annots [";
    for (int i : file.listed) annots += " " + ref(i);
    page.extra = annots + " ] " + file.page_extra;
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, file.catalog_extra, file.objects)) ? pdf : QString();
}


// Where it lies on the screen: the bounds of its corners as the viewer places them.
QRect on_screen(const Scenario& s, const QRectF& r) {
    const QRectF n = r.normalized();
    QRect bounds;
    for (const QPointF& corner : {n.topLeft(), n.topRight(), n.bottomLeft(), n.bottomRight()}) {
        const QPoint p = s.on_page(corner);
        bounds |= QRect(p, QSize(1, 1));
    }
    return bounds.adjusted(-2, -2, 2, 2);
}

// The bounds of the pixels of `area` in `image` that are not paper.
QRect ink_bounds(const QImage& image, const QRect& area) {
    QRect bounds;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qRed(c) < 200 || qGreen(c) < 200 || qBlue(c) < 200) bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}


// Opens the file at actual size and waits until the window agrees with poppler in every compared rectangle;
// fails with the measure of the first rectangle that does not.
void check_look(Scenario& s, const QString& name, const LookFile& file) {
    const QString pdf = write_look_file(s, name, file);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+0"))));
    QVERIFY(Scenario::wait([&] { return s.viewer() && !s.viewer()->is_loading(); }, 10000));
    QTest::qWait(300);
    const double scale = window_scale(s);
    QVERIFY2(scale > 0.5, qPrintable(QString::number(scale)));
    const QImage theirs = poppler_page(pdf, 72 * scale);
    QVERIFY(!theirs.isNull());
    const QString failure = disagreement(s, theirs, file.compared, file.rotation, scale, QString());
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

LookFile one(const QByteArray& annotation, const QRectF& rect, const QList<QByteArray>& more = {}) {
    LookFile f;
    f.objects = QList<QByteArray>{annotation} + more;
    f.compared = {rect};
    return f;
}

// A Line from (70, 610) to (290, 690), 4 points wide, blue; `rising` false swaps its ends' heights.
LookFile blue_line(bool rising) {
    const QByteArray l = rising ? "[70 610 290 690]" : "[70 690 290 610]";
    return one("<< /Type /Annot /Subtype /Line /Rect [60 600 300 700] /L " + l +
                   " /C [0 0 1] /Border [0 0 4] /F 4 >>",
               QRectF(60, 600, 240, 100));
}

}  // namespace

// A highlight made elsewhere: its appearance fills its quad yellow with a multiply blend, over a line of
// text.
PELMAR_SCENARIO_ROW(lookHighlightWithAppearance) {
    check_look(
        s, QStringLiteral("highlight-ap.pdf"),
        one("<< /Type /Annot /Subtype /Highlight /Rect [68 690 330 712] /QuadPoints [68 712 330 712 68 690 "
            "330 690] /C [1 0.93 0] /F 4 /AP << /N " +
                ref(1) + " >> >>",
            QRectF(68, 690, 262, 22), {appearance(262, 22, "/GS0 gs 1 0.93 0 rg 0 0 262 22 re f")}));
}

// The same highlight without an appearance: drawn in its /C colour, text still readable under it.
PELMAR_SCENARIO_ROW(lookHighlightWithoutAppearance) {
    check_look(
        s, QStringLiteral("highlight.pdf"),
        one("<< /Type /Annot /Subtype /Highlight /Rect [68 690 330 712] /QuadPoints [68 712 330 712 68 690 "
            "330 690] /C [1 0.93 0] /CA 1 /F 4 >>",
            QRectF(68, 690, 262, 22)));
}

// Lines without appearance go the way their /L goes, as wide as their border.
PELMAR_SCENARIO_ROW(lookRisingLineWithoutAppearance) {
    check_look(s, QStringLiteral("line-up.pdf"), blue_line(true));
}

PELMAR_SCENARIO_ROW(lookFallingLineWithoutAppearance) {
    check_look(s, QStringLiteral("line-down.pdf"), blue_line(false));
}

PELMAR_SCENARIO_ROW(lookLineWithAppearance) {
    check_look(s, QStringLiteral("line-ap.pdf"),
               one("<< /Type /Annot /Subtype /Line /Rect [60 600 300 700] /L [70 610 290 690] /C [0 0 1] "
                   "/F 4 /AP << /N " +
                       ref(1) + " >> >>",
                   QRectF(60, 600, 240, 100), {appearance(240, 100, "0 0 1 RG 4 w 10 10 m 230 90 l S")}));
}

// A polygon and a polyline without appearance: their /Vertices, not their bounding boxes.
PELMAR_SCENARIO_ROW(lookPolygonWithoutAppearance) {
    check_look(
        s, QStringLiteral("polygon.pdf"),
        one("<< /Type /Annot /Subtype /Polygon /Rect [300 600 500 700] /Vertices [310 610 490 620 400 690] "
            "/C [1 0 0] /IC [0 0.8 0] /Border [0 0 2] /F 4 >>",
            QRectF(300, 600, 200, 100)));
}

PELMAR_SCENARIO_ROW(lookPolyLineWithoutAppearance) {
    check_look(
        s, QStringLiteral("polyline.pdf"),
        one("<< /Type /Annot /Subtype /PolyLine /Rect [300 600 500 700] /Vertices [310 610 400 690 490 610] "
            "/C [0 0.5 0] /Border [0 0 2] /F 4 >>",
            QRectF(300, 600, 200, 100)));
}

PELMAR_SCENARIO_ROW(lookPolygonWithAppearance) {
    check_look(
        s, QStringLiteral("polygon-ap.pdf"),
        one("<< /Type /Annot /Subtype /Polygon /Rect [300 600 500 700] /Vertices [310 610 490 620 400 690] "
            "/C [1 0 0] /F 4 /AP << /N " +
                ref(1) + " >> >>",
            QRectF(300, 600, 200, 100),
            {appearance(200, 100, "0 0.8 0 rg 1 0 0 RG 2 w 10 10 m 190 20 l 100 90 l h B")}));
}

// Stamps: one with its own picture, one that only names a standard stamp.
PELMAR_SCENARIO_ROW(lookStampWithAppearance) {
    check_look(s, QStringLiteral("stamp-ap.pdf"),
               one("<< /Type /Annot /Subtype /Stamp /Rect [72 600 272 660] /Name /Approved /F 4 /AP << /N " +
                       ref(1) + " >> >>",
                   QRectF(72, 600, 200, 60),
                   {appearance(200, 60, "0.8 0 0 RG 4 w 4 4 192 52 re S 0.8 0 0 rg 20 14 160 10 re f")}));
}

// A standard stamp named without a picture: poppler draws its own picture of it, which no other viewer copies
// pixel for pixel; the window shows the name in a frame over the same area (the ink's bounds agree within 4
// pixels on every side).
PELMAR_SCENARIO_ROW(lookStampWithoutAppearance) {
    const QRectF rect(72, 600, 200, 60);
    const QString pdf = write_look_file(
        s, QStringLiteral("stamp.pdf"),
        one("<< /Type /Annot /Subtype /Stamp /Rect [72 600 272 660] /Name /Approved /F 4 >>", rect));
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+0"))));
    QVERIFY(Scenario::wait([&] { return s.viewer() && !s.viewer()->is_loading(); }, 10000));
    const QImage theirs = poppler_page(pdf, 72);
    QVERIFY(!theirs.isNull());
    const QRect area = in_poppler(rect, 0, 1.0);
    const QRect expected = ink_bounds(theirs, area).translated(-area.topLeft());
    QVERIFY(expected.width() > 150);
    QRect shown;
    const bool same = Scenario::wait([&] {
        const QRect screen = on_screen(s, rect);
        shown = ink_bounds(scenario::screen_shot(), screen).translated(-screen.topLeft());
        return !shown.isEmpty() && std::abs(shown.left() - expected.left()) <= 4 &&
               std::abs(shown.right() - expected.right()) <= 4 &&
               std::abs(shown.top() - expected.top()) <= 4 &&
               std::abs(shown.bottom() - expected.bottom()) <= 4;
    });
    QVERIFY2(same, qPrintable(QStringLiteral("ink at (%1, %2, %3 x %4), poppler's at (%5, %6, %7 x %8)")
                                  .arg(shown.x())
                                  .arg(shown.y())
                                  .arg(shown.width())
                                  .arg(shown.height())
                                  .arg(expected.x())
                                  .arg(expected.y())
                                  .arg(expected.width())
                                  .arg(expected.height())));
}

// A caret without appearance is drawn as a caret mark in its colour inside its rectangle (poppler draws
// none).
PELMAR_SCENARIO_ROW(lookCaretWithoutAppearanceIsAMark) {
    const QRectF rect(100, 640, 24, 30);
    const QString pdf = write_look_file(
        s, QStringLiteral("caret.pdf"),
        one("<< /Type /Annot /Subtype /Caret /Rect [100 640 124 670] /C [0 0 1] /F 4 >>", rect));
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+0"))));
    QVERIFY(Scenario::wait([&] { return s.viewer() && !s.viewer()->is_loading(); }, 10000));
    int blue = 0;
    const bool drawn = Scenario::wait([&] {
        blue = scenario::pixels_near(scenario::screen_shot(), on_screen(s, rect), qRgb(0, 0, 255), 60);
        return blue > 100;
    });
    QVERIFY2(drawn, qPrintable(QString::number(blue)));
}

PELMAR_SCENARIO_ROW(lookCaretWithAppearance) {
    check_look(
        s, QStringLiteral("caret-ap.pdf"),
        one("<< /Type /Annot /Subtype /Caret /Rect [100 640 124 670] /C [0 0 1] /F 4 /AP << /N " + ref(1) +
                " >> >>",
            QRectF(100, 640, 24, 30), {appearance(24, 30, "0 0 1 rg 0 0 m 12 30 l 24 0 l 12 8 l h f")}));
}

PELMAR_SCENARIO_ROW(lookFileAttachmentWithAppearance) {
    check_look(
        s, QStringLiteral("attachment-ap.pdf"),
        one("<< /Type /Annot /Subtype /FileAttachment /Rect [100 640 120 664] /Name /PushPin /C [0 0 1] "
            "/FS << /Type /Filespec /F (notes.txt) >> /F 4 /AP << /N " +
                ref(1) + " >> >>",
            QRectF(100, 640, 20, 24),
            {appearance(20, 24, "0 0 1 rg 0 0 20 24 re f 1 1 1 RG 2 w 4 4 m 16 20 l S")}));
}

PELMAR_SCENARIO_ROW(lookTextNoteWithAppearance) {
    check_look(s, QStringLiteral("note-ap.pdf"),
               one("<< /Type /Annot /Subtype /Text /Rect [100 640 120 660] /Name /Note /C [1 1 0] /Contents "
                   "(Check) /F 28 /AP << /N " +
                       ref(1) + " >> >>",
                   QRectF(100, 640, 20, 20),
                   {appearance(20, 20, "1 1 0 rg 0 0 20 20 re f 0 g 4 13 12 2 re f 4 7 12 2 re f")}));
}

// A text box without appearance: its text in its /DA size (14 points) and colour, from the top left, no
// background of our own making.
// (Poppler's fonts and ours place the glyphs a few pixels apart, so this row checks the text's colour, size
// and place and the missing fill rather than the pixel measure.)
PELMAR_SCENARIO_ROW(lookFreeTextWithoutAppearance) {
    const QRectF rect(300, 600, 220, 60);
    const QString pdf = write_look_file(
        s, QStringLiteral("freetext.pdf"),
        one("<< /Type /Annot /Subtype /FreeText /Rect [300 600 520 660] /DA (0 0 1 rg /Helv 14 Tf) "
            "/Contents (Call the printer on Monday) /F 4 >>",
            rect));
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+0"))));
    QVERIFY(Scenario::wait([&] { return s.viewer() && !s.viewer()->is_loading(); }, 10000));
    QString said;
    const bool right = Scenario::wait([&] {
        const QImage shot = scenario::screen_shot();
        // Inside the border: the first line of text, blue, about 14 pixels tall at the top; below it paper.
        const QRect inner = on_screen(s, QRectF(303, 603, 214, 54)).adjusted(2, 2, -2, -2);
        const QRect text_band(inner.left(), inner.top(), inner.width(), 20);
        const QRect below(inner.left(), inner.top() + 24, inner.width(), inner.height() - 24);
        const QRect ink = ink_bounds(shot, inner);
        const int blue = scenario::pixels_near(shot, text_band, qRgb(0, 0, 255), 80);
        const int below_paper = scenario::pixels_near(shot, below, qRgb(255, 255, 255), 10);
        said = QStringLiteral("ink %1 px tall at +%2, %3 blue px, %4 of %5 paper px below")
                   .arg(ink.height())
                   .arg(ink.top() - inner.top())
                   .arg(blue)
                   .arg(below_paper)
                   .arg(below.width() * below.height());
        return blue > 150 && ink.height() >= 11 && ink.height() <= 20 && ink.top() - inner.top() <= 8 &&
               below_paper == below.width() * below.height();
    });
    QVERIFY2(right, qPrintable(said));
}

PELMAR_SCENARIO_ROW(lookFreeTextWithAppearance) {
    check_look(s, QStringLiteral("freetext-ap.pdf"),
               one("<< /Type /Annot /Subtype /FreeText /Rect [300 600 520 660] /DA (0 0 1 rg /Helv 14 Tf) "
                   "/Contents (Call the printer) /F 4 /AP << /N " +
                       ref(1) + " >> >>",
                   QRectF(300, 600, 220, 60),
                   {appearance(220, 60,
                               "0 0 1 RG 1 w 0.5 0.5 219 59 re S BT /F1 14 Tf 0 0 1 rg 4 42 Td "
                               "(Call the printer) Tj ET")}));
}

// Ink flagged hidden, and ink flagged no-view: neither is on screen.
PELMAR_SCENARIO_ROW(lookHiddenInkIsNotDrawn) {
    LookFile f;
    const QByteArray stroke = "1 0 0 RG 3 w 10 10 m 60 90 l 110 20 l S";
    f.objects = {
        "<< /Type /Annot /Subtype /Ink /Rect [60 600 180 700] /InkList [[70 610 120 690 170 620]] "
        "/C [1 0 0] /Border [0 0 3] /F 6 /AP << /N " +
            ref(1) + " >> >>",
        appearance(120, 100, stroke),
        "<< /Type /Annot /Subtype /Ink /Rect [300 600 420 700] /InkList [[310 610 360 690 410 620]] "
        "/C [1 0 0] /Border [0 0 3] /F 36 /AP << /N " +
            ref(3) + " >> >>",
        appearance(120, 100, stroke)};
    f.listed = {0, 2};
    f.compared = {QRectF(60, 600, 120, 100), QRectF(300, 600, 120, 100)};
    check_look(s, QStringLiteral("hidden-ink.pdf"), f);
}

// Filled form fields: a text field's value, a ticked check box, a radio group's chosen button and a combo
// box's chosen item, each from its appearance stream.
PELMAR_SCENARIO_ROW(lookFilledFormFields) {
    LookFile f;
    const QByteArray border = "0 g 0.5 0.5 ";
    f.objects = {
        // 0: text field
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Jane Doe) /DA (/F1 12 Tf 0 0 0.6 rg) "
        "/Rect [100 700 300 724] /F 4 /MK << /BC [0 0 0] >> /AP << /N " +
            ref(6) + " >> >>",
        // 1: check box
        "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [100 650 120 670] /F 4 "
        "/MK << /BC [0 0 0] /CA (4) >> /DA (/ZaDb 0 Tf 0 g) /AP << /N << /Yes " +
            ref(7) + " /Off " + ref(8) + " >> >> >>",
        // 2: radio group, 3 and 4 its buttons
        "<< /FT /Btn /Ff 49152 /T (size) /V /B /Kids [" + ref(3) + " " + ref(4) + "] >>",
        "<< /Type /Annot /Subtype /Widget /Parent " + ref(2) +
            " /AS /Off /Rect [100 600 120 620] /F 4 "
            "/MK << /BC [0 0 0] >> /AP << /N << /A " +
            ref(9) + " /Off " + ref(8) + " >> >> >>",
        "<< /Type /Annot /Subtype /Widget /Parent " + ref(2) +
            " /AS /B /Rect [140 600 160 620] /F 4 "
            "/MK << /BC [0 0 0] >> /AP << /N << /B " +
            ref(9) + " /Off " + ref(8) + " >> >> >>",
        // 5: combo box
        "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (fruit) /Opt [(Apple) (Banana) (Cherry)] "
        "/V (Banana) /DA (/F1 12 Tf 0.6 0 0 rg) /Rect [300 700 500 724] /F 4 /MK << /BC [0 0 0] >> "
        "/AP << /N " +
            ref(10) + " >> >>",
        // 6..10: appearances
        appearance(200, 24,
                   border + "199 23 re S /Tx BMC BT /F1 12 Tf 0 0 0.6 rg 4 7 Td (Jane Doe) Tj ET EMC"),
        appearance(20, 20, border + "19 19 re S 3 w 4 10 m 8 4 l 16 16 l S"),
        appearance(20, 20, border + "19 19 re S"),
        appearance(20, 20, border + "19 19 re S 0 g 5 5 10 10 re f"),
        appearance(200, 24, border + "199 23 re S /Tx BMC BT /F1 12 Tf 0.6 0 0 rg 4 7 Td (Banana) Tj ET EMC"),
    };
    f.listed = {0, 1, 3, 4, 5};
    f.catalog_extra = "/AcroForm << /Fields [" + ref(0) + " " + ref(1) + " " + ref(2) + " " + ref(5) +
                      "] /DA (/F1 0 Tf 0 g) >>";
    f.compared = {QRectF(100, 700, 200, 24), QRectF(100, 650, 20, 20), QRectF(100, 600, 20, 20),
                  QRectF(140, 600, 20, 20), QRectF(300, 700, 200, 24)};
    check_look(s, QStringLiteral("form.pdf"), f);
}

// A page the file turns by /Rotate 90, carrying a highlight with an appearance and a line without one.
PELMAR_SCENARIO_ROW(lookAnnotationsOnATurnedPage) {
    LookFile f;
    f.objects = {
        "<< /Type /Annot /Subtype /Highlight /Rect [68 690 330 712] /QuadPoints [68 712 330 712 68 690 "
        "330 690] /C [1 0.93 0] /F 4 /AP << /N " +
            ref(2) + " >> >>",
        "<< /Type /Annot /Subtype /Line /Rect [60 400 300 500] /L [70 410 290 490] /C [0 0 1] "
        "/Border [0 0 4] /F 4 >>",
        appearance(262, 22, "/GS0 gs 1 0.93 0 rg 0 0 262 22 re f")};
    f.listed = {0, 1};
    f.page_extra = "/Rotate 90";
    f.rotation = 90;
    f.compared = {QRectF(68, 690, 262, 22), QRectF(60, 400, 240, 100)};
    check_look(s, QStringLiteral("turned.pdf"), f);
}

// A file whose annotations came without appearance streams (the kinds the engine draws by making one up, and
// the kinds our own painter draws, with and without /F), shown, then saved after the user draws one
// rectangle: every annotation the user did not touch keeps exactly the keys it had (qpdf's JSON of the file
// before and after), so no made-up /AP, no engine key, no /F 0.
PELMAR_SCENARIO_ROW(savedFileKeepsUntouchedAnnotationsWithoutMadeUpAppearances) {
    LookFile file;
    file.objects = {
        "<< /Type /Annot /Subtype /Highlight /Rect [72 690 250 710] /QuadPoints [72 710 250 710 72 690 250 "
        "690] "
        "/C [1 0.9 0] /Contents (check) >>",
        "<< /Type /Annot /Subtype /Circle /Rect [300 600 400 680] /C [0 0 1] /F 4 >>",
        "<< /Type /Annot /Subtype /Ink /Rect [80 500 220 580] /InkList [[90 510 150 570 210 520]] /C [1 0 0] "
        ">>",
        "<< /Type /Annot /Subtype /Underline /Rect [72 660 250 675] /QuadPoints [72 675 250 675 72 660 250 "
        "660] "
        "/C [0 0.6 0] /F 4 >>",
        "<< /Type /Annot /Subtype /Text /Rect [450 700 470 720] /Contents (a note) /C [1 1 0] >>",
        "<< /Type /Annot /Subtype /Line /Rect [300 480 500 560] /L [310 490 490 550] /C [0 0 1] >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [72 380 260 440] /DA (0 0 1 rg /Helv 12 Tf) "
        "/Contents (Figures checked) >>",
    };
    file.listed = {0, 1, 2, 3, 4, 5, 6};
    const QString pdf = write_look_file(s, QStringLiteral("no appearances.pdf"), file);
    QVERIFY(!pdf.isEmpty());
    const QString before_copy = s.path(QStringLiteral("before.pdf"));
    QVERIFY(QFile::copy(pdf, before_copy));
    auto keys_by_kind = [](const QString& path) {
        QMap<QString, QStringList> keys;
        const test::QpdfJson json(path);
        for (const QJsonObject& a : json.annotations(0)) {
            QStringList names = a.keys();
            names.sort();
            keys.insert(a.value(QStringLiteral("/Subtype")).toString(), names);
        }
        return keys;
    };
    const QMap<QString, QStringList> before = keys_by_kind(before_copy);
    QCOMPARE(before.size(), 7);

    QVERIFY(s.open(pdf));
    scenario::XInput::settle(500);
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    s.input().drag(s.on_page(QPointF(320, 200)), s.on_page(QPointF(420, 300)), 16);
    scenario::XInput::settle(500);
    QVERIFY(s.save_with_keys(pdf));
    scenario::XInput::settle(500);

    // The made-up appearances are taken out of the saved file beside the window, a moment after the save.
    QMap<QString, QStringList> after;
    Scenario::wait(
        [&] {
            after = keys_by_kind(pdf);
            after.remove(QStringLiteral("/Square"));
            return after == before;
        },
        10000);
    after = keys_by_kind(pdf);
    QVERIFY2(after.contains(QStringLiteral("/Square")), "the drawn rectangle is not saved");
    after.remove(QStringLiteral("/Square"));
    for (auto it = before.begin(); it != before.end(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(),
                 qPrintable(it.key() + QStringLiteral(": before ") + it.value().join(' ') +
                            QStringLiteral(", after ") + after.value(it.key()).join(' ')));
}

namespace {

// Nine lines without appearance, one for each line ending at both ends, in two columns clear of the page's
// line of text; `style` gives their width (a /Border or a /BS). Closed endings are filled with the /IC.
LookFile lines_with_every_ending(const QByteArray& style) {
    static const QList<QByteArray> endings{"OpenArrow", "ClosedArrow", "Circle",       "Square", "Diamond",
                                           "Butt",      "ROpenArrow",  "RClosedArrow", "Slash"};
    static const QList<double> rows{752, 652, 612, 572, 532};
    LookFile f;
    f.listed.clear();
    for (int i = 0; i < endings.size(); ++i) {
        const double x = i % 2 == 0 ? 40 : 320;
        const double y = rows[i / 2];
        auto n = [](double v) { return QByteArray::number(v); };
        f.objects.append("<< /Type /Annot /Subtype /Line /Rect [" + n(x) + " " + n(y - 20) + " " +
                         n(x + 240) + " " + n(y + 20) + "] /L [" + n(x + 40) + " " + n(y) + " " + n(x + 200) +
                         " " + n(y) + "] /LE [/" + endings[i] + " /" + endings[i] +
                         "] /C [0 0 1] /IC [1 0.8 0] " + style + " /F 4 >>");
        f.listed.append(i);
        f.compared.append(QRectF(x, y - 20, 240, 40));
    }
    return f;
}

}  // namespace

// Line endings of lines without appearance, as poppler draws them from /LE: six times the width long.
PELMAR_SCENARIO_ROW(lookLineEndingsAtWidthOne) {
    check_look(s, QStringLiteral("endings-1.pdf"), lines_with_every_ending("/Border [0 0 1]"));
}

// The same at width 4, given by a border style dictionary (which wins over /Border).
PELMAR_SCENARIO_ROW(lookLineEndingsAtWidthFourFromBorderStyle) {
    check_look(s, QStringLiteral("endings-4.pdf"),
               lines_with_every_ending("/Border [0 0 1] /BS << /W 4 /S /S >>"));
}

// A polygon 5 points wide by its border style (the measure forgives a pixel on each side, so a narrower one
// would pass for the default width), and a polyline 3 wide with an ending at each end.
PELMAR_SCENARIO_ROW(lookPolygonAndPolyLineWithBorderStyleWidth) {
    LookFile f;
    f.objects = {
        "<< /Type /Annot /Subtype /Polygon /Rect [300 520 500 640] /Vertices [310 530 490 540 400 630] "
        "/C [1 0 0] /BS << /W 5 >> /F 4 >>",
        "<< /Type /Annot /Subtype /PolyLine /Rect [40 520 280 660] /Vertices [70 540 160 640 250 540] "
        "/LE [/ClosedArrow /OpenArrow] /C [0 0.5 0] /BS << /W 3 >> /F 4 >>"};
    f.listed = {0, 1};
    f.compared = {QRectF(300, 520, 200, 120), QRectF(40, 520, 240, 140)};
    check_look(s, QStringLiteral("polygon-bs.pdf"), f);
}

// Squares, a circle and ink without appearance, which the engine draws (with the appearance it makes up):
// their widths from /Border and from a border style, as poppler draws them.
PELMAR_SCENARIO_ROW(lookEngineDrawnShapesKeepTheirBorderWidths) {
    LookFile f;
    f.objects = {
        "<< /Type /Annot /Subtype /Square /Rect [40 620 180 680] /C [0 0.5 0] /Border [0 0 5] /F 4 >>",
        "<< /Type /Annot /Subtype /Square /Rect [220 620 360 680] /C [0 0.5 0] /BS << /W 5 >> /F 4 >>",
        "<< /Type /Annot /Subtype /Circle /Rect [400 600 560 680] /C [1 0 0] /BS << /W 4 >> /F 4 >>",
        "<< /Type /Annot /Subtype /Ink /Rect [40 500 240 590] /InkList [[50 510 140 580 230 510]] "
        "/C [0 0 1] /BS << /W 4 >> /F 4 >>"};
    f.listed = {0, 1, 2, 3};
    f.compared = {QRectF(40, 620, 140, 60), QRectF(220, 620, 140, 60), QRectF(400, 600, 160, 80),
                  QRectF(40, 500, 200, 90)};
    check_look(s, QStringLiteral("engine-widths.pdf"), f);
}

}  // namespace rows_annotation_look

namespace rows_annotation_look {

namespace {

// One annotation of each kind that strokes a border or a line, without appearance, all carrying `style` (a
// width and a dash pattern): a line, a polyline, a polygon, a square, an ink stroke, a circle and a text box
// without text (its frame in its text colour). Six points wide, a solid stroke shows ink where the gaps
// should be paper, and dashes that start elsewhere on the circle than poppler's show ink beside its gaps; one
// point wide, dashes measured other than poppler measures them drift off its dashes along a slope or a curve.
LookFile dashed_shapes(const QByteArray& style) {
    LookFile f;
    f.objects = {
        "<< /Type /Annot /Subtype /Line /Rect [40 600 280 660] /L [50 630 270 630] /C [0 0 1] " + style +
            " /F 4 >>",
        "<< /Type /Annot /Subtype /PolyLine /Rect [320 580 560 680] /Vertices [330 590 440 670 550 590] "
        "/C [0 0.5 0] " +
            style + " /F 4 >>",
        "<< /Type /Annot /Subtype /Polygon /Rect [40 440 280 560] /Vertices [50 450 270 460 160 550] /C [1 0 "
        "0] " +
            style + " /F 4 >>",
        "<< /Type /Annot /Subtype /Square /Rect [320 440 560 560] /C [0 0 1] " + style + " /F 4 >>",
        "<< /Type /Annot /Subtype /Ink /Rect [320 300 560 420] /InkList [[330 310 440 410 550 310]] /C [0 "
        "0.5 0] " +
            style + " /F 4 >>",
        "<< /Type /Annot /Subtype /Circle /Rect [40 280 280 400] /C [1 0 0] " + style + " /F 4 >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [320 160 560 260] /DA (0 0 1 rg /Helv 12 Tf) " + style +
            " /F 4 >>"};
    f.listed = {0, 1, 2, 3, 4, 5, 6};
    f.compared = {QRectF(40, 600, 240, 60),   QRectF(320, 580, 240, 100), QRectF(40, 440, 240, 120),
                  QRectF(320, 440, 240, 120), QRectF(320, 300, 240, 120), QRectF(40, 280, 240, 120),
                  QRectF(320, 160, 240, 100)};
    return f;
}

}  // namespace

// Dashed borders of annotations without appearance, from a border style (/S /D with its /D array), drawn with
// their gaps as poppler draws them.
PELMAR_SCENARIO_ROW(lookDashedBorderStyleOnEveryShape) {
    check_look(s, QStringLiteral("dashed-bs.pdf"), dashed_shapes("/BS << /W 6 /S /D /D [18 12] >>"));
}

// The same shapes one point wide, with long dashes: on the slopes of the polyline, the polygon and the ink
// and round the circle, each dash must start and stop where poppler's do and be shaded as poppler shades it;
// the line and the square, which run along the axes, stay snapped to whole pixels.
PELMAR_SCENARIO_ROW(lookThinDashedBorderStyleOnEveryShape) {
    check_look(s, QStringLiteral("dashed-thin.pdf"), dashed_shapes("/BS << /W 1 /S /D /D [12 8] >>"));
}

// The same dashes given by the fourth element of /Border, which dashes a text box's frame as well.
PELMAR_SCENARIO_ROW(lookDashedBorderArrayOnEveryShape) {
    check_look(s, QStringLiteral("dashed-border.pdf"), dashed_shapes("/Border [0 0 6 [18 12]]"));
}

// And one point wide.
PELMAR_SCENARIO_ROW(lookThinDashedBorderArrayOnEveryShape) {
    check_look(s, QStringLiteral("dashed-border-thin.pdf"), dashed_shapes("/Border [0 0 1 [12 8]]"));
}

// A dashed border style without its dash array: three points on, three off, on every shape (the engine would
// draw its own kinds, the square, the circle and the ink, solid).
PELMAR_SCENARIO_ROW(lookDashedBorderStyleWithoutDashArray) {
    check_look(s, QStringLiteral("dashed-default.pdf"), dashed_shapes("/BS << /W 6 /S /D >>"));
}

namespace {

// Types `percent` into the zoom box and Return, as a user asks for a zoom of their own, and waits until the
// status bar shows it and the page is drawn at it; false when it never does.
bool zoom_from_box(Scenario& s, int percent) {
    QLineEdit* box = s.window().zoom_toolbar()->combo->lineEdit();
    s.input().click(Scenario::centre_of(box), Qt::LeftButton, 3);
    if (!s.input().key(QKeySequence(QStringLiteral("Ctrl+A"))) ||
        !s.input().type(QString::number(percent) + QStringLiteral("%\n")))
        return false;
    const QString shown = QString::number(percent) + QLatin1Char('%');
    const bool zoomed = Scenario::wait(
        [&] {
            return s.window().status_bar()->zoom_text() == shown && s.viewer() && !s.viewer()->is_loading();
        },
        10000);
    QTest::qWait(300);
    return zoomed;
}

// Scrolls the page until `r` (page space) lies inside the page area, when it does not, and waits until the
// page is drawn there.
void bring_into_view(Scenario& s, const QRectF& r) {
    const QRect area = s.page_area();
    const QRect at = on_screen(s, r);
    if (area.contains(at)) return;
    s.viewer()->scroll_by(QPointF(at.center() - area.center()));
    Scenario::wait([&] { return !s.viewer()->is_loading(); }, 10000);
    QTest::qWait(300);
}

}  // namespace

// The dashed shapes, thin and thick, at zooms other than actual size, each typed into the zoom box: below it
// a one-point stroke is narrower than a pixel (at half size the thin square's and text box's frames, snapped
// outwards to whole pixels, fall on the edges of their boxes, which poppler cuts them to), above it dashes
// and gaps span more pixels, and at 125% neither the dashes nor the edges fall on whole pixels. Every shape
// is compared with poppler's drawing at the window's scale; one run names every shape and zoom that
// disagrees. (At a zoom whose page is no whole number of pixels wide, such as 133%, the window draws the
// whole page a fraction of a pixel narrower than poppler, which moves every page's drawing alike and is no
// matter of dashes.)
PELMAR_SCENARIO_ROW(lookDashedShapesAtEveryZoom) {
    const QList<int> zooms{50, 75, 125, 150, 200};
    const QList<std::pair<QString, QByteArray>> files{
        {QStringLiteral("dashed-thin-zoomed.pdf"), "/BS << /W 1 /S /D /D [12 8] >>"},
        {QStringLiteral("dashed-thick-zoomed.pdf"), "/BS << /W 6 /S /D /D [18 12] >>"}};
    QString failures;
    for (const auto& [name, style] : files) {
        const LookFile file = dashed_shapes(style);
        const QString pdf = write_look_file(s, name, file);
        QVERIFY(!pdf.isEmpty());
        QVERIFY(s.open(pdf));
        for (int zoom : zooms) {
            QVERIFY2(zoom_from_box(s, zoom), qPrintable(QStringLiteral("%1 at %2%").arg(name).arg(zoom)));
            const double scale = window_scale(s);
            const QImage theirs = poppler_page(pdf, 72 * scale);
            QVERIFY(!theirs.isNull());
            for (const QRectF& r : file.compared) {
                bring_into_view(s, r);
                const QString label = QStringLiteral("%1 at %2%, ").arg(name).arg(zoom);
                qInfo("look case: %s rect (%g, %g)", qPrintable(label), r.x(), r.y());
                failures += disagreement(s, theirs, {r}, 0, scale, label);
            }
        }
    }
    QVERIFY2(failures.isEmpty(), qPrintable(failures));
}

}  // namespace rows_annotation_look

namespace rows_annotation_look {

// A file whose annotation styles take long to read (a large file's): the page shows at once without its line
// endings, and when the styles arrive the page and its thumbnail are drawn again with them, without the user
// doing anything.
PELMAR_SCENARIO_ROW(pageShowsLineEndingsOnceTheSlowStyleReadEnds) {
    LookFile f;
    f.objects = {
        "<< /Type /Annot /Subtype /Line /Rect [60 440 460 540] /L [120 490 400 490] "
        "/LE [/ClosedArrow /ClosedArrow] /IC [1 0.8 0] /C [0 0 1] /BS << /W 8 >> /F 4 >>"};
    const QString pdf = write_look_file(s, QStringLiteral("slow-read-styles.pdf"), f);
    QVERIFY(!pdf.isEmpty());
    const QRgb ending_fill = qRgb(255, 204, 0);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+0"))));
    // Before the read ends: the line's blue body is on screen (at the default width: its border style is
    // part of what is being read), its endings' fill is not.
    int body = 0, fill = -1;
    const bool without = Scenario::wait(
        [&] {
            const QImage shot = scenario::screen_shot();
            body = scenario::pixels_near(shot, on_screen(s, QRectF(200, 480, 120, 20)), qRgb(0, 0, 255), 60);
            fill = scenario::pixels_near(shot, on_screen(s, QRectF(60, 440, 400, 100)), ending_fill, 60);
            return body > 60 && fill == 0;
        },
        3500);
    QVERIFY2(without && clock.elapsed() < 4500,
             qPrintable(QStringLiteral("%1 blue px, %2 ending px, after %3 ms")
                            .arg(body)
                            .arg(fill)
                            .arg(clock.elapsed())));
    // Then, with no input, the endings come, on the page and on its thumbnail.
    const QRect thumbnails = Scenario::global_rect(s.window().sidebar()->thumbnail_panel());
    int thumbnail_fill = 0;
    const bool with = Scenario::wait(
        [&] {
            const QImage shot = scenario::screen_shot();
            fill = scenario::pixels_near(shot, on_screen(s, QRectF(60, 440, 400, 100)), ending_fill, 60);
            thumbnail_fill = scenario::pixels_near(shot, thumbnails, ending_fill, 80);
            return fill > 300 && thumbnail_fill > 0;
        },
        15000);
    QVERIFY2(with, qPrintable(QStringLiteral("%1 ending px on the page, %2 on the thumbnail after %3 ms")
                                  .arg(fill)
                                  .arg(thumbnail_fill)
                                  .arg(clock.elapsed())));
}

// The styles a page needs from the file itself (line endings, a dashed border) come while the user only views,
// and no other program runs for them: the file's objects are read in the process (the process table shows no
// new child meanwhile).
PELMAR_SCENARIO_ROW(viewingAnnotationsWithoutAppearanceRunsNoOtherProgram) {
    LookFile f;
    f.objects = {
        "<< /Type /Annot /Subtype /Line /Rect [60 440 460 540] /L [120 490 400 490] "
        "/LE [/ClosedArrow /ClosedArrow] /IC [1 0.8 0] /C [0 0 1] /BS << /W 8 >> /F 4 >>",
        "<< /Type /Annot /Subtype /Square /Rect [320 160 560 260] /C [0 0 1] /BS << /W 6 /S /D /D [18 12] >> "
        "/F 4 >>"};
    const QString pdf = write_look_file(s, QStringLiteral("styles-read-here.pdf"), f);
    QVERIFY(!pdf.isEmpty());
    scenario::NewChildren started;
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+0"))));
    const QRgb ending_fill = qRgb(255, 204, 0);
    int fill = 0;
    QVERIFY2(Scenario::wait(
                 [&] {
                     fill = scenario::pixels_near(scenario::screen_shot(),
                                                  on_screen(s, QRectF(60, 440, 400, 100)), ending_fill, 60);
                     return fill > 300;
                 },
                 15000),
             qPrintable(QStringLiteral("%1 ending px").arg(fill)));
    QCOMPARE(started.seen(), QStringList());
}

}  // namespace rows_annotation_look

namespace rows_annotation_look {

// A text box without appearance framed by its border style's width (5 points: the measure forgives a pixel on
// each side, so a narrower frame would pass for the default width), in its text colour.
PELMAR_SCENARIO_ROW(lookFreeTextFramedByBorderStyleWidth) {
    check_look(s, QStringLiteral("freetext-bs.pdf"),
               one("<< /Type /Annot /Subtype /FreeText /Rect [300 560 520 640] /DA (1 0 0 rg /Helv 14 Tf) "
                   "/BS << /W 5 >> /F 4 >>",
                   QRectF(300, 560, 220, 80)));
}

}  // namespace rows_annotation_look

namespace rows_annotation_look {

namespace {

// Waits until the window's page `index` (shown as the current page) agrees with poppler's drawing of the same
// page of `pdf` in every rectangle of `compared`; the failure names each rectangle that does not.
void check_page_against(Scenario& s, const QString& pdf, int index, const QList<QRectF>& compared) {
    s.viewer()->scroll_to_page(index);
    QVERIFY(Scenario::wait([&] { return s.viewer()->current_page() == index && !s.viewer()->is_loading(); }));
    QTest::qWait(300);
    const double scale = window_scale(s);
    QVERIFY2(scale > 0.5, qPrintable(QString::number(scale)));
    const QImage theirs = poppler_page(pdf, 72 * scale, index + 1);
    QVERIFY(!theirs.isNull());
    const QString failure =
        disagreement(s, theirs, compared, 0, scale, QStringLiteral("page %1, ").arg(index + 1));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

// Whether the engine's own key is on any annotation of the file at `pdf` (the clean-up after a save has not
// run yet).
bool carries_engine_key(const QString& pdf) {
    const test::QpdfJson json(pdf);
    for (int page = 0; page < json.page_count(); ++page)
        for (const QJsonObject& a : json.annotations(page))
            if (a.contains(QStringLiteral("/PDFIUM_HasGeneratedAP"))) return true;
    return !json.ok();
}

// Whether the saved file still carries a key the save's clean-up takes out (or cannot be read yet).
bool carries_save_marks(const QString& pdf) {
    const test::QpdfJson json(pdf);
    for (int page = 0; page < json.page_count(); ++page)
        for (const QJsonObject& a : json.annotations(page))
            for (const QString& key : a.keys())
                if (key == QLatin1String("/PDFIUM_HasGeneratedAP") ||
                    key.startsWith(QLatin1String("/Pelmar")))
                    return true;
    return !json.ok();
}

// The saved annotation of `subtype` on the first page of `pdf`.
QJsonObject saved_annotation(const QString& pdf, const QString& subtype) {
    const test::QpdfJson json(pdf);
    for (const QJsonObject& a : json.annotations(0))
        if (a.value(QStringLiteral("/Subtype")).toString() == subtype) return a;
    return {};
}

// `rect` (page space) dragged with the rectangle tool by `by` from a point inside it.
void drag_annotation(Scenario& s, const QPointF& inside, const QPointF& by) {
    s.input().click(s.on_page(inside));
    QTest::qWait(QApplication::doubleClickInterval() + 100);  // the drag's press is not a double click
    s.input().drag(s.on_page(inside), s.on_page(inside + by), 12);
    scenario::XInput::settle(500);
}

// The points `key` of the saved annotation less `points`, pair by pair, each pair less `shift`: the largest
// difference (0 for points moved by exactly `shift`); 1e9 when the saved annotation has not as many points.
double largest_offset(const QJsonObject& saved, const char* key, const QList<double>& points,
                      const QPointF& shift) {
    const QList<double> now = test::QpdfJson::numbers(saved.value(QLatin1String(key)));
    if (now.size() != points.size()) return 1e9;
    double worst = 0;
    for (qsizetype i = 0; i < now.size(); ++i)
        worst = std::max(worst, std::abs(now[i] - points[i] - (i % 2 == 0 ? shift.x() : shift.y())));
    return worst;
}

// The normalised /Rect of a saved annotation.
QRectF saved_rect(const QJsonObject& saved) {
    const QList<double> r = test::QpdfJson::numbers(saved.value(QStringLiteral("/Rect")));
    if (r.size() != 4) return {};
    return QRectF(QPointF(std::min(r[0], r[2]), std::min(r[1], r[3])),
                  QPointF(std::max(r[0], r[2]), std::max(r[1], r[3])));
}

}  // namespace

// Annotations keep their look through page edits: a page imported from another file brings a dashed line 4
// points wide with its endings, and a dashed square of the document, picked by its border, is moved 100
// points down with the Select tool. Saved, the square is still the file's dashed square (poppler draws it at
// its new place as it drew it at its old one), and the saved pages as poppler draws them agree with the
// window inside each rectangle.
PELMAR_SCENARIO_ROW(lookKeptOnImportedPagesAndMovedAnnotations) {
    LookFile own;
    own.objects = {
        "<< /Type /Annot /Subtype /Square /Rect [320 440 560 560] /C [0 0 1] "
        "/BS << /W 4 /S /D /D [12 8] >> /F 4 >>"};
    const QString pdf = write_look_file(s, QStringLiteral("own-dashes.pdf"), own);
    LookFile other;
    other.objects = {
        "<< /Type /Annot /Subtype /Line /Rect [40 600 280 660] /L [60 630 260 630] "
        "/LE [/ClosedArrow /Circle] /IC [1 0.8 0] /C [0 0 1] /BS << /W 4 /S /D /D [12 6] >> /F 4 >>"};
    const QString imported = write_look_file(s, QStringLiteral("other-dashes.pdf"), other);
    QVERIFY(!pdf.isEmpty() && !imported.isEmpty());
    const QString before = s.path(QStringLiteral("own-dashes-before.pdf"));
    QVERIFY(QFile::copy(pdf, before));
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+0"))));
    QVERIFY(Scenario::wait([&] { return s.viewer() && !s.viewer()->is_loading(); }, 10000));
    scenario::XInput::settle(500);

    s.prompts().files.enqueue(imported);
    QVERIFY(s.click_toolbar(s.window().toolbar_manager()->doc_ops_toolbar()->insert_pdf_action));
    QVERIFY(Scenario::wait([&] { return s.viewer()->page_count() == 2; }));
    scenario::XInput::settle(500);

    s.viewer()->scroll_to_page(0);
    QVERIFY(Scenario::wait([&] { return s.viewer()->current_page() == 0; }));
    QVERIFY(s.click_toolbar(s.window().mode_toolbar()->select_action));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    const QPointF inside(440, 500);
    s.input().click(s.on_page(QPointF(559, 500)));            // on its right border
    QTest::qWait(QApplication::doubleClickInterval() + 100);  // the drag's press is not a double click
    s.input().drag(s.on_page(inside), s.on_page(inside - QPointF(0, 100)), 12);
    scenario::XInput::settle(500);
    // A click beside it takes the selection (and its handles) off the square.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    s.input().click(s.on_page(QPointF(560, 740)));
    QVERIFY(Scenario::wait([&] { return s.viewer()->annotation_layer().selected_id() < 0; }));
    scenario::XInput::settle(300);

    QVERIFY(s.save_with_keys(pdf));
    // The engine's made-up appearances are taken out of the saved file a moment after the save.
    QVERIFY(Scenario::wait([&] { return !carries_engine_key(pdf); }, 10000));
    const test::QpdfJson saved(pdf);
    QCOMPARE(saved.page_count(), 2);
    const QList<QJsonObject> squares = saved.annotations(0);
    QCOMPARE(squares.size(), 1);
    const QList<double> r = test::QpdfJson::numbers(squares[0].value(QStringLiteral("/Rect")));
    QCOMPARE(r.size(), 4);
    QVERIFY2(std::abs(r[1] - 340) < 3, qPrintable(QString::number(r[1])));
    const QRectF moved(QPointF(std::min(r[0], r[2]), std::min(r[1], r[3])),
                       QPointF(std::max(r[0], r[2]), std::max(r[1], r[3])));

    // The saved square is the file's dashed square, moved: poppler draws it at its new place as it drew it at
    // its old one.
    const QImage as_made = poppler_page(before, 72), as_saved = poppler_page(pdf, 72);
    QVERIFY(!as_made.isNull() && !as_saved.isNull());
    const Agreement kept = agreement(as_saved, in_poppler(moved, 0, 1.0), as_made,
                                     in_poppler(QRectF(320, 440, 240, 120), 0, 1.0));
    QVERIFY2(kept.ok(), qPrintable(QStringLiteral("the moved square as saved: ") + kept.said()));
    check_page_against(s, pdf, 0, {moved});
    check_page_against(s, pdf, 1, {QRectF(40, 600, 240, 60)});
}

// A Line and a Polygon made elsewhere, without appearances, moved with the rectangle tool: the saved file's
// /L and /Vertices move with their /Rect, so poppler draws them at their new place as it drew them at their
// old one and as the window draws them there. Undoing both moves saves the file's very points again.
PELMAR_SCENARIO_ROW(movedLineAndPolygonKeepTheirPointsInsideTheirRect) {
    const QRectF line_rect(60, 600, 240, 100), polygon_rect(340, 300, 200, 140);
    const QList<double> line_points{70, 610, 290, 690}, polygon_points{350, 310, 530, 330, 440, 430};
    LookFile file;
    file.objects = {
        "<< /Type /Annot /Subtype /Line /Rect [60 600 300 700] /L [70 610 290 690] /C [0 0 1] "
        "/Border [0 0 4] /F 4 >>",
        "<< /Type /Annot /Subtype /Polygon /Rect [340 300 540 440] /Vertices [350 310 530 330 440 430] "
        "/C [1 0 0] /IC [1 0.8 0] /Border [0 0 3] /F 4 >>"};
    file.listed = {0, 1};
    const QString pdf = write_look_file(s, QStringLiteral("moved-points.pdf"), file);
    QVERIFY(!pdf.isEmpty());
    const QString before = s.path(QStringLiteral("moved-points-before.pdf"));
    QVERIFY(QFile::copy(pdf, before));
    QVERIFY(s.open(pdf));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+0"))));
    QVERIFY(Scenario::wait([&] { return s.viewer() && !s.viewer()->is_loading(); }, 10000));
    scenario::XInput::settle(500);

    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Rectangle")}));
    drag_annotation(s, QPointF(180, 650), QPointF(40, -100));
    drag_annotation(s, QPointF(440, 380), QPointF(-20, -120));
    QVERIFY(s.click_toolbar(s.window().mode_toolbar()->select_action));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    s.input().click(s.on_page(QPointF(560, 740)));
    QVERIFY(Scenario::wait([&] { return s.viewer()->annotation_layer().selected_id() < 0; }));
    scenario::XInput::settle(300);

    QVERIFY(s.save_with_keys(pdf));
    QVERIFY(Scenario::wait([&] { return !carries_save_marks(pdf); }, 10000));
    const QJsonObject line = saved_annotation(pdf, QStringLiteral("/Line"));
    const QJsonObject polygon = saved_annotation(pdf, QStringLiteral("/Polygon"));
    const QRectF line_moved = saved_rect(line), polygon_moved = saved_rect(polygon);
    QVERIFY2(std::abs(line_moved.y() - 500) < 3, qPrintable(QString::number(line_moved.y())));
    QVERIFY2(std::abs(polygon_moved.y() - 180) < 3, qPrintable(QString::number(polygon_moved.y())));
    // qpdf reads /L and /Vertices shifted by the move of their /Rect.
    const double line_off =
        largest_offset(line, "/L", line_points, line_moved.topLeft() - line_rect.topLeft());
    QVERIFY2(line_off < 0.01, qPrintable(QStringLiteral("/L off its moved /Rect by %1").arg(line_off)));
    const double polygon_off = largest_offset(polygon, "/Vertices", polygon_points,
                                              polygon_moved.topLeft() - polygon_rect.topLeft());
    QVERIFY2(polygon_off < 0.01,
             qPrintable(QStringLiteral("/Vertices off its moved /Rect by %1").arg(polygon_off)));

    // Poppler draws each at its new place as it drew it at its old one, and the window agrees with it there.
    const QImage as_made = poppler_page(before, 72), as_saved = poppler_page(pdf, 72);
    QVERIFY(!as_made.isNull() && !as_saved.isNull());
    for (const auto& [moved, was] :
         {std::pair{line_moved, line_rect}, std::pair{polygon_moved, polygon_rect}}) {
        const Agreement kept =
            agreement(as_saved, in_poppler(moved, 0, 1.0), as_made, in_poppler(was, 0, 1.0));
        QVERIFY2(kept.ok(), qPrintable(QStringLiteral("moved as saved: ") + kept.said()));
    }
    check_page_against(s, pdf, 0, {line_moved, polygon_moved});

    // Both moves undone: the file's own points, number for number.
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    scenario::XInput::settle(300);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
    scenario::XInput::settle(300);
    QVERIFY(s.save_with_keys(pdf));
    QVERIFY(Scenario::wait([&] { return !carries_save_marks(pdf); }, 10000));
    const QJsonObject line_back = saved_annotation(pdf, QStringLiteral("/Line"));
    const QJsonObject polygon_back = saved_annotation(pdf, QStringLiteral("/Polygon"));
    QCOMPARE(saved_rect(line_back), line_rect);
    QCOMPARE(saved_rect(polygon_back), polygon_rect);
    QCOMPARE(test::QpdfJson::numbers(line_back.value(QStringLiteral("/L"))), line_points);
    QCOMPARE(test::QpdfJson::numbers(polygon_back.value(QStringLiteral("/Vertices"))), polygon_points);
}

}  // namespace rows_annotation_look

namespace rows_annotation_look {

// Text boxes with a callout (/CL with a line ending and /IT /FreeTextCallout) and no appearance, drawn as
// poppler draws them: the frame over the whole rectangle (its /RD inset aside, its /C filling it) and no
// callout line; a frame dashed by its border style is dashed from its lower left corner, thick or thin.
PELMAR_SCENARIO_ROW(lookFreeTextCalloutWithoutAppearance) {
    LookFile f;
    f.objects = {
        "<< /Type /Annot /Subtype /FreeText /Rect [60 500 360 650] /CL [80 520 160 580 210 600] "
        "/LE /OpenArrow /IT /FreeTextCallout /DA (0 0 1 rg /Helv 14 Tf) /BS << /W 3 /S /D /D [12 6] >> "
        "/F 4 >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [60 300 360 450] /CL [80 320 160 380 210 400] "
        "/LE /ClosedArrow /IT /FreeTextCallout /DA (1 0 0 rg /Helv 14 Tf) /BS << /W 1 /S /D /D [5 3] >> "
        "/F 4 >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [380 380 560 480] /RD [60 10 10 10] "
        "/CL [390 390 410 420 440 430] /LE /Circle /IT /FreeTextCallout /DA (0 0.5 0 rg /Helv 14 Tf) "
        "/C [1 1 0.8] /F 4 >>"};
    f.listed = {0, 1, 2};
    f.compared = {QRectF(60, 500, 300, 150), QRectF(60, 300, 300, 150), QRectF(380, 380, 180, 100)};
    check_look(s, QStringLiteral("callout.pdf"), f);
}

}  // namespace rows_annotation_look

namespace rows_annotation_look {

namespace {

// A page whose styles are slow to read (its name holds "slow-read": the table's reading module holds such a
// file up, test_window_scenario.cpp): the text line, a green frame along the page's edges (so the page can be
// found wherever a preview lays it) and a thick blue line whose closed arrows, filled yellow, and width come
// from the styles being read.
QString write_slow_preview_file(const Scenario& s) {
    test::RawPage page;
    page.content = test::text_content("Quarterly figures, as agreed: please check July's typo.", 72, 696) +
                   "\nq 0 1 0 RG 4 w 2 2 608 788 re S Q\n";
    page.extra = "/Annots [ " + ref(0) + " ]";
    const QList<QByteArray> objects{
        "<< /Type /Annot /Subtype /Line /Rect [60 440 460 540] /L [120 490 400 490] "
        "/LE [/ClosedArrow /ClosedArrow] /IC [1 0.8 0] /C [0 0 1] /BS << /W 8 >> /F 4 >>"};
    const QString pdf = s.path(QStringLiteral("slow-read-preview.pdf"));
    return test::write_file(pdf, test::raw_pdf({page}, {}, objects)) ? pdf : QString();
}

// Where the preview dialog shows the page: the bounds of the green frame's pixels on screen.
QRect preview_page_on_screen(const QImage& shot, const QRect& dialog) {
    QRect bounds;
    const QRect inside = dialog & shot.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb c = shot.pixel(x, y);
            if (qGreen(c) > 160 && qRed(c) < 110 && qBlue(c) < 110) bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// Empty when the preview dialog shows the page's line, endings and all, as poppler draws it; else what
// differs.
QString preview_disagreement(QDialog& dialog, const QString& pdf) {
    if (!QTest::qWaitForWindowExposed(&dialog) || !Scenario::wait_in_place(&dialog))
        return QStringLiteral("the preview never showed");
    const QRect line(60, 440, 400, 100);
    QString failure = QStringLiteral("no green page frame in the preview");
    Scenario::wait(
        [&] {
            const QImage shot = scenario::screen_shot();
            const QRect page = preview_page_on_screen(shot, Scenario::global_rect(&dialog));
            if (page.width() < 200) return false;
            const double scale = page.width() / 612.0;
            const QImage theirs = poppler_page(pdf, 72 * scale);
            if (theirs.isNull()) {
                failure = QStringLiteral("pdftoppm failed");
                return false;
            }
            const QRect in_theirs = in_poppler(line, 0, scale);
            const Agreement a = agreement(shot, in_theirs.translated(page.topLeft()), theirs, in_theirs);
            failure = a.ok() ? QString()
                             : QStringLiteral("the line in the preview (page at %1, %2, %3 px wide): %4")
                                   .arg(page.x())
                                   .arg(page.y())
                                   .arg(page.width())
                                   .arg(a.said());
            return a.ok();
        },
        30000);
    return failure;
}

}  // namespace

// File › Print Preview (its key) right after opening a file whose annotation styles take seconds to read: the
// preview shows the line's endings and width as poppler draws them (its pages are drawn once the styles are
// in, as printing draws them), and meanwhile the window keeps answering, with the drawing's progress shown.
PELMAR_SCENARIO_ROW(printPreviewShowsLineEndingsRightAfterOpen) {
    const QString pdf = write_slow_preview_file(s);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    // A latch on the window's thread: each turn of its event loop while the preview is being drawn counts.
    int answered = 0;
    QTimer latch;
    latch.setInterval(20);
    QObject::connect(&latch, &QTimer::timeout, [&] {
        const auto* progress =
            s.window().findChild<QProgressDialog*>(QStringLiteral("print_preview_progress"));
        if (progress && progress->isVisible()) ++answered;
    });
    latch.start();
    QString failure = QStringLiteral("the preview never opened");
    bool shown = false;
    s.prompts().on_exec = [&](QDialog& dialog) {
        if (!qobject_cast<QPrintPreviewDialog*>(&dialog)) return 0;
        QTimer::singleShot(0, &dialog, [&] {
            latch.stop();
            dialog.resize(900, 780);
            failure = preview_disagreement(dialog, pdf);
            dialog.reject();
        });
        const int result = dialog.exec();
        shown = true;
        return result;
    };
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Shift+P"))));
    QVERIFY(Scenario::wait([&] { return shown; }, 30000));
    s.prompts().on_exec = nullptr;
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY2(answered >= 3, qPrintable(QStringLiteral("the window's thread turned %1 times while the preview "
                                                      "was drawn")
                                           .arg(answered)));
}

// Cancelling the print preview while its pages are drawn opens no preview, and the status line says so.
PELMAR_SCENARIO_ROW(printPreviewCancelledOpensNoDialogAndSaysSo) {
    const QString pdf = write_slow_preview_file(s);
    QVERIFY(!pdf.isEmpty());
    QVERIFY(s.open(pdf));
    bool opened = false;
    s.prompts().on_exec = [&](QDialog& dialog) {
        opened = opened || qobject_cast<QPrintPreviewDialog*>(&dialog);
        return 0;
    };
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Shift+P"))));
    QProgressDialog* progress = nullptr;
    QVERIFY(Scenario::wait([&] {
        progress = s.window().findChild<QProgressDialog*>(QStringLiteral("print_preview_progress"));
        return progress && progress->isVisible();
    }));
    QPushButton* cancel = progress->findChild<QPushButton*>();
    QVERIFY(cancel && Scenario::wait_in_place(cancel));
    s.input().click(Scenario::centre_of(cancel));
    const QString said = scenario::wait_screen_text(Scenario::global_rect(s.window().status_bar()),
                                                    QStringLiteral("Print preview cancelled"));
    QVERIFY2(said.contains(QStringLiteral("Print preview cancelled")), qPrintable(said));
    // The drawing ends after the page in hand; what it brings back is not shown.
    auto* print = dynamic_cast<pelmar::PrintHandler*>(s.program().handler(QStringLiteral("print")));
    QVERIFY(print);
    QVERIFY(Scenario::wait([&] { return !print->running(); }, 20000));
    QTest::qWait(300);
    s.prompts().on_exec = nullptr;
    QVERIFY(!opened);
}

}  // namespace rows_annotation_look
