/*
 * Checks the crop dialog against a real two-page PDF, and the blank-line rules beneath it against
 * images painted in memory. initTestCase writes the PDF, opens it through a bridge and registers
 * that bridge under a tab number, which window_ carries as a property. A dialog parented to
 * window_ reaches the page through that number, so the setup must come before the dialog tests.
 * Page 0 holds a black box and page 1 is blank. Results are read from the dialog's child widgets,
 * its crop rectangles and its crop_requested signal.
 */
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "tests/support/fixture_pdf.h"
#include "ui/dialogs/crop_dialog.h"
#include "ui/dialogs/margin_detection.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_crop_dialog {

using namespace pelmar;
using namespace pelmar::ui::dialogs;

namespace {

const QSizeF kA4(595, 842);
// The bridge's registration and the window's property must use this same number, or the dialog
// finds no page.
constexpr int kTab = 4711;

// Widgets are looked up by object name and used without a null check, so renaming one in the
// dialog means changing the string here too.
double margin(QDialog& d, const char* name) {
    return d.findChild<QDoubleSpinBox*>(QString::fromLatin1(name))->value();
}

QString label(QDialog& d, const char* name) {
    return d.findChild<QLabel*>(QString::fromLatin1(name))->text();
}

// A white image of the crop dialog's rendering size with a content block at columns 36..261, rows 50..380.
QImage rendered_page(QColor content = Qt::black) {
    // Half of the 595 x 842 pt page, rounded down. The block matches the PDF box at that scale:
    // columns 72 / 2 = 36 up to 524 / 2 = 262, exclusive, and rows 100 / 2 = 50 up to 762 / 2 =
    // 381, exclusive.
    QImage image(297, 421, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 50; y <= 380; ++y) {
        for (int x = 36; x <= 261; ++x) image.setPixel(x, y, content.rgb());
    }
    return image;
}

}  // namespace

class TestCropDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        test::PageSpec content;
        content.size = kA4;
        // The y value counts up from the bottom of the page: the box spans 80 to 742, leaving 100
        // pt above it and 80 pt below.
        content.rects.append(test::FilledRect{QRectF(72, 80, 452, 662), Qt::black});
        test::PageSpec blank;
        blank.size = kA4;
        QString error;
        const QString path = dir_.filePath(QStringLiteral("crop.pdf"));
        // The order fixes the page indexes used below: 0 has content, 1 is blank.
        QVERIFY2(test::make_pdf(path, {content, blank}, &error), qPrintable(error));
        QVERIFY(bridge_.open(path));
        BridgeManager::instance().register_bridge(&bridge_, kTab);
        window_.setProperty("active_tab_id", kTab);
    }
    void cleanupTestCase() {
        // The manager is a singleton that outlives this object, so the bridge is taken out before
        // it is closed and destroyed.
        BridgeManager::instance().unregister_bridge(kTab);
        bridge_.close();
    }

    // The content (a box at 72, 80, 452 x 662) keeps the "Min margin" (10 pt by default) around it.
    void detectionFindsTheBlankMarginsOfTheTabsPage() {
        CropDialog d(kA4, 2, 0, &window_);
        // No click is made: detection starts by itself and its result arrives while the event loop
        // runs, hence the waiting check.
        QTRY_VERIFY(label(d, "detect_result").startsWith(QStringLiteral("Detected:")));
        // Each blank margin less 10 pt: left 72 - 10 = 62, top 100 - 10 = 90, right 595 - 524 - 10
        // = 61, bottom 80 - 10 = 70. That leaves 595 - 123 = 472 by 842 - 160 = 682.
        QCOMPARE(margin(d, "margin_left"), 62.0);
        QCOMPARE(margin(d, "margin_top"), 90.0);
        QCOMPARE(margin(d, "margin_right"), 61.0);
        QCOMPARE(margin(d, "margin_bottom"), 70.0);
        QCOMPARE(label(d, "detect_result"),
                 QStringLiteral("Detected:\n   Crop: 472 × 682 pt\n   Removed: 123 pt H, 160 pt V"));
        QCOMPARE(label(d, "size_points"), QStringLiteral("472.0 × 682.0 pt"));
        // The same box in two coordinate systems: y is the bottom margin, 70, in PDF space and the
        // top margin, 90, in widget space.
        QCOMPARE(d.crop_rect_pdf(), QRectF(62, 70, 472, 682));
        QCOMPARE(d.crop_rect_widget(), QRectF(62, 90, 472, 682));
        QVERIFY(!d.findChild<QLabel*>(QStringLiteral("crop_preview"))->pixmap().isNull());
    }

    void applyToAllPagesSendsTheOneRectangle() {
        CropDialog d(kA4, 2, 0, &window_);
        // Called directly, detection finishes before it returns, so the margins can be used at
        // once.
        d.on_auto_detect_clicked();
        for (QRadioButton* r : d.findChildren<QRadioButton*>()) {
            if (r->text().startsWith(QStringLiteral("All pages"))) r->setChecked(true);
        }
        QSignalSpy requested(&d, &CropDialog::crop_requested);
        d.findChild<QPushButton*>(QStringLiteral("apply_button"))->click();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().at(0).toRectF(), QRectF(62, 70, 472, 682));
        QCOMPARE(requested.first().at(1).value<CropScope>(), AllPages);
        // Page numbers in the signal count from zero, and the single rectangle applies to all of
        // them.
        QCOMPARE(requested.first().at(2).value<QList<int>>(), (QList<int>{0, 1}));
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    void blankPageGivesAnInvalidBox() {
        CropDialog d(kA4, 2, 1, &window_);
        d.on_auto_detect_clicked();
        QCOMPARE(label(d, "size_points"), QStringLiteral("⚠️ Invalid"));
        QVERIFY(!d.findChild<QPushButton*>(QStringLiteral("apply_button"))->isEnabled());
        // With no content to keep, the rectangle is all zeros rather than the full page, and Apply
        // is disabled.
        QCOMPARE(d.crop_rect_pdf(), QRectF(0, 0, 0, 0));
    }

    void withoutABridgeNothingIsDetected() {
        // The bridge is still registered, but this parent lacks the active_tab_id property.
        // Detection then changes nothing, and the crop stays the whole page.
        QWidget elsewhere;
        CropDialog d(kA4, 2, 0, &elsewhere);
        d.on_auto_detect_clicked();
        QCOMPARE(label(d, "detect_result"), QStringLiteral("ℹ️  Not detected yet"));
        QCOMPARE(d.crop_rect_pdf(), QRectF(0, 0, 595, 842));
    }

    void emptyCustomRangeKeepsTheDialogOpen() {
        CropDialog d(kA4, 2, 0, &window_);
        for (QRadioButton* r : d.findChildren<QRadioButton*>()) {
            if (r->text() == QStringLiteral("Custom range:")) r->setChecked(true);
        }
        QCOMPARE(label(d, "scope_info"), QStringLiteral("⚠️ No pages selected"));
        QSignalSpy requested(&d, &CropDialog::crop_requested);
        // The slot is called directly, so the refusal is tested in the handler itself and does not
        // depend on the button's state.
        d.on_apply_clicked();
        QCOMPARE(requested.count(), 0);
        QVERIFY(d.result() != int(QDialog::Accepted));
    }

    void manualModeEnablesTheMarginsAndValidityNeedsOnePoint() {
        CropDialog d(kA4, 2, 0, &window_);
        auto* left = d.findChild<QDoubleSpinBox*>(QStringLiteral("margin_left"));
        QVERIFY(!left->isEnabled());
        for (QRadioButton* r : d.findChildren<QRadioButton*>()) {
            if (r->text() == QStringLiteral("Manual margins")) r->setChecked(true);
        }
        QVERIFY(left->isEnabled());
        d.on_reset_clicked();
        left->setValue(300);
        // The width left is 595 - 300 - 294.5 = 0.5 pt, which is too small. With 294 it is exactly
        // 1 pt and valid, so the limit is inclusive.
        d.findChild<QDoubleSpinBox*>(QStringLiteral("margin_right"))->setValue(294.5);
        QCOMPARE(label(d, "size_points"), QStringLiteral("⚠️ Invalid"));
        d.findChild<QDoubleSpinBox*>(QStringLiteral("margin_right"))->setValue(294);
        QVERIFY(label(d, "size_points").startsWith(QStringLiteral("1.0 × ")));
    }

    void blankLineRules_data() {
        QTest::addColumn<int>("sensitivity");
        QTest::addColumn<bool>("white");
        QTest::addColumn<bool>("uniform");
        QTest::addColumn<QRgb>("border");
        QTest::addColumn<bool>("blank");
        const QRgb light = qRgb(231, 240, 235);
        const QRgb grey = qRgb(128, 128, 128);
        QTest::newRow("low sensitivity: light row blank") << 0 << true << true << light << true;
        QTest::newRow("high sensitivity: light row content") << 2 << true << true << light << false;
        QTest::newRow("high sensitivity: 252 blank") << 2 << true << false << qRgb(252, 253, 255) << true;
        QTest::newRow("uniform only: grey blank") << 1 << false << true << grey << true;
        // Enabled rules must all agree: a grey line is uniform but not white, so it counts as
        // content. With no rule enabled, even pure white is content.
        QTest::newRow("both: grey content") << 1 << true << true << grey << false;
        QTest::newRow("neither: white content") << 1 << false << false << qRgb(255, 255, 255) << false;
    }
    void blankLineRules() {
        QFETCH(int, sensitivity);
        QFETCH(bool, white);
        QFETCH(bool, uniform);
        QFETCH(QRgb, border);
        QFETCH(bool, blank);
        QImage image(20, 10, QImage::Format_RGB32);
        // A single colour fills the image, so row 0 and column 0 must give the same answer.
        image.fill(border);
        const BlankRule rule{threshold_from_sensitivity(sensitivity), white, uniform};
        QCOMPARE(is_blank_row(image, 0, rule), blank);
        QCOMPARE(is_blank_col(image, 0, rule), blank);
        if (uniform && !white) {
            // One black pixel is enough to break uniformity. Only the row is checked again, as the
            // pixel at x = 5 lies outside column 0.
            image.setPixel(5, 0, qRgb(0, 0, 0));
            QVERIFY(!is_blank_row(image, 0, rule));
        }
    }

    void noRuleMeansNoMargin() {
        const ContentBounds b = find_content_bounds(rendered_page(), BlankRule{245, false, false});
        QCOMPARE(b.left, 0);
        QCOMPARE(b.top, 0);
        // right_edge is one past the last content column, while last_row is the last content row
        // itself, hence the + 1 below. The full width gives 595 - 2 * 297 = 1, the point lost when
        // 297.5 was rounded down.
        QCOMPARE(595 - 2 * b.right_edge, 1);
        QCOMPARE(842 - 2 * (b.last_row + 1), 0);
        const ContentBounds c = find_content_bounds(rendered_page(), BlankRule{});
        QCOMPARE(c.left, 36);
        QCOMPARE(c.top, 50);
        QCOMPARE(c.right_edge, 262);
        QCOMPARE(c.last_row, 380);
    }

private:
    // Members are destroyed in reverse order, so the bridge goes before the directory holding its
    // PDF is removed.
    QTemporaryDir dir_;
    PdfiumBridge bridge_;
    QWidget window_;
};

}  // namespace test_crop_dialog

// The macro defines main, so it has to stand outside the namespace and name the class in full.
QTEST_MAIN(test_crop_dialog::TestCropDialog)
#include "test_crop_dialog.moc"
