// Rows of the window table for auto-crop: the crop dialog's automatic margins keep "Min margin" clear around
// the glyphs as poppler measures them in the saved file, so no glyph is cut.
#include <QTest>

#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>

#include "tests/bridge/qpdf_json.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "tests/support/fixture_pdf.h"
#include "ui/dialogs/crop_dialog.h"
#include "ui/main_window/main_window.h"
#include "ui/toolbar/doc_ops_toolbar.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace keeps
// their file-local helpers apart.
namespace rows_crop {

using pelmar::scenario::Scenario;
namespace test = pelmar::test;

namespace {

// The extent of the words of page 1 as `pdftotext -bbox` reads them (points, y up); empty when it fails.
QRectF words_extent(const QString& pdf) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                   QStringLiteral("1"), pdf, QStringLiteral("-")});
    if (!process.waitForFinished(30000)) return {};
    const QString html = QString::fromUtf8(process.readAllStandardOutput());
    static const QRegularExpression page_re(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
    static const QRegularExpression word_re(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\""));
    const QRegularExpressionMatch page = page_re.match(html);
    if (!page.hasMatch()) return {};
    const double height = page.captured(2).toDouble();
    QRectF extent;
    for (auto it = word_re.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch w = it.next();
        const QRectF box(QPointF(w.captured(1).toDouble(), height - w.captured(4).toDouble()),
                         QPointF(w.captured(3).toDouble(), height - w.captured(2).toDouble()));
        extent = extent.united(box);
    }
    return extent;
}

}  // namespace

// Auto-detect with "Min margin 10 pt", applied and saved: the written CropBox lies the margin outside the
// words on every side, as poppler measures them in the saved file.
PELMAR_SCENARIO_ROW(autoCropKeepsTheMinMarginAroundTheGlyphs) {
    test::PageSpec page;
    page.text << test::TextRun{QStringLiteral("Wavy yellow text, ending in a wide W"), 71.3, 700.7, 17};
    page.text << test::TextRun{QStringLiteral("jumpy glyphs below"), 101.9, 151.3, 23};
    const QString pdf = s.path(QStringLiteral("crop.pdf"));
    QVERIFY(test::make_pdf(pdf, {page}));
    const QRectF words = words_extent(pdf);
    QVERIFY(!words.isEmpty());
    QVERIFY(s.open(pdf));
    auto* bar = s.window().findChild<pelmar::ui::toolbar::DocumentOpsToolbar*>();
    QVERIFY(bar);
    QString failure = QStringLiteral("the dialog never showed");
    int result = -1;
    s.prompts().on_exec = [&](QDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            if (!QTest::qWaitForWindowActive(&dialog)) return dialog.reject();
            auto* margin = dialog.findChild<QSpinBox*>();
            if (!margin || margin->value() != 10) {
                failure = QStringLiteral("no min margin of 10 pt");
                return dialog.reject();
            }
            QPushButton* detect = nullptr;
            for (QPushButton* b : dialog.findChildren<QPushButton*>())
                if (b->text().contains(QStringLiteral("Auto-Detect"))) detect = b;
            if (!detect) {
                failure = QStringLiteral("no Auto-Detect Now");
                return dialog.reject();
            }
            s.input().click(Scenario::centre_of(detect));
            pelmar::scenario::XInput::settle(300);
            auto* apply = dialog.findChild<QPushButton*>(QStringLiteral("apply_button"));
            if (!apply || !apply->isEnabled()) {
                failure = QStringLiteral("Apply Crop is not usable");
                return dialog.reject();
            }
            failure.clear();
            s.input().click(Scenario::centre_of(apply));
        });
        return result = dialog.exec();
    };
    QVERIFY(s.click_toolbar(bar->crop_action));
    QTRY_VERIFY_WITH_TIMEOUT(result >= 0, 20000);
    s.prompts().on_exec = nullptr;
    QVERIFY2(result == QDialog::Accepted, qPrintable(failure));
    QVERIFY(s.save_with_keys(pdf));
    const test::QpdfJson json(pdf);
    QVERIFY(json.ok());
    const QList<double> box = test::QpdfJson::numbers(json.page(0).value(QStringLiteral("/CropBox")));
    QCOMPARE(box.size(), 4);
    const QRectF crop(QPointF(box[0], box[1]), QPointF(box[2], box[3]));
    // A glyph's ink and its advance (what poppler's word box spans) differ by about a point across, and its
    // ascent or descent by up to two points.
    const double keep_across = 10 - 1;
    const double keep_up_down = 10 - 2;
    const QString where = QStringLiteral("CropBox %1 %2 %3 %4 around words %5 %6 %7 %8")
                              .arg(crop.left()).arg(crop.top()).arg(crop.right()).arg(crop.bottom())
                              .arg(words.left()).arg(words.top()).arg(words.right()).arg(words.bottom());
    QVERIFY2(crop.left() <= words.left() - keep_across, qPrintable(where));
    QVERIFY2(crop.right() >= words.right() + keep_across, qPrintable(where));
    QVERIFY2(crop.top() <= words.top() - keep_up_down, qPrintable(where));  // y up: the lower edges
    QVERIFY2(crop.bottom() >= words.bottom() + keep_up_down, qPrintable(where));
}

}  // namespace rows_crop
