// Rows of the window table for the tool entries: File › Print to a PDF file, File › Export of a page image,
// Tools › Compare PDF…, Tools › OCR › OCR Page on a scan, Tools › Sign › Add Signature… and Verify
// Signature…. Outcomes are read from outside: pdftotext and pdfsig on the written files, Qt's image reader,
// the find command's hits.
#include <QSignalSpy>
#include <QTest>

#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QSpinBox>
#include <QTableWidget>

#include "app/composition.h"
#include "bridge/pdfium_bridge.h"
#include "bus/command_router.h"
#include "handlers/ocr_handler.h"
#include "handlers/search_handler.h"
#include "handlers/sign_handler.h"
#include "handlers/tool_command_ids.h"
#include "tests/scenario/outside_checks.h"
#include "tests/scenario/scenario.h"
#include "ui/main_window/main_window.h"

// The rows of one file share a translation unit with their neighbours (a unity build); their own namespace
// keeps their file-local helpers apart.
namespace rows_tools {

using pelmar::scenario::Scenario;

namespace {

const QStringList kPages{
    QStringLiteral("Dear Jenny, the quarterly report is enclosed; please check page two."),
    QStringLiteral("Figures for July and August, typed quickly, may hold a typo or two."),
    QStringLiteral("Yours gratefully, Peggy Quayle (Sydney office)."),
};

template <class Handler>
Handler* handler_of(Scenario& s, const char* key) {
    return dynamic_cast<Handler*>(s.program().handler(QString::fromLatin1(key)));
}

}  // namespace

// File › Print… to a PDF file: the printed file has the document's pages, text and all.
PELMAR_SCENARIO_ROW(toolsPrintToPdfFileHasThePages) {
    const QString doc = s.make_document("letter.pdf", kPages);
    QVERIFY(s.open(doc));
    const QString printed = s.path("printed.pdf");
    s.prompts().on_exec = [printed](QDialog& dialog) {
        auto* print = qobject_cast<QPrintDialog*>(&dialog);
        if (!print) return 0;
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(printed);
        return int(QDialog::Accepted);
    };
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+P"))));
    QVERIFY(Scenario::wait([&] { return QFile::exists(printed); }, 20000));
    for (int page = 0; page < kPages.size(); ++page) {
        QTRY_COMPARE_WITH_TIMEOUT(
            pelmar::scenario::pdf_text(printed, page + 1).value_or(QString()).simplified(), kPages[page],
            10000);
    }
}

// File › Export › Pages as PNG Images…: the image has the size of the page at the chosen resolution.
PELMAR_SCENARIO_ROW(toolsExportPngMatchesTheResolution) {
    QVERIFY(s.open(s.make_document("letter.pdf", kPages)));
    const QString png = s.path("page.png");
    s.prompts().on_exec = [png](QDialog& dialog) {
        auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("export_path"));
        if (!path) return 0;
        path->setText(png);
        dialog.findChild<QSpinBox*>(QStringLiteral("export_dpi"))->setValue(120);
        return int(QDialog::Accepted);
    };
    QVERIFY(s.choose(
        {QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("Pages as PNG Images...")}));
    QVERIFY(Scenario::wait([&] { return !QImage(png).isNull(); }, 20000));
    const QImage image(png);
    QVERIFY2(qAbs(image.width() - 1020) <= 1 && qAbs(image.height() - 1320) <= 1,  // Letter at 120 dpi
             qPrintable(QStringLiteral("%1 x %2").arg(image.width()).arg(image.height())));
}

// Tools › Compare PDF… with a file that differs on page 2 only: that page is listed, and no other.
PELMAR_SCENARIO_ROW(toolsCompareListsTheDifferingPage) {
    QVERIFY(s.open(s.make_document("letter.pdf", kPages)));
    QStringList changed = kPages;
    changed[1] = QStringLiteral("Figures for June and August, typed slowly, may hold a typo or two.");
    s.prompts().files.enqueue(s.make_document("changed.pdf", changed));
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+Shift+C"))));
    QListWidget* list = nullptr;
    QVERIFY(Scenario::wait(
        [&] { return (list = s.window().findChild<QListWidget*>(QStringLiteral("compare_differences"))); },
        20000));
    QCOMPARE(list->count(), 1);
    QVERIFY2(list->item(0)->text().startsWith(QStringLiteral("Page 2 ↔ page 2")),
             qPrintable(list->item(0)->text()));
}

// Tools › OCR › OCR Page on a scan made from a typed page: the words are found, and the saved file has them.
PELMAR_SCENARIO_ROW(toolsOcrMakesAScanFindableAndSaved) {
    const QString typed = s.make_document("typed.pdf", kPages);
    const QString scan = s.path("scan.pdf");
    {
        pelmar::PdfiumBridge bridge;
        QVERIFY(bridge.open(typed));
        const QImage image = bridge.render_page(2, 300.0f / 72);
        QPdfWriter writer(scan);
        writer.setPageSize(QPageSize(QPageSize::Letter));
        writer.setPageMargins({0, 0, 0, 0});
        writer.setResolution(300);
        QPainter painter(&writer);
        painter.drawImage(QRect(QPoint(0, 0), image.size()), image);
    }
    QVERIFY(s.open(scan));
    auto* ocr = handler_of<pelmar::OcrHandler>(s, "ocr");
    QVERIFY(ocr);
    QSignalSpy recognised(ocr, &pelmar::OcrHandler::pages_recognised);
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("OCR"), QStringLiteral("OCR Page")}));
    QVERIFY(recognised.wait(120000));
    auto* search = handler_of<pelmar::SearchHandler>(s, "search");
    QVERIFY(search);
    QSignalSpy finished(search, &pelmar::SearchHandler::search_finished);
    s.program().router().issue(pelmar::cmd::VIEW_SEARCH, 0, QStringLiteral("Menu"), {{"query", "Quayle"}});
    QVERIFY(!finished.isEmpty() || finished.wait(10000));
    QCOMPARE(finished.last()[0].toInt(), 1);
    QVERIFY(s.input().key(QKeySequence(QStringLiteral("Ctrl+S"))));
    QTRY_VERIFY_WITH_TIMEOUT(pelmar::scenario::pdf_text(scan).value_or(QString()).contains("Peggy Quayle"),
                             20000);
}

// Tools › Sign › Add Signature… then pdfsig verifies the signed copy; a byte changed after signing makes
// Verify Signature… report the change.
PELMAR_SCENARIO_ROW(toolsSignVerifiesAndAChangedByteIsReported) {
    const QString doc = s.make_document("letter.pdf", kPages);
    const QString p12 = pelmar::scenario::make_identity(s.path(QString()), QStringLiteral("Scenario Signer"));
    QVERIFY(!p12.isEmpty());
    QVERIFY(s.open(doc));
    const QString signed_path = s.path("letter-signed.pdf");
    s.prompts().files << p12 << signed_path;
    s.prompts().texts << QStringLiteral("pw");
    QVERIFY(s.choose({QStringLiteral("Tools"), QStringLiteral("Sign"), QStringLiteral("Add Signature...")}));
    QVERIFY(Scenario::wait([&] { return QFile::exists(signed_path); }, 20000));
    const QString report = pelmar::scenario::run_program("pdfsig", {signed_path});
    QVERIFY2(report.contains("Signature is Valid") && report.contains("Scenario Signer"), qPrintable(report));

    QFile file(signed_path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf("Ghostscript");
    QVERIFY(at > 0);
    bytes[at] = 'H';
    file.seek(0);
    file.write(bytes);
    file.close();
    QVERIFY(s.open(signed_path));
    QStringList statuses;
    s.prompts().on_exec = [&statuses](QDialog& dialog) {
        if (auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("signature_table"))) {
            for (int row = 0; row < table->rowCount(); ++row) statuses << table->item(row, 2)->text();
        }
        return 0;
    };
    QVERIFY(
        s.choose({QStringLiteral("Tools"), QStringLiteral("Sign"), QStringLiteral("Verify Signature...")}));
    QVERIFY(Scenario::wait([&] { return !statuses.isEmpty(); }, 20000));
    QCOMPARE(statuses, QStringList{QStringLiteral("Document changed after signing")});
}

}  // namespace rows_tools
