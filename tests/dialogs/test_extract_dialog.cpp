/*
 * Drives the page extraction dialog without showing it: each test builds an ExtractDialog, sets
 * its widgets by object name or visible text, then reads back labels, button states or the
 * extract_requested signal. Constructor arguments are the document path, page count, zero-based
 * current page and page size in points. Tests that press Extract attach a QSignalSpy first, and
 * those that get as far as accepting also replace the folder opener, so no real file manager
 * starts. Where a warning box is expected, its handler is armed before the click, because the box
 * blocks until it is answered.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/modal_dialog.h"
#include "ui/dialogs/extract_dialog.h"

using namespace pelmar::ui::dialogs;

namespace {

// A4 in PDF points, 72 to the inch; the pixel and millimetre figures below are derived from it.
const QSizeF kA4(595, 842);

template <typename T>
T* child(QObject* parent, const char* name) {
    // The search is recursive, so widgets nested in group boxes are found too. A missing name
    // aborts the whole run with that name instead of crashing later on a null pointer.
    T* w = parent->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no child %s", name);
    return w;
}

QRadioButton* radio(QDialog& d, const QString& text_start) {
    // The text is matched by its beginning, so a caption may carry a changing tail such as a page
    // number or count.
    for (QRadioButton* r : d.findChildren<QRadioButton*>()) {
        if (r->text().startsWith(text_start)) return r;
    }
    qFatal("no radio %s", qPrintable(text_start));
    return nullptr;
}

void choose_custom_range(ExtractDialog& d, const QString& text) {
    // The scope is switched before the text is set, so the labels read afterwards reflect the
    // custom range.
    radio(d, QStringLiteral("Custom range:"))->setChecked(true);
    child<QLineEdit>(&d, "range_edit")->setText(text);
}

}  // namespace

class TestExtractDialog : public QObject {
    Q_OBJECT
private slots:
    void scopeInfoShowsTheUnderstoodRange() {
        ExtractDialog d(QStringLiteral("/tmp/report.pdf"), 20, 0, kA4);
        choose_custom_range(d, QStringLiteral("1-5, 7, 9-11"));
        // 1-5 gives five pages, 7 one and 9-11 three, so nine in all. The label lists the first
        // eight and counts page 11 as the one left over.
        QCOMPARE(child<QLabel>(&d, "scope_info")->text(),
                 QStringLiteral("→ 9 page(s): 1, 2, 3, 4, 5, 7, 9, 10, ... (+1 more)"));
        QVERIFY(child<QPushButton>(&d, "extract_button")->isEnabled());
        // An open-ended range selects nothing, and the button must follow the label back to
        // disabled.
        child<QLineEdit>(&d, "range_edit")->setText(QStringLiteral("5-"));
        QCOMPARE(child<QLabel>(&d, "scope_info")->text(), QStringLiteral("⚠️ No pages selected"));
        QVERIFY(!child<QPushButton>(&d, "extract_button")->isEnabled());
    }

    void rasterEstimateOfAnA4Page_data() {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("pixels");
        // Pixels are points * dpi / 72 with the fraction cut off: 595 * 150 / 72 = 1239.58 gives
        // 1239, where rounding would give 1240.
        QTest::newRow("150") << 150 << QStringLiteral("1239 × 1754 px  (150 DPI)");
        QTest::newRow("300") << 300 << QStringLiteral("2479 × 3508 px  (300 DPI)");
    }
    void rasterEstimateOfAnA4Page() {
        QFETCH(int, dpi);
        QFETCH(QString, pixels);
        ExtractDialog d(QStringLiteral("/tmp/report.pdf"), 3, 0, kA4);
        child<QComboBox>(&d, "format_combo")->setCurrentIndex(Png);
        child<QSpinBox>(&d, "dpi_spin")->setValue(dpi);
        const QString text = child<QLabel>(&d, "size_estimate")->text();
        QVERIFY2(text.contains(pixels), qPrintable(text));
        // The paper size does not depend on the resolution: 595 * 25.4 / 72 = 209.9 and 842 * 25.4
        // / 72 = 297.0.
        QVERIFY2(text.contains(QStringLiteral("209.9 × 297.0 mm")), qPrintable(text));
        // Switching the same dialog back to PDF must replace the pixel estimate, since pages are
        // then not rasterised.
        child<QComboBox>(&d, "format_combo")->setCurrentIndex(Pdf);
        QVERIFY(child<QLabel>(&d, "size_estimate")->text().startsWith(QStringLiteral("Vector format")));
    }

    void unknownPageSizeIsSaid() {
        // A zero size stands for a page whose dimensions could not be determined; the estimate
        // must say so instead of showing 0 × 0.
        ExtractDialog d(QStringLiteral("/tmp/report.pdf"), 3, 0, QSizeF(0, 0));
        child<QComboBox>(&d, "format_combo")->setCurrentIndex(Jpg);
        QCOMPARE(child<QLabel>(&d, "size_estimate")->text(), QStringLiteral("⚠️ Unknown page size"));
        // isHidden() reports the widget's own hidden state. isVisible() would be false for both
        // formats, because the dialog itself is never shown.
        QVERIFY(!child<QSpinBox>(&d, "quality_spin")->isHidden());
        child<QComboBox>(&d, "format_combo")->setCurrentIndex(Png);
        QVERIFY(child<QSpinBox>(&d, "quality_spin")->isHidden());
    }

    void previewNamesFollowThePattern_data() {
        QTest::addColumn<int>("naming");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("first");
        // The page number and the running counter are separate: page 5 is the first file written,
        // hence page5 followed by 001.
        QTest::newRow("base + page") << int(BasePage) << QString() << QStringLiteral("report_page5_001.png");
        QTest::newRow("sequential") << int(Sequential) << QString() << QStringLiteral("report_page-001.png");
        // An empty prefix falls back to "extracted", so a file name never starts with the bare
        // counter.
        QTest::newRow("empty prefix")
            << int(CustomPrefix) << QString() << QStringLiteral("extracted_001.png");
        // Blanks around the prefix are trimmed before the name is built.
        QTest::newRow("prefix") << int(CustomPrefix) << QStringLiteral(" my_output ")
                                << QStringLiteral("my_output_001.png");
    }
    void previewNamesFollowThePattern() {
        QFETCH(int, naming);
        QFETCH(QString, prefix);
        QFETCH(QString, first);
        // The base name ends at the first dot, so "report.v2.pdf" must yield "report" and not
        // "report.v2".
        ExtractDialog d(QStringLiteral("/tmp/report.v2.pdf"), 20, 0, kA4);
        choose_custom_range(d, QStringLiteral("5, 9"));
        child<QComboBox>(&d, "format_combo")->setCurrentIndex(Png);
        child<QComboBox>(&d, "naming_combo")->setCurrentIndex(naming);
        child<QLineEdit>(&d, "prefix_edit")->setText(prefix);
        const QStringList lines = child<QLabel>(&d, "file_preview")->text().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("Preview (2 file(s) will be created):"));
        QCOMPARE(lines.value(1), QStringLiteral("  ") + first);
    }

    void tenPagesPreviewFourNames() {
        ExtractDialog d(QStringLiteral("/tmp/report.pdf"), 10, 0, kA4);
        radio(d, QStringLiteral("All pages"))->setChecked(true);
        const QStringList lines = child<QLabel>(&d, "file_preview")->text().split(QLatin1Char('\n'));
        // Six lines are the heading, four names and the closing count, 10 - 4 = 6.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first(), QStringLiteral("Preview (10 file(s) will be created):"));
        QCOMPARE(lines.last(), QStringLiteral("  … (+6 more)"));
    }

    // The files must be named as the preview shows: with "Custom prefix" the request carries the prefix.
    void customPrefixPreviewIsTheNameSent() {
        QTemporaryDir dir;
        ExtractDialog d(dir.filePath(QStringLiteral("scan.final.pdf")), 4, 1, kA4);
        // The stub reports success without launching anything on the machine that runs the tests.
        d.set_folder_opener([](const QUrl&) { return true; });
        QCOMPARE(d.base_name(), QStringLiteral("scan"));
        // The default output folder sits beside the document and is named after its base name.
        QCOMPARE(d.output_folder(), dir.path() + QStringLiteral("/scan_extracted"));
        child<QComboBox>(&d, "naming_combo")->setCurrentIndex(CustomPrefix);
        child<QLineEdit>(&d, "prefix_edit")->setText(QStringLiteral("chapter"));
        QVERIFY(child<QLabel>(&d, "file_preview")->text().contains(QStringLiteral("chapter_001.pdf")));
        QSignalSpy requested(&d, &ExtractDialog::extract_requested);
        child<QPushButton>(&d, "extract_button")->click();
        QCOMPARE(requested.count(), 1);
        const QList<QVariant> args = requested.first();
        // No scope was chosen, so the default applies: the current page, sent as the zero-based
        // index 1 given to the constructor.
        QCOMPARE(args.at(0).value<QList<int>>(), QList<int>{1});
        QCOMPARE(args.at(4).value<NamingMode>(), CustomPrefix);
        QCOMPARE(args.at(6).toString(), QStringLiteral("chapter"));
        // Arguments 7 and 8 are the resolution and the JPEG quality; both travel with the request
        // even when the format is PDF, and here they hold their defaults.
        QCOMPARE(args.at(7).toInt(), 150);
        QCOMPARE(args.at(8).toInt(), 90);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    void prefixThatIsAPathIsRefused() {
        QTemporaryDir dir;
        ExtractDialog d(dir.filePath(QStringLiteral("a.pdf")), 4, 0, kA4);
        d.set_folder_opener([](const QUrl&) { return true; });
        child<QComboBox>(&d, "naming_combo")->setCurrentIndex(CustomPrefix);
        child<QLineEdit>(&d, "prefix_edit")->setText(QStringLiteral("../../outside"));
        QSignalSpy requested(&d, &ExtractDialog::extract_requested);
        QString warning;
        // Must be armed before the click: the warning runs its own event loop, and click() does
        // not return until the box is closed.
        pelmar::test::when_modal<QMessageBox>([&warning](QMessageBox* box) {
            warning = box->text();
            box->accept();
        });
        child<QPushButton>(&d, "extract_button")->click();
        QVERIFY2(warning.contains(QStringLiteral("../../outside")), qPrintable(warning));
        // A refused prefix must stop before the request goes out, or files could land outside the
        // chosen folder.
        QCOMPARE(requested.count(), 0);
        // Rejected is also the initial result of a dialog, so this shows that accept() was not
        // reached.
        QCOMPARE(d.result(), int(QDialog::Rejected));
    }

    // "Open folder after extract" opens the folder it sent, after the request; unchecked, nothing is opened.
    void openFolderAfterExtractOpensTheOutputFolder_data() {
        QTest::addColumn<bool>("checked");
        QTest::newRow("checked") << true;
        QTest::newRow("unchecked") << false;
    }
    void openFolderAfterExtractOpensTheOutputFolder() {
        QFETCH(bool, checked);
        QTemporaryDir dir;
        // None of the three nested levels exists yet, so the click has to create the whole path.
        const QString folder = dir.filePath(QStringLiteral("deep/er/out"));
        ExtractDialog d(dir.filePath(QStringLiteral("book.pdf")), 3, 0, kA4);
        QList<QUrl> opened;
        // Stays at -1 if the opener is never called, which tells that case apart from being called
        // before the request, when it would be 0.
        int requests_before_open = -1;
        QSignalSpy requested(&d, &ExtractDialog::extract_requested);
        // Recording the spy's count at the moment of opening is what proves the order: 1 means the
        // request had already been sent.
        d.set_folder_opener([&](const QUrl& url) {
            requests_before_open = int(requested.count());
            opened.append(url);
            return true;
        });
        d.findChild<QCheckBox*>(QStringLiteral("open_after"))->setChecked(checked);
        // This check box is found by its caption. It is ticked before the path is entered so that
        // the typed folder is the one used.
        for (QCheckBox* box : d.findChildren<QCheckBox*>()) {
            if (box->text() == QStringLiteral("Custom folder:")) box->setChecked(true);
        }
        child<QLineEdit>(&d, "folder_edit")->setText(folder);
        child<QPushButton>(&d, "extract_button")->click();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().at(5).toString(), folder);
        QVERIFY(QFileInfo(folder).isDir());
        if (checked) {
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
            QCOMPARE(requests_before_open, 1);
        } else {
            QVERIFY(opened.isEmpty());
        }
    }

    void emptyCustomRangeWarnsAndStaysOpen() {
        ExtractDialog d(QStringLiteral("/tmp/report.pdf"), 3, 0, kA4);
        choose_custom_range(d, QStringLiteral("abc"));
        QSignalSpy requested(&d, &ExtractDialog::extract_requested);
        QString warning;
        pelmar::test::when_modal<QMessageBox>([&warning](QMessageBox* box) {
            warning = box->text();
            box->accept();
        });
        // The slot is called directly because the button is disabled when no page is selected, and
        // click() on a disabled button does nothing.
        d.on_extract_clicked();
        QCOMPARE(warning, QStringLiteral("No pages selected."));
        QCOMPARE(requested.count(), 0);
    }
};

// A QApplication is needed for the widgets. The moc include after it is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestExtractDialog)
#include "test_extract_dialog.moc"
