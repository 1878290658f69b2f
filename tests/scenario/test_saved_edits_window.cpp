// Edits made through the real window (menus, toolbar, drags and typing sent through the X server), saved with
// Ctrl+S, then checked from outside: the saved file with qpdf, and the saved page as poppler draws it compared
// with the window's own screen at the same page points.
#include <QTest>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QThread>
#include <QTimer>

#include <cmath>

#include "tests/bridge/qpdf_json.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/handlers/saved_page_render.h"
#include "tests/scenario/scenario.h"
#include "ui/dialogs/crop_dialog.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/comment_panel.h"
#include "ui/panels/comment_popup.h"
#include "ui/panels/sidebar_panel.h"
#include "ui/statusbar/status_bar.h"
#include "ui/toolbar/doc_ops_toolbar.h"
#include "ui/toolbar/zoom_toolbar.h"
#include "ui/viewer/viewer_widget.h"

using pelmar::scenario::Scenario;
namespace scenario = pelmar::scenario;
namespace test = pelmar::test;

namespace {

const QStringList kLetter{QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two.")};
constexpr double kLetterHeight = 792;

bool save_with_keys(Scenario& s, const QString& pdf) {
    return s.save_with_keys(pdf);
}

QList<QJsonObject> saved_annotations(const QString& pdf) {
    const test::QpdfJson json(pdf);
    return json.ok() ? json.annotations(0) : QList<QJsonObject>{};
}

// The colour at a page point: in poppler's drawing of the saved page, and on the window's screen.
QColor poppler_at(const QImage& page, QPointF pdf) {
    return page.pixelColor(int(std::lround(pdf.x())), int(std::lround(kLetterHeight - pdf.y())));
}

QColor screen_at(const Scenario& s, QPointF pdf) {
    return scenario::screen_shot().pixelColor(s.on_page(pdf));
}

bool is_white(const QColor& c) {
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

// Whether `image` has a drawn (not white) pixel within `radius` pixels of `at`.
bool drawn_near(const QImage& image, QPoint at, int radius = 3) {
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint p = at + QPoint(dx, dy);
            if (image.rect().contains(p) && !is_white(image.pixelColor(p))) return true;
        }
    return false;
}

QString names(const QColor& a, const QColor& b) {
    return a.name() + " / " + b.name();
}


// What a user puts into the crop dialog: margins in points as the page is shown, the pages, and whether the
// MediaBox shrinks too.
struct CropAnswer {
    double left = 0, right = 0, top = 0, bottom = 0;
    bool all_pages = false;
    bool media_box_too = false;
};

template <class W>
W* child_with_text(QWidget& parent, const QString& starts_with) {
    for (W* w : parent.findChildren<W*>())
        if (w->text().startsWith(starts_with)) return w;
    return nullptr;
}

// A radio or check box answers a click on its mark or its text, not on the empty width beyond them.
QPoint mark_of(const QWidget* button) {
    const QRect r = Scenario::global_rect(button);
    return QPoint(r.left() + 8, r.center().y());
}

// Fills in the shown crop dialog with clicks and typed keys and presses "Apply Crop"; on a missing control it
// says which in `failure` and cancels the dialog.
void fill_crop_dialog(Scenario& s, pelmar::ui::dialogs::CropDialog& dialog, const CropAnswer& answer,
                      QString& failure) {
    auto give_up = [&](const QString& why) {
        failure = why;
        dialog.reject();
    };
    if (!QTest::qWaitForWindowActive(&dialog)) return give_up(QStringLiteral("the dialog never became active"));
    auto* manual = child_with_text<QRadioButton>(dialog, QStringLiteral("Manual margins"));
    if (!manual) return give_up(QStringLiteral("no manual mode"));
    if (!Scenario::wait_in_place(manual)) return give_up(QStringLiteral("the dialog never settled on screen"));
    s.input().click(mark_of(manual));
    if (!Scenario::wait([&] { return manual->isChecked(); })) return give_up(QStringLiteral("manual mode off"));
    const QList<std::pair<const char*, double>> margins{
        {"margin_left", answer.left}, {"margin_right", answer.right}, {"margin_top", answer.top},
        {"margin_bottom", answer.bottom}};
    for (const auto& [name, value] : margins) {
        auto* spin = dialog.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
        if (!spin || !spin->isEnabled()) return give_up(QStringLiteral("no usable %1").arg(name));
        // The window manager takes a click first (to focus and raise the window) and hands it on: on a busy
        // machine that may come after keys sent later, which then go to the field that had the keyboard. So
        // each key waits until the field has the keyboard and its number is selected.
        s.input().click(Scenario::centre_of(spin));
        if (!Scenario::wait([spin] { return spin->hasFocus(); }))
            return give_up(QStringLiteral("%1 never took the keyboard").arg(name));
        s.input().key(QKeySequence::SelectAll);
        const auto* edit = spin->findChild<QLineEdit*>();
        if (!edit || !Scenario::wait([spin, edit] { return edit->selectedText() == spin->cleanText(); }))
            return give_up(QStringLiteral("%1's number was not selected").arg(name));
        s.input().type(QString::number(value));
        if (!Scenario::wait([&] { return std::abs(spin->value() - value) < 0.05; }))
            return give_up(QStringLiteral("%1 reads %2").arg(name).arg(spin->value()));
    }
    if (answer.all_pages) {
        auto* all = child_with_text<QRadioButton>(dialog, QStringLiteral("All pages"));
        if (!all) return give_up(QStringLiteral("no \"All pages\""));
        s.input().click(mark_of(all));
        if (!Scenario::wait([&] { return all->isChecked(); })) return give_up(QStringLiteral("all pages off"));
    }
    auto* media = dialog.findChild<QCheckBox*>(QStringLiteral("media_box_too"));
    if (!media || media->isChecked()) return give_up(QStringLiteral("no media box choice, or on by default"));
    if (answer.media_box_too) {
        s.input().click(mark_of(media));
        if (!Scenario::wait([&] { return media->isChecked(); })) return give_up(QStringLiteral("media box off"));
    }
    auto* apply = dialog.findChild<QPushButton*>(QStringLiteral("apply_button"));
    if (!apply || !apply->isEnabled()) return give_up(QStringLiteral("\"Apply Crop\" is not usable"));
    s.input().click(Scenario::centre_of(apply));
}

// Presses the Document Ops toolbar's Crop button and answers the dialog it shows (shown for real, modally,
// and filled in through the X server). False with a warning when the crop was not asked for.
bool crop_through_toolbar(Scenario& s, const CropAnswer& answer) {
    auto* bar = s.window().findChild<pelmar::ui::toolbar::DocumentOpsToolbar*>();
    if (!bar) return false;
    QString failure;
    int result = -1;
    s.prompts().on_exec = [&](QDialog& dialog) {
        auto* crop = qobject_cast<pelmar::ui::dialogs::CropDialog*>(&dialog);
        if (!crop) return 0;
        QTimer::singleShot(0, crop, [&s, crop, &answer, &failure] { fill_crop_dialog(s, *crop, answer, failure); });
        return result = crop->exec();
    };
    if (!s.click_toolbar(bar->crop_action)) return false;
    const bool answered = Scenario::wait([&] { return result >= 0; }, 20000);
    s.prompts().on_exec = nullptr;
    if (!answered || result != QDialog::Accepted) {
        qWarning("crop dialog: %s", qPrintable(failure.isEmpty() ? QStringLiteral("not accepted") : failure));
        return false;
    }
    // Without a window manager nobody hands the keyboard back to the window when the dialog goes: the user
    // clicks into it, here on the status bar where a click changes nothing.
    s.input().click(Scenario::centre_of(s.window().status_bar()));
    return QTest::qWaitForWindowActive(&s.window());
}

// The share of pixels whose colour differs by more than 60 in a channel; 1 when the sizes differ by more
// than a pixel. Compared over the common area.
double differing_share(const QImage& a, const QImage& b) {
    if (std::abs(a.width() - b.width()) > 1 || std::abs(a.height() - b.height()) > 1) return 1;
    const int w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            differing += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                   std::abs(qBlue(p) - qBlue(q))}) > 60;
        }
    return double(differing) / (w * h);
}

// A page written as raw PDF text (not by our code): a black block with a white square near its top-left
// corner (as the page is stored), so a box or a turn in the wrong place shows in the drawings.
pelmar::test::RawPage block_page(const QByteArray& media, int rotate, const QRectF& block) {
    pelmar::test::RawPage page;
    page.media_box = media;
    page.content = QStringLiteral("0 0 0 rg %1 %2 %3 %4 re f 1 1 1 rg %5 %6 40 40 re f")
                       .arg(block.x())
                       .arg(block.y())
                       .arg(block.width())
                       .arg(block.height())
                       .arg(block.x() + 30)
                       .arg(block.y() + block.height() - 70)
                       .toLatin1();
    if (rotate) page.extra = "/Rotate " + QByteArray::number(rotate);
    return page;
}

// Runs down one screen column: the lengths of its dark runs (pages, all black here) and of the runs between
// them (gaps), from `from` to `to`.
struct ColumnRuns {
    QList<int> dark, gaps;
};

ColumnRuns column_runs(const QImage& shot, int x, int from, int to) {
    ColumnRuns runs;
    bool in_dark = false;
    int length = 0;
    bool seen_dark = false;
    for (int y = from; y < to; ++y) {
        const bool dark = qGray(shot.pixel(x, y)) < 64;
        if (dark == in_dark) {
            ++length;
            continue;
        }
        if (in_dark) runs.dark << length;
        else if (seen_dark) runs.gaps << length;
        seen_dark = seen_dark || dark;
        in_dark = dark;
        length = 1;
    }
    if (in_dark) runs.dark << length;
    return runs;
}

// A one-page file made elsewhere (raw PDF text) with one note by "Reviewer" at [300 500 324 524] and whatever
// further annotation objects `more` holds (objects 6, 7, ... listed after the note in /Annots).
QString noted_file(const Scenario& s, const QString& name, const QList<QByteArray>& more = {}) {
    test::RawPage page;
    page.content = test::text_content("Quarterly figures, as agreed: page one.", 72, 700);
    QByteArray annots = "/Annots [5 0 R";
    for (int i = 0; i < more.size(); ++i) annots += " " + QByteArray::number(6 + i) + " 0 R";
    page.extra = annots + "]";
    QList<QByteArray> objects{"<< /Type /Annot /Subtype /Text /Rect [300 500 324 524] /T (Reviewer) "
                              "/Contents (Check the figures) /C [1 0.8 0] >>"};
    objects << more;
    const QString pdf = s.path(name);
    return test::write_file(pdf, test::raw_pdf({page}, {}, objects)) ? pdf : QString();
}

pelmar::ui::panels::CommentPopup* shown_popup(Scenario& s) {
    for (auto* popup : s.window().findChildren<pelmar::ui::panels::CommentPopup*>())
        if (popup->isVisible()) return popup;
    return nullptr;
}

// A note object by `author` at `rect` ("x0 y0 x1 y1") saying `text`, as another program writes it.
QByteArray note_object(const QByteArray& rect, const QByteArray& author, const QByteArray& text) {
    return "<< /Type /Annot /Subtype /Text /Rect [" + rect + "] /T (" + author + ") /Contents (" + text +
           ") /C [1 0.8 0] >>";
}

// The text of the comment list's current item, or an empty string.
QString current_list_item(Scenario& s) {
    QListWidgetItem* item = s.window().sidebar()->comment_panel()->list()->currentItem();
    return item ? item->text() : QString();
}

QString status_page(Scenario& s) {
    auto* label = s.window().findChild<QLabel*>(QStringLiteral("PageLabel"));
    return label ? label->text() : QString();
}

// Types the end of the note's sentence into the shown popup, clicks beside the note, saves with Ctrl+S and
// returns the saved annotations; on a failure nothing, and `failure` says why.
// The window manager may hand on a click, and with it the keyboard, after keys sent later, which then go
// elsewhere: the keys wait until the popup's text has the keyboard with the caret at its end, and the click
// beside the note waits until they are in.
QList<QJsonObject> finish_note_and_save(Scenario& s, const QString& pdf, QString& failure) {
    auto* popup = shown_popup(s);
    auto* field = popup ? popup->findChild<QTextEdit*>() : nullptr;
    if (!field) {
        failure = QStringLiteral("no note popup with a text shown");
        return {};
    }
    if (!Scenario::wait([field] { return field->hasFocus() && field->textCursor().atEnd(); })) {
        failure = QStringLiteral("the note's text never had the keyboard with the caret at its end");
        return {};
    }
    const QString typed = QStringLiteral(", please; they jump.");
    if (!s.input().type(typed)) {
        failure = QStringLiteral("the keys could not be sent");
        return {};
    }
    if (!Scenario::wait([field, &typed] { return field->toPlainText().endsWith(typed); })) {
        failure = QStringLiteral("the note reads \"%1\"").arg(field->toPlainText());
        return {};
    }
    s.input().click(s.on_page(QPointF(100, 300)));
    scenario::XInput::settle(300);
    if (!save_with_keys(s, pdf)) {
        failure = QStringLiteral("Ctrl+S did not save the file");
        return {};
    }
    return saved_annotations(pdf);
}
}  // namespace

class TestSavedEditsWindow : public QObject {
    Q_OBJECT
private slots:
    // Tools › Draw › Highlighter draws a wide translucent stroke: saved as ink with /CA below 1 and an
    // appearance; poppler and the window both show it light yellow at its points and nothing above it.
    void highlighterStrokeIsTranslucentEverywhere() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
        QVERIFY(s.open(pdf));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Highlighter")}));
        s.input().drag(s.on_page(QPointF(150, 500)), s.on_page(QPointF(450, 500)), 16);
        scenario::XInput::settle(200);
        const QPointF on_stroke(300, 500), above(300, 530);
        const QColor shown = screen_at(s, on_stroke);
        QVERIFY2(!is_white(shown) && shown.red() > 200 && shown.green() > 180, qPrintable(shown.name()));
        QVERIFY(save_with_keys(s, pdf));

        const QList<QJsonObject> annots = saved_annotations(pdf);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots[0].value("/Subtype").toString(), QString("/Ink"));
        const double ca = annots[0].value("/CA").toDouble();
        QVERIFY2(ca > 0.2 && ca < 0.6, qPrintable(QString::number(ca)));
        QVERIFY(annots[0].contains("/AP"));
        const QImage theirs = test::poppler_page(pdf, 0);
        QVERIFY(!theirs.isNull());
        const QColor drawn = poppler_at(theirs, on_stroke);
        QVERIFY2(drawn.red() > 230 && drawn.green() > 200 && drawn.blue() > 100 && drawn.blue() < 235,
                 qPrintable(names(drawn, shown)));
        QVERIFY2(is_white(poppler_at(theirs, above)) && is_white(screen_at(s, above)),
                 qPrintable(names(poppler_at(theirs, above), screen_at(s, above))));
    }

    // Tools › Draw › Eraser erases the stroke its drag crosses; the saved file has no ink left.
    void eraserErasesTheStrokeItCrosses() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
        QVERIFY(s.open(pdf));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Pen")}));
        s.input().drag(s.on_page(QPointF(150, 400)), s.on_page(QPointF(450, 400)), 16);
        scenario::XInput::settle(200);
        QVERIFY(!is_white(screen_at(s, QPointF(300, 400))));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Eraser")}));
        s.input().drag(s.on_page(QPointF(300, 440)), s.on_page(QPointF(300, 360)), 12);
        QTRY_VERIFY(is_white(screen_at(s, QPointF(300, 400))));
        QVERIFY(save_with_keys(s, pdf));
        QCOMPARE(saved_annotations(pdf).size(), 0);
    }

    // Tools › Shapes: a circle and an arrow drawn with drags are saved as drawn (a circle, an ink arrow with
    // its head), and poppler draws them where the window shows them.
    void shapesAreSavedAsDrawn() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.make_document(QStringLiteral("letter.pdf"), kLetter);
        QVERIFY(s.open(pdf));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Circle")}));
        s.input().drag(s.on_page(QPointF(150, 300)), s.on_page(QPointF(300, 400)), 12);
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Shapes"), QStringLiteral("Arrow")}));
        s.input().drag(s.on_page(QPointF(350, 200)), s.on_page(QPointF(500, 260)), 12);
        scenario::XInput::settle(200);
        QVERIFY(save_with_keys(s, pdf));

        const QList<QJsonObject> annots = saved_annotations(pdf);
        QCOMPARE(annots.size(), 2);
        QCOMPARE(annots[0].value("/Subtype").toString(), QString("/Circle"));
        const QList<double> r = test::QpdfJson::numbers(annots[0].value("/Rect"));
        QVERIFY2(std::abs((r[2] - r[0]) - (r[3] - r[1])) < 1.0, "not a circle");
        QCOMPARE(annots[1].value("/Subtype").toString(), QString("/Ink"));
        QCOMPARE(annots[1].value("/InkList").toArray().size(), 3);
        const QImage theirs = test::poppler_page(pdf, 0);
        // The circle's leftmost point, on its centre line; the arrow's middle; empty paper beside both.
        const QPointF circle_left(r[0] + 1, (r[1] + r[3]) / 2), arrow_middle(425, 230), empty(250, 230);
        const QImage screen = scenario::screen_shot();
        for (const QPointF& p : {circle_left, arrow_middle}) {
            const QPoint in_poppler(int(std::lround(p.x())), int(std::lround(kLetterHeight - p.y())));
            QVERIFY2(drawn_near(theirs, in_poppler) && drawn_near(screen, s.on_page(p)),
                     qPrintable(QString("(%1,%2) ").arg(p.x()).arg(p.y()) +
                                names(poppler_at(theirs, p), screen_at(s, p))));
        }
        QVERIFY(is_white(poppler_at(theirs, empty)) && is_white(screen_at(s, empty)));
    }

    // The toolbar's Crop button shows the crop dialog; margins typed there as the page is shown become the
    // saved page's CropBox (qpdf), the MediaBox stays unless the user ticks the choice to shrink both, and
    // poppler draws the saved page (its CropBox) as our engine does: the block, the white square, no margin.
    void cropThroughTheWindowWritesTheShownBox_data() {
        QTest::addColumn<QByteArray>("media");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QRectF>("block");  // page space
        QTest::addColumn<QList<double>>("margins");  // left, right, top, bottom as shown
        QTest::addColumn<bool>("both");
        QTest::addColumn<QList<double>>("crop");
        const QByteArray a4("[0 0 595 842]");
        const QRectF block(60, 40, 435, 652);
        QTest::newRow("A4 margins L60 R100 T150 B40")
            << a4 << 0 << block << QList<double>{60, 100, 150, 40} << false << QList<double>{60, 40, 495, 692};
        // Turned a quarter clockwise, the same block shows with left 40, right 150, top 60, bottom 100.
        QTest::newRow("page with /Rotate 90")
            << a4 << 90 << block << QList<double>{40, 150, 60, 100} << false << QList<double>{60, 40, 495, 692};
        QTest::newRow("offset MediaBox") << QByteArray("[100 200 695 1042]") << 0 << block.translated(100, 200)
                                         << QList<double>{60, 100, 150, 40} << false
                                         << QList<double>{160, 240, 595, 892};
        QTest::newRow("both boxes asked for")
            << a4 << 0 << block << QList<double>{60, 100, 150, 40} << true << QList<double>{60, 40, 495, 692};
    }

    void cropThroughTheWindowWritesTheShownBox() {
        QFETCH(QByteArray, media);
        QFETCH(int, rotate);
        QFETCH(QRectF, block);
        QFETCH(QList<double>, margins);
        QFETCH(bool, both);
        QFETCH(QList<double>, crop);
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = s.path(QStringLiteral("block.pdf"));
        QVERIFY(test::write_file(pdf, test::raw_pdf({block_page(media, rotate, block)})));
        QVERIFY(s.open(pdf));
        const CropAnswer answer{margins[0], margins[1], margins[2], margins[3], false, both};
        QVERIFY(crop_through_toolbar(s, answer));
        QVERIFY(save_with_keys(s, pdf));

        const test::QpdfJson json(pdf);
        QVERIFY2(json.ok(), qPrintable(json.error()));
        const QList<double> written = test::QpdfJson::numbers(json.page(0).value("/CropBox"));
        QCOMPARE(written.size(), 4);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::abs(written[i] - crop[i]) < 0.5,
                     qPrintable(QString("CropBox %1 %2 %3 %4").arg(written[0]).arg(written[1]).arg(written[2]).arg(written[3])));
        QList<double> kept;
        for (const QByteArray& n : media.mid(1, media.size() - 2).split(' ')) kept << n.toDouble();
        QCOMPARE(test::QpdfJson::numbers(json.page(0).value("/MediaBox")), both ? written : kept);

        const QImage theirs = test::poppler_page(pdf, 0), ours = test::editor_page(pdf, 0);
        QVERIFY(!theirs.isNull() && !ours.isNull());
        const bool turned = rotate == 90 || rotate == 270;
        QVERIFY2(std::abs(theirs.width() - (turned ? block.height() : block.width())) <= 1,
                 qPrintable(QString("%1 x %2").arg(theirs.width()).arg(theirs.height())));
        const double share = differing_share(theirs, ours);
        QVERIFY2(share < 0.01, qPrintable(QString::number(share)));
        // Nothing but the block and its square: no margin was left.
        int dark = 0;
        for (int y = 0; y < theirs.height(); ++y)
            for (int x = 0; x < theirs.width(); ++x) dark += qGray(theirs.pixel(x, y)) < 64;
        const int area = theirs.width() * theirs.height();
        QVERIFY2(std::abs(dark - (area - 1600)) < 0.01 * area, qPrintable(QString("%1 of %2 dark").arg(dark).arg(area)));
    }

    // After a crop the viewer lays the pages out at their new size: a column down the page area meets the
    // cropped pages (black to their edges) with nothing but the usual narrow gap between them, and each page
    // sits in the middle of the page area.
    void cropLeavesNoGapsBetweenPages() {
        Scenario s;
        QVERIFY(s.start());
        const QRectF block(60, 40, 435, 652);
        const pelmar::test::RawPage page = block_page("[0 0 595 842]", 0, block);
        const QString pdf = s.path(QStringLiteral("three.pdf"));
        QVERIFY(test::write_file(pdf, test::raw_pdf({page, page, page})));
        QVERIFY(s.open(pdf));
        // Zoomed out until two pages fit the page area's height.
        auto* zoom = s.window().findChild<pelmar::ui::toolbar::ZoomToolbar*>();
        QVERIFY(zoom);
        for (int i = 0; i < 3; ++i) {
            const QImage before = scenario::screen_shot();
            QVERIFY(s.click_toolbar(zoom->zoom_out_action));
            QVERIFY(scenario::wait_region_changes(before, s.page_area(), 100) >= 100);
        }
        scenario::XInput::settle(300);
        QVERIFY(crop_through_toolbar(s, CropAnswer{60, 100, 150, 40, true, false}));
        const QRect area = s.page_area();
        // The column passes right of the white square.
        auto runs_now = [&] {
            return column_runs(scenario::screen_shot(), area.center().x() + area.width() / 8, area.top(),
                               area.bottom());
        };
        Scenario::wait([&] { return runs_now().dark.size() >= 2; }, 3000);
        scenario::XInput::settle(500);
        const ColumnRuns runs = runs_now();
        QVERIFY2(runs.dark.size() >= 2, "fewer than two pages in sight");
        for (int gap : runs.gaps) QVERIFY2(gap <= 20, qPrintable(QString("a gap of %1 pixels").arg(gap)));
        // Across the first page: as wide as its height says (435 x 652), with equal room left and right.
        int left = -1, right = -1;
        const QImage shot = scenario::screen_shot();
        const int y = area.top() + runs.dark.first() / 2;
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(shot.pixel(x, y)) >= 64) continue;
            if (left < 0) left = x;
            right = x;
        }
        const int width = right - left + 1;
        QVERIFY2(std::abs(width * 652.0 / 435 - runs.dark.first()) <= 3,
                 qPrintable(QString("%1 wide, %2 high").arg(width).arg(runs.dark.first())));
        QVERIFY2(std::abs((left - area.left()) - (area.right() - right)) <= 3,
                 qPrintable(QString("%1 left, %2 right").arg(left - area.left()).arg(area.right() - right)));
    }

    // A double click on a note opens its popup with the keyboard in it: what is typed at once, without a
    // click into the popup, is in the saved note.
    void typingRightAfterADoubleClickGoesIntoTheNote() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = noted_file(s, QStringLiteral("noted.pdf"));
        QVERIFY(s.open(pdf));
        s.input().click(s.on_page(QPointF(312, 512)), Qt::LeftButton, 2);
        QTRY_VERIFY(shown_popup(s));
        QString failure;
        const QList<QJsonObject> annots = finish_note_and_save(s, pdf, failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots[0].value("/Contents").toString(), QString("u:Check the figures, please; they jump."));
    }

    // Tools › Draw › Eraser also erases ink that came with the file (raw PDF text, not ours): the two strokes
    // the drag crosses leave the screen and the saved file, the third and the note stay; one Ctrl+Z brings
    // both back into the saved file.
    void eraserErasesInkThatCameWithTheFile() {
        Scenario s;
        QVERIFY(s.start());
        auto ink = [](int y) {
            return QByteArray("<< /Type /Annot /Subtype /Ink /Rect [96 %1 304 %2] /C [0 0 1] /BS << /W 3 >> "
                              "/InkList [[100 %3 200 %3 300 %3]] >>")
                .replace("%1", QByteArray::number(y - 4))
                .replace("%2", QByteArray::number(y + 4))
                .replace("%3", QByteArray::number(y));
        };
        const QString pdf = noted_file(s, QStringLiteral("inked.pdf"), {ink(400), ink(420), ink(200)});
        QVERIFY(!pdf.isEmpty());
        QVERIFY(s.open(pdf));
        QTRY_VERIFY(!is_white(screen_at(s, QPointF(150, 400))));
        QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Draw"), QStringLiteral("Eraser")}));
        s.input().drag(s.on_page(QPointF(200, 450)), s.on_page(QPointF(200, 380)), 12);
        QTRY_VERIFY(is_white(screen_at(s, QPointF(150, 400))) && is_white(screen_at(s, QPointF(150, 420))));
        QVERIFY(!is_white(screen_at(s, QPointF(150, 200))));
        QVERIFY(save_with_keys(s, pdf));
        auto inks_at = [&pdf] {
            QList<double> ys;
            for (const QJsonObject& a : saved_annotations(pdf))
                if (a.value("/Subtype").toString() == "/Ink")
                    ys << test::QpdfJson::numbers(a.value("/InkList").toArray().first())[1];
            std::sort(ys.begin(), ys.end());
            return ys;
        };
        QCOMPARE(inks_at(), QList<double>{200});
        QCOMPARE(saved_annotations(pdf).size(), 2);  // the note stays

        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
        QTRY_VERIFY(!is_white(screen_at(s, QPointF(150, 400))) && !is_white(screen_at(s, QPointF(150, 420))));
        QVERIFY(save_with_keys(s, pdf));
        QCOMPARE(inks_at(), (QList<double>{200, 400, 420}));
    }

    // Comments › Next Comment (Ctrl+]) and Previous Comment (Ctrl+[) walk the notes in page order, top to
    // bottom: the list's current item and the page in view follow, and the walk wraps round at the end.
    void commentsMenuWalksTheNotesInPageOrder() {
        Scenario s;
        QVERIFY(s.start());
        test::RawPage first, second;
        first.content = test::text_content("Quarterly figures, as agreed: page one.", 72, 700);
        first.extra = "/Annots [7 0 R 8 0 R]";
        second.content = test::text_content("Yearly figures, typed quickly: page two.", 72, 700);
        second.extra = "/Annots [9 0 R]";
        const QString pdf = s.path(QStringLiteral("walk.pdf"));
        QVERIFY(test::write_file(
            pdf, test::raw_pdf({first, second}, {},
                               {note_object("300 200 324 224", "Bea", "Lower on page one"),
                                note_object("300 600 324 624", "Al", "Higher on page one"),
                                note_object("300 400 324 424", "Cy", "On page two")})));
        QVERIFY(s.open(pdf));
        QTRY_COMPARE(s.window().sidebar()->comment_panel()->list()->count(), 3);
        const QKeySequence next(QStringLiteral("Ctrl+]")), previous(QStringLiteral("Ctrl+["));
        QVERIFY(s.input().key(next));
        QTRY_VERIFY2(current_list_item(s).contains("Higher on page one"), qPrintable(current_list_item(s)));
        QVERIFY(s.input().key(next));
        QTRY_VERIFY2(current_list_item(s).contains("Lower on page one"), qPrintable(current_list_item(s)));
        QVERIFY(s.input().key(next));
        QTRY_VERIFY2(current_list_item(s).contains("On page two"), qPrintable(current_list_item(s)));
        QTRY_VERIFY2(status_page(s).contains("2"), qPrintable(status_page(s)));
        QVERIFY(s.input().key(next));
        QTRY_VERIFY2(current_list_item(s).contains("Higher on page one"), qPrintable(current_list_item(s)));
        QTRY_VERIFY2(status_page(s).contains("1 /") || status_page(s).startsWith("Page 1"),
                     qPrintable(status_page(s)));
        QVERIFY(s.input().key(previous));
        QTRY_VERIFY2(current_list_item(s).contains("On page two"), qPrintable(current_list_item(s)));
    }

    // Comments › Reply and Resolve act on the selected note of a file made elsewhere, through the same
    // handler as its popup: the saved note has the reply in its text and the review state "Completed".
    void commentsMenuRepliesToAndResolvesTheSelectedNote() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = noted_file(s, QStringLiteral("noted.pdf"));
        QVERIFY(s.open(pdf));
        QTRY_COMPARE(s.window().sidebar()->comment_panel()->list()->count(), 1);
        // Without a selected comment the entries say so and change nothing.
        QVERIFY(s.choose({QStringLiteral("Comments"), QStringLiteral("Resolve")}));
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+]"))));
        QTRY_VERIFY(!current_list_item(s).isEmpty());
        s.prompts().texts.enqueue(QStringLiteral("Agreed; I'll fix July's typo."));
        QVERIFY(s.choose({QStringLiteral("Comments"), QStringLiteral("Reply")}));
        QVERIFY(s.choose({QStringLiteral("Comments"), QStringLiteral("Resolve")}));
        QVERIFY(save_with_keys(s, pdf));
        const QList<QJsonObject> annots = saved_annotations(pdf);
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots[0].value("/Contents").toString(),
                 QString("u:Check the figures\n\nPelmar: Agreed; I'll fix July's typo."));
        QCOMPARE(annots[0].value("/State").toString(), QString("u:Completed"));
        QCOMPARE(annots[0].value("/StateModel").toString(), QString("u:Review"));
    }

    // Comments › Export Comments… writes the notes as XFDF (checked by xmllint); Import Comments… puts them
    // into another document (saved, read with qpdf) as one undo step; a damaged file is refused whole with a
    // reason and changes nothing.
    void commentsMenuExportsAndImportsXfdf() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = noted_file(s, QStringLiteral("noted.pdf"),
                                       {note_object("100 100 124 124", "Peggy", "Sales <up> & costs \\(down\\)")});
        QVERIFY(s.open(pdf));
        QTRY_COMPARE(s.window().sidebar()->comment_panel()->list()->count(), 2);
        const QString xfdf = s.path(QStringLiteral("notes.xfdf"));
        s.prompts().files.enqueue(xfdf);
        QVERIFY(s.choose({QStringLiteral("Comments"), QStringLiteral("Export Comments...")}));
        QTRY_VERIFY(QFile::exists(xfdf));
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), xfdf});
        QVERIFY(lint.waitForFinished(20000));
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());

        const QString other = s.make_document(QStringLiteral("other.pdf"), kLetter);
        QVERIFY(s.open(other));
        s.prompts().files.enqueue(xfdf);
        QVERIFY(s.choose({QStringLiteral("Comments"), QStringLiteral("Import Comments...")}));
        QTRY_COMPARE(s.window().sidebar()->comment_panel()->list()->count(), 2);
        QVERIFY(save_with_keys(s, other));
        QList<QJsonObject> annots = saved_annotations(other);
        QCOMPARE(annots.size(), 2);
        QStringList seen;
        for (const QJsonObject& a : annots)
            seen << a.value("/T").toString() + " " + a.value("/Contents").toString() + " " +
                        QString::number(test::QpdfJson::numbers(a.value("/Rect")).value(0));
        seen.sort();
        QCOMPARE(seen, (QStringList{"u:Peggy u:Sales <up> & costs (down) 100", "u:Reviewer u:Check the figures 300"}));

        // A damaged file: refused with the line at fault, nothing added.
        QFile bad(s.path(QStringLiteral("bad.xfdf")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("<?xml version=\"1.0\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>\n"
                  "<text page=\"0\" rect=\"10,10,40,40\"><contents>Fine</contents></text>\n"
                  "<text page=\"7\" rect=\"10,10,40,40\"><contents>No such page</contents></text>\n</annots></xfdf>");
        bad.close();
        s.prompts().files.enqueue(bad.fileName());
        QVERIFY(s.choose({QStringLiteral("Comments"), QStringLiteral("Import Comments...")}));
        QTRY_VERIFY(!s.prompts().messages.isEmpty());
        QVERIFY2(s.prompts().messages.last().contains("Nothing was imported") &&
                     s.prompts().messages.last().contains("Line 4"),
                 qPrintable(s.prompts().messages.last()));
        scenario::XInput::settle(200);
        QCOMPARE(s.window().sidebar()->comment_panel()->list()->count(), 2);

        // One undo takes the whole import back out.
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Z"))));
        QVERIFY(save_with_keys(s, other));
        QCOMPARE(saved_annotations(other).size(), 0);
    }

    // A file made elsewhere with its own note: the note is in the comment list (page 1), a double click on
    // it opens its popup, and what is typed there is in the saved file.
    void noteOfAFileMadeElsewhereIsEditedInItsPopup() {
        Scenario s;
        QVERIFY(s.start());
        const QString pdf = noted_file(s, QStringLiteral("noted.pdf"));
        QVERIFY(s.open(pdf));
        pelmar::ui::panels::CommentPanel* list = s.window().sidebar()->comment_panel();
        QTRY_COMPARE(list->list()->count(), 1);
        QVERIFY2(list->list()->item(0)->text().startsWith(QStringLiteral("Page 1")),
                 qPrintable(list->list()->item(0)->text()));
        s.input().click(s.on_page(QPointF(312, 512)), Qt::LeftButton, 2);
        scenario::XInput::settle(300);
        QTRY_VERIFY(shown_popup(s));
        QCOMPARE(shown_popup(s)->text(), QString("Check the figures"));
        // The user clicks into the popup's text and goes to its end before typing.
        QTextEdit* field = shown_popup(s)->findChild<QTextEdit*>();
        QVERIFY(field);
        s.input().click(Scenario::centre_of(field));
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+End"))));
        QString failure;
        const QList<QJsonObject> annots = finish_note_and_save(s, pdf, failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(annots.size(), 1);
        QCOMPARE(annots[0].value("/Contents").toString(), QString("u:Check the figures, please; they jump."));
        QCOMPARE(annots[0].value("/T").toString(), QString("u:Reviewer"));
    }
};

PELMAR_SCENARIO_MAIN(TestSavedEditsWindow)
#include "test_saved_edits_window.moc"
