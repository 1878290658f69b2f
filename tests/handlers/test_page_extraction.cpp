/*
 * Extracts pages from a three-page PDF through DocumentOpsHandler and checks the files written,
 * their names and the signals that report the outcome. A typical test opens the PDF as a tab,
 * sends a command with pages, folder and options, and calls wait() before it looks at the results.
 * The immediate answer tells only whether the request was accepted; pages can still fail later,
 * and extract_finished then carries the outcome. Bad requests are turned down at once, without
 * that signal. The naming and format rules are also tested directly, without a document.
 */
#include <QSignalSpy>
#include <QTest>

#include <QImageReader>

#include "handlers/document_ops_handler.h"
#include "handlers/extract_naming.h"
#include "handlers/page_command_ids.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_page_extraction {

using pelmar::DocumentOpsHandler;
using pelmar::HandlerResult;
using pelmar::test::command;
using pelmar::test::QpdfJson;
using pelmar::test::RegisteredTab;
namespace cmd = pelmar::cmd;
namespace extract = pelmar::extract;

namespace {

// RegisteredTab and the command must carry the same id, since that is how the handler finds the
// open document.
constexpr int kTab = 4;

// Keeps the last two arguments of each progress signal, the pages done and the total. The inner
// list is wrapped in a QVariant because appending a plain QVariantList would join its items to
// `out` instead of nesting them.
QVariantList progress_values(const QSignalSpy& spy) {
    QVariantList out;
    for (const QList<QVariant>& args : spy) {
        out << QVariant(QVariantList{args[2], args[3]});
    }
    return out;
}

}  // namespace

class TestPageExtraction : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString three_;  // three Letter pages of text

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Enough text per page that a one-page copy passes the bridge's minimum output size.
        three_ = dir_.filePath("three.pdf");
        QList<pelmar::test::PageSpec> pages(3);
        for (int i = 0; i < 3; ++i) {
            pages[i].text.append(pelmar::test::TextRun{QStringLiteral("Page %1").arg(i + 1), 72, 740});
            // Thirty lines, 20 points apart, run from y = 700 down to y = 120, so they all stay on
            // the page and below the heading at 740.
            for (int line = 0; line < 30; ++line) {
                pages[i].text.append(
                    pelmar::test::TextRun{QStringLiteral("Line %1 of a page with enough text").arg(line), 72,
                                          700.0 - 20 * line, 10, QStringLiteral("Times-Roman")});
            }
        }
        QVERIFY(pelmar::test::make_pdf(three_, pages));
    }

    // The call uses page index 4 and sequence number 2, two different values, so a mix-up shows in
    // the name: the page appears as 5, the sequence as 002.
    void namesFilesByPattern_data() {
        QTest::addColumn<int>("naming");
        QTest::addColumn<QString>("name");
        QTest::newRow("sequential") << 0 << "report_page-002.png";
        QTest::newRow("base and page") << 1 << "report_page5_002.png";
        QTest::newRow("base page markup") << 2 << "report_page5_markup_002.png";
        QTest::newRow("custom prefix") << 3 << "report_002.png";
        // An unknown pattern number falls back to pattern 0.
        QTest::newRow("unknown value") << 7 << "report_page-002.png";
    }

    void namesFilesByPattern() {
        QFETCH(int, naming);
        QFETCH(QString, name);
        QCOMPARE(extract::page_file_name(naming, "report", 4, 2, "png"), name);
    }

    void namingHelpers() {
        // The base holds `%2`, which chained QString::arg() calls could take for a placeholder; it
        // must come through unchanged. Three digits is a minimum width, so 1234 is not cut.
        QCOMPARE(extract::page_file_name(0, "a%2b", 0, 1234, "pdf"), QString("a%2b_page-1234.pdf"));
        QCOMPARE(extract::markup_file_name("base", 2, 1, "pdf"), QString("base_page3_markup001.pdf"));
        // The base name ends at the first dot, so `.v2` is dropped along with the suffix.
        QCOMPARE(extract::base_name_of("/out/report.v2.pdf"), QString("report"));
        // A format number outside the known range gives the PDF suffix.
        QCOMPARE(extract::suffix_for_format(-3), QString("pdf"));
        QCOMPARE(extract::suffix_for_format(5), QString("tiff"));
        // The arguments are format and mode. Mode 1 turns format 0 into a rasterised PDF, and the
        // unknown format 9 ends there too, even with mode 0.
        QCOMPARE(extract::whole_page_output(0, 1), extract::OutputKind::RasterPdf);
        QCOMPARE(extract::whole_page_output(9, 0), extract::OutputKind::RasterPdf);
        QCOMPARE(extract::whole_page_output(1, 0), extract::OutputKind::Unsupported);
    }

    void extractsPagesAsReportFiles() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy progress(&handler, &DocumentOpsHandler::operation_progress);
        QSignalSpy finished(&handler, &DocumentOpsHandler::extract_finished);
        QTemporaryDir out;
        // This subfolder does not exist yet, so the handler has to create it. Both the folder and
        // the base name `report` are taken from `out_path`.
        const QString folder = out.filePath("out");
        const HandlerResult r = handler.on_signal(
            command(cmd::DOC_EXTRACT_PAGES,
                    {{"pages", QVariantList{0, 1}}, {"out_path", folder + "/report.pdf"}}, kTab));
        QVERIFY(r.ok);
        handler.wait();
        QCOMPARE(QDir(folder).entryList(QDir::Files),
                 (QStringList{"report_page-001.pdf", "report_page-002.pdf"}));
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            QCOMPARE(QpdfJson(QDir(folder).filePath(name)).page_count(), 1);
        }
        // Progress starts with a report of 0 before the first page, so two pages give three
        // signals.
        QCOMPARE(progress_values(progress),
                 (QVariantList{QVariantList{0, 2}, QVariantList{1, 2}, QVariantList{2, 2}}));
        // The arguments are success, the output folder and the number of files written.
        QCOMPARE(finished.value(0), (QVariantList{true, folder, 2}));
        // Extraction copies pages; the open document must keep all three.
        QCOMPARE(tab.bridge().page_count(), 3);
    }

    // The page command Extract Page writes the page it names, as the page operation does, or says why not;
    // it never answers ok without a file.
    void pageCommandExtractsOrSaysWhyNot() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QTemporaryDir out;
        // Without an output folder there is nowhere to write, so the request is refused. Only the
        // presence of an error text is checked, not its wording.
        const HandlerResult refused = handler.on_signal(command(cmd::PAGE_EXTRACT, {{"page", 1}}, kTab));
        QVERIFY(!refused.ok);
        QVERIFY(!refused.error.isEmpty());
        QVERIFY(QDir(out.path()).isEmpty());
        const HandlerResult r = handler.on_signal(command(
            cmd::PAGE_EXTRACT, {{"page", 1}, {"output_folder", out.path()}, {"base_name", "one"}}, kTab));
        QVERIFY2(r.ok, qPrintable(r.error));
        handler.wait();
        const QStringList files = QDir(out.path()).entryList(QDir::Files);
        QCOMPARE(files, QStringList{"one_page-001.pdf"});  // named by its place in the extraction
        QCOMPARE(QpdfJson(out.filePath(files.first())).page_count(), 1);
    }

    void rasterFormatsWriteImages_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("written");
        // The suffix is `jpg`, but Qt's reader calls the format `jpeg`, so the name and the format
        // need separate columns.
        QTest::newRow("jpg") << 3 << 0 << "p_page-001.jpg" << QByteArray("jpeg");
        QTest::newRow("png") << 4 << 0 << "p_page-001.png" << QByteArray("png");
        QTest::newRow("tiff") << 5 << 0 << "p_page-001.tiff" << QByteArray("tiff");
        QTest::newRow("bmp rasterised by mode") << 6 << 1 << "p_page-001.bmp" << QByteArray("bmp");
    }

    void rasterFormatsWriteImages() {
        QFETCH(int, format);
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QByteArray, written);
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QTemporaryDir out;
        // Page index 2 is extracted alone, yet the expected names end in 001, because pattern 0
        // numbers by place in the request.
        const HandlerResult r = handler.on_signal(command(cmd::DOC_EXTRACT_PAGES,
                                                          {{"pages", QVariantList{2}},
                                                           {"output_folder", out.path()},
                                                           {"base_name", "p"},
                                                           {"format", format},
                                                           {"mode", mode},
                                                           {"dpi", 144}},
                                                          kTab));
        QVERIFY(r.ok);
        handler.wait();
        QImageReader reader(out.filePath(name));
        // QImageReader looks at the data as well as the suffix, so an image saved in the wrong
        // encoding is caught. A missing file gives an empty format and fails here as well.
        QCOMPARE(reader.format(), written);
        // 144 dpi is two pixels per point on a 612 x 792 point page.
        QCOMPARE(reader.size(), QSize(1224, 1584));
    }

    void rasterisedPdfStaysPdf() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QTemporaryDir out;
        // No format or base name is given: the output defaults to PDF and the prefix to `page`,
        // hence the doubled `page_page-001.pdf` below.
        QVERIFY(handler
                    .on_signal(command(
                        cmd::DOC_EXTRACT_PAGES,
                        {{"pages", QVariantList{0}}, {"output_folder", out.path()}, {"mode", 1}}, kTab))
                    .ok);
        handler.wait();
        QFile file(out.filePath("page_page-001.pdf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A PDF starts with this marker, so an image stored under a .pdf name would fail.
        QVERIFY(file.read(5) == "%PDF-");
    }

    void refusesFormatsItCannotWrite_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("contentMode");
        QTest::newRow("eps") << 1 << 0;
        QTest::newRow("svg") << 2 << 0;
        // Asking for markups instead of whole pages does not get round the format check.
        QTest::newRow("svg markups") << 2 << 1;
    }

    void refusesFormatsItCannotWrite() {
        QFETCH(int, format);
        QFETCH(int, contentMode);
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QSignalSpy finished(&handler, &DocumentOpsHandler::extract_finished);
        QTemporaryDir out;
        const HandlerResult r = handler.on_signal(command(cmd::DOC_EXTRACT_PAGES,
                                                          {{"pages", QVariantList{0}},
                                                           {"output_folder", out.path()},
                                                           {"format", format},
                                                           {"content_mode", contentMode}},
                                                          kTab));
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QString("unsupported format"));
        QVERIFY(errors.value(0).value(0).toString().startsWith("Cannot write "));
        // The refusal comes before any work starts, so there is no finished signal, only the
        // error.
        QCOMPARE(finished.size(), 0);
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }

    void failedPageIsCountedNotHidden() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy finished(&handler, &DocumentOpsHandler::extract_finished);
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QTemporaryDir out;
        // Index 7 lies outside the three pages, but the request is still accepted; the page fails
        // only while the job runs, which is why the outcome is read after wait().
        QVERIFY(handler
                    .on_signal(command(cmd::DOC_EXTRACT_PAGES,
                                       {{"pages", QVariantList{7}}, {"output_folder", out.path()}}, kTab))
                    .ok);
        handler.wait();
        QCOMPARE(finished.value(0), (QVariantList{false, out.path(), 0}));
        QCOMPARE(errors.value(0).value(0).toString(), QString("[extract] 1 of 1 pages could not be written"));
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
    }

    void earlyFailures_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty pages") << QVariantMap{{"pages", QVariantList{}}} << "no pages";
        QTest::newRow("pages not a list") << QVariantMap{{"pages", 3}} << "no pages";
        // A base name must not lead out of the output folder. From `inner`, `../up` would put the
        // file in its parent, which is why both folders are checked at the end.
        QTest::newRow("base name with a folder")
            << QVariantMap{{"pages", QVariantList{0}}, {"base_name", "../up"}} << "invalid base_name";
        QTest::newRow("no folder") << QVariantMap{{"pages", QVariantList{0}}, {"output_folder", ""}}
                                   << "no output_folder";
    }

    void earlyFailures() {
        QFETCH(QVariantMap, payload);
        QFETCH(QString, error);
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy done(&handler, &DocumentOpsHandler::operation_finished);
        QSignalSpy finished(&handler, &DocumentOpsHandler::extract_finished);
        QTemporaryDir out;
        const QString inner = out.filePath("inner");
        // Only a missing key is filled in. The row with an empty folder keeps its empty value,
        // which is the case it tests.
        if (!payload.contains("output_folder")) {
            payload.insert("output_folder", inner);
        }
        const HandlerResult r = handler.on_signal(command(cmd::DOC_EXTRACT_PAGES, payload, kTab));
        QCOMPARE(r.error, error);
        // An early failure still sends operation_finished with false, so a listener waiting for
        // the end of the operation is released, while extract_finished stays silent.
        QCOMPARE(done.value(0), (QVariantList{"extract", false}));
        QCOMPARE(finished.size(), 0);
        QVERIFY(QDir(out.path()).entryList(QDir::Files).isEmpty());
        // The folder may never have been created; QDir lists a missing directory as empty, so the
        // check holds either way.
        QVERIFY(QDir(inner).entryList(QDir::Files).isEmpty());
    }

    void extractsOneFilePerMarkup() {
        RegisteredTab tab(kTab, three_);
        pelmar::Annotation a;
        a.type = "Square";
        a.rect = QRectF(100, 100, 50, 40);
        // Both markups go on page index 2, and page 0 gets none.
        QVERIFY(tab.bridge().apply_annotation(2, a));
        a.rect = QRectF(300, 500, 80, 30);
        QVERIFY(tab.bridge().apply_annotation(2, a));
        DocumentOpsHandler handler(nullptr, nullptr);
        QTemporaryDir out;
        const HandlerResult r = handler.on_signal(command(cmd::DOC_EXTRACT_PAGES,
                                                          {{"pages", QVariantList{0, 2}},
                                                           {"output_folder", out.path()},
                                                           {"base_name", "base"},
                                                           {"content_mode", 1}},
                                                          kTab));
        QVERIFY(r.ok);
        handler.wait();
        // The page without markups adds no file and does not fail the run. The page number in the
        // name counts from one, and the markups are numbered from 001.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files),
                 (QStringList{"base_page3_markup001.pdf", "base_page3_markup002.pdf"}));
        const QpdfJson first(out.filePath("base_page3_markup001.pdf"));
        QCOMPARE(first.page_count(), 1);
        // A CropBox holds two corners, not a size: 100 + 50 = 150 and 100 + 40 = 140, the first
        // square's rectangle.
        QCOMPARE(QpdfJson::numbers(first.page(0).value("/CropBox")), (QList<double>{100, 100, 150, 140}));

        // These spies are made after the first run, so index 0 below belongs to the second one,
        // where no requested page has a markup.
        QSignalSpy errors(&handler, &DocumentOpsHandler::doc_op_error);
        QSignalSpy finished(&handler, &DocumentOpsHandler::extract_finished);
        handler.on_signal(
            command(cmd::DOC_EXTRACT_PAGES,
                    {{"pages", QVariantList{0}}, {"output_folder", out.path()}, {"content_mode", 1}}, kTab));
        handler.wait();
        QCOMPARE(errors.value(0).value(0).toString(), QString("No annotations found"));
        QCOMPARE(finished.value(0), (QVariantList{false, out.path(), 0}));
    }

    void extractCroppedValidatesPayload() {
        RegisteredTab tab(kTab, three_);
        DocumentOpsHandler handler(nullptr, nullptr);
        QSignalSpy finished(&handler, &DocumentOpsHandler::extract_finished);
        QTemporaryDir out;
        const QString path = out.filePath("cut.pdf");
        // The method is called directly, so the command id of 0 plays no part in choosing it. A
        // rectangle of zero width is rejected.
        const HandlerResult bad = handler.handle_extract_cropped(
            command(0, {{"out_path", path}, {"page", 0}, {"rect", QRectF(10, 10, 0, 20)}}, kTab));
        QCOMPARE(bad.error, QString("Invalid payload"));
        // Unlike the early failures above, this one does send extract_finished, with an empty
        // folder and a count of 0.
        QCOMPARE(finished.value(0), (QVariantList{false, QString(), 0}));
        const HandlerResult good = handler.handle_extract_cropped(
            command(0, {{"out_path", path}, {"page", 1}, {"rect", QRectF(10, 10, 200, 200)}}, kTab));
        QVERIFY(good.ok);
        // There is no wait() here: the file must be complete when the call returns.
        QCOMPARE(QpdfJson(path).page_count(), 1);
    }
};

}  // namespace test_page_extraction

QTEST_MAIN(test_page_extraction::TestPageExtraction)
#include "test_page_extraction.moc"
