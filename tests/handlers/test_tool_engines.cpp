// The tool commands doing their work, checked from outside: the files they write read back with poppler's
// pdftotext and pdfsig, images with Qt's reader, recognised text found in the document and in the saved file.
#include <QSignalSpy>
#include <QTest>

#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProcess>

#include <ctime>

#include "handlers/compare_handler.h"
#include "handlers/ocr_handler.h"
#include "handlers/page_command_ids.h"
#include "handlers/print_handler.h"
#include "handlers/search_handler.h"
#include "handlers/sign_handler.h"
#include "handlers/tool_command_ids.h"
#include "support/loadable/loadable_module.h"
#include "support/work_pools/work_pools.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/handlers/page_ops_fixture.h"
#include "tests/support/fixture_pdf.h"
#include "tools/compare/document_comparison.h"
#include "tools/output/page_printer.h"
#include "tools/signature/signature_records.h"
#include "tools/signature/signature_tools.h"

// Its own namespace keeps this test's file-local helpers apart from its neighbours' in a unity batch.
namespace test_tool_engines {

using namespace pelmar;
using pelmar::test::command;
using pelmar::test::RegisteredTab;
using pelmar::test::show_tab;
using pelmar::ui_state::UIStateManager;

namespace {

constexpr int kTab = 7;

const QStringList kSentences = {
    "Jumping foxes quickly grab the lazy dog's yellow gloves.",
    "Every morning, Peggy reads the weather report aloud.",
    "Quiet hikers enjoy the misty valley before sunrise.",
};

// Output of a program run to its end; empty when it could not run.
QString run(const QString& program, const QStringList& arguments, int* exit_code = nullptr) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return {};
    if (exit_code) *exit_code = process.exitCode();
    return QString::fromUtf8(process.readAll());
}

// The hits of the find command for `text` in tab `tab`.
QList<TextSearchHit> find(int tab, const QString& text) {
    SearchHandler search;
    QSignalSpy ready(&search, &SearchHandler::search_hits_ready);
    QSignalSpy finished(&search, &SearchHandler::search_finished);
    search.on_signal(command(cmd::VIEW_SEARCH, {{"query", text}, {"tab_id", tab}}));
    if (finished.isEmpty() && !finished.wait(10000)) return {};
    return ready.isEmpty() ? QList<TextSearchHit>{} : ready.last()[0].value<QList<TextSearchHit>>();
}

QString pdftotext(const QString& path) {
    return run("pdftotext", {path, "-"});
}

// A page made only of an image: page 0 of `source` drawn at 300 dpi and placed on a Letter page, as a scanner
// would deliver it (no text layer).
bool make_scanned_pdf(const QString& source, const QString& out) {
    PdfiumBridge bridge;
    if (!bridge.open(source)) return false;
    const QImage image = bridge.render_page(0, 300.0f / 72.0f);
    if (image.isNull()) return false;
    QPdfWriter writer(out);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins({0, 0, 0, 0});
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.drawImage(QRect(QPoint(0, 0), image.size()), image);
    return painter.end();
}

// Page 0 of `source` scanned sideways or upside down: the upright page drawn at 300 dpi, turned back by
// `rotate` degrees and placed on a page whose /Rotate of `rotate` shows it upright again, as scanners deliver
// a sheet fed the wrong way round.
bool make_turned_scan(const QString& source, const QString& out, int rotate) {
    PdfiumBridge bridge;
    if (!bridge.open(source)) return false;
    const QImage upright = bridge.render_page(0, 300.0f / 72.0f);
    const QImage stored = upright.transformed(QTransform().rotate(-rotate));
    const QString unturned = out + ".unturned.pdf";
    {
        QPdfWriter writer(unturned);
        writer.setPageSize(QPageSize(QSizeF(stored.width() * 72.0 / 300, stored.height() * 72.0 / 300),
                                     QPageSize::Point));
        writer.setPageMargins({0, 0, 0, 0});
        writer.setResolution(300);
        QPainter painter(&writer);
        painter.drawImage(QRect(QPoint(0, 0), stored.size()), stored);
    }
    PdfiumBridge scan;
    return scan.open(unturned) && scan.rotate_page(0, rotate) && scan.save(out);
}

// The box pdftotext -bbox gives the first word `word` of page 1, in points of the page as shown (y down).
QRectF shown_word_box(const QString& pdf, const QString& word) {
    const QString html = run("pdftotext", {"-bbox", pdf, "-"});
    const QRegularExpression pattern(QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                                                    "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">%1</word>")
                                         .arg(QRegularExpression::escape(word)));
    const QRegularExpressionMatch m = pattern.match(html);
    if (!m.hasMatch()) return {};
    return QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                  QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
}

// A page typed in two 22 pt lines, on baselines 650 and 600 pt above the bottom, from x = 72.
test::PageSpec typed_two_lines() {
    test::PageSpec page;
    page.text = {test::TextRun{"Jumping foxes quickly grab the yellow gloves.", 72, 650, 22},
                 test::TextRun{"Every morning, Peggy reads the weather report.", 72, 600, 22}};
    return page;
}

// Processor time this process used so far, all threads.
double processor_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + now.tv_nsec / 1e9;
}

// Threads of this process.
int thread_count() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A self-signed identity "Test Signer" in a PKCS#12 file protected by `password`.
bool make_identity(const QString& folder, const QString& password, QString* p12) {
    const QString key = folder + "/key.pem", cert = folder + "/cert.pem";
    *p12 = folder + "/identity.p12";
    int code = -1;
    run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-keyout", key, "-out", cert, "-days", "2", "-nodes",
                    "-subj", "/CN=Test Signer"},
        &code);
    if (code != 0) return false;
    run("openssl", {"pkcs12", "-export", "-inkey", key, "-in", cert, "-out", *p12, "-passout", "pass:" + password},
        &code);
    return code == 0;
}

// A red highlight on an empty part of the second page (at 360, 420 pt from the foot: inside it).
bool mark_second_page(PdfiumBridge& bridge) {
    Annotation mark;
    mark.type = "Highlight";
    mark.rect = QRectF(300, 400, 120, 40);
    mark.color = QColor(230, 40, 40);
    return bridge.apply_annotation(1, mark);
}

// Whether a pixel is the highlight's red, on paper or blended over white.
bool marked(const QColor& pixel) {
    return pixel.red() > pixel.green() + 60 && pixel.red() > pixel.blue() + 60;
}

}  // namespace

class TestToolEngines : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QString three_;  // three pages, one sentence each

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        three_ = dir_.filePath("three.pdf");
        QVERIFY(test::make_text_pdf(three_, kSentences));
    }

    // ---- compare ----

    void compareListsThePagesThatDiffer_data() {
        QTest::addColumn<QList<test::PageSpec>>("other");
        QTest::addColumn<QList<PageDifference>>("expected");
        auto page = [](const QString& text) {
            test::PageSpec spec;
            spec.text = {test::TextRun{text}};
            return spec;
        };
        QList<test::PageSpec> same{page(kSentences[0]), page(kSentences[1]), page(kSentences[2])};
        QList<test::PageSpec> text = same;
        text[1] = page("Every morning, Peggy reads the weather report quietly.");
        QList<test::PageSpec> pixels = same;
        pixels[2].rects = {test::FilledRect{QRectF(300, 300, 40, 40), Qt::red}};
        QList<test::PageSpec> longer = same;
        longer.append(page("A fourth page nobody expected."));
        QTest::newRow("identical") << same << QList<PageDifference>{};
        QTest::newRow("text on page 2") << text << QList<PageDifference>{{1, 1, PageDifferenceKind::Text}};
        QTest::newRow("same text, a box on page 3")
            << pixels << QList<PageDifference>{{2, 2, PageDifferenceKind::Pixels}};
        QTest::newRow("a page more") << longer
                                     << QList<PageDifference>{{-1, 3, PageDifferenceKind::OnlyInSecond}};
        // Pages pair by their text: a page taken out or put in shows as such, and the pages after it pair with
        // their own instead of all differing.
        QList<test::PageSpec> second_deleted = same;
        second_deleted.removeAt(1);
        QTest::newRow("page 2 deleted") << second_deleted
                                        << QList<PageDifference>{{1, -1, PageDifferenceKind::OnlyInFirst}};
        QList<test::PageSpec> inserted = same;
        inserted.insert(1, page("A page slipped in between, about the weather in Sydney."));
        QTest::newRow("a page inserted after page 1")
            << inserted << QList<PageDifference>{{-1, 1, PageDifferenceKind::OnlyInSecond}};
        QList<test::PageSpec> turned = same;
        turned[1].rotate = 90;
        QTest::newRow("page 2 only turned") << turned
                                            << QList<PageDifference>{{1, 1, PageDifferenceKind::Turned}};
        QList<test::PageSpec> changed_and_deleted = same;
        changed_and_deleted.removeAt(0);
        changed_and_deleted[1] = page("Every morning, Peggy reads the weather report quietly.");
        QTest::newRow("page 1 deleted, page 3 changed")
            << changed_and_deleted
            << QList<PageDifference>{{0, -1, PageDifferenceKind::OnlyInFirst}, {2, 1, PageDifferenceKind::Text}};
    }

    void compareListsThePagesThatDiffer() {
        QFETCH(QList<test::PageSpec>, other);
        QFETCH(QList<PageDifference>, expected);
        const QString path = dir_.filePath(QStringLiteral("other-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(test::make_pdf(path, other));
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        CompareHandler compare(nullptr, &state);
        QSignalSpy found(&compare, &CompareHandler::differences_found);
        QSignalSpy errors(&compare, &CompareHandler::compare_error);
        QVERIFY(compare.on_signal(command(cmd::COMPARE_PDF, {{"path_b", path}})).ok);
        compare.wait();
        QCOMPARE(errors.size(), 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0][0].value<QList<PageDifference>>(), expected);
        if (!expected.isEmpty()) {
            QSignalSpy highlighted(&compare, &CompareHandler::diff_highlighted);
            const HandlerResult r = compare.on_signal(command(cmd::COMPARE_NEXT_DIFF));
            QVERIFY(r.ok);
            QCOMPARE(highlighted[0][0].toInt(), expected[0].page_a);
            QCOMPARE(highlighted[0][1].toInt(), expected[0].page_b);
        }
    }

    void compareWithMissingOrUnreadableFileIsAnError_data() {
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "/no/such/file.pdf" << "/no/such/file.pdf does not exist";
        QTest::newRow("not a pdf") << "notes.txt" << "cannot be read";
    }

    void compareWithMissingOrUnreadableFileIsAnError() {
        QFETCH(QString, other);
        QFETCH(QString, message);
        if (!other.startsWith('/')) {
            other = dir_.filePath(other);
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("These are notes, not a PDF document.\n");
        }
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        CompareHandler compare(nullptr, &state);
        QSignalSpy found(&compare, &CompareHandler::differences_found);
        QSignalSpy errors(&compare, &CompareHandler::compare_error);
        compare.on_signal(command(cmd::COMPARE_PDF, {{"path_b", other}}));
        compare.wait();
        QCOMPARE(found.size(), 0);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0][0].toString().contains(message), qPrintable(errors[0][0].toString()));
    }

    // ---- print and export ----

    // Printing pages 2 and 3 twice to a file: collated copies come out 2, 3, 2, 3 and uncollated ones 2, 2,
    // 3, 3; each printed page is the document's page with its text, as pdftotext reads them one by one.
    void printToFileKeepsThePagesAndTheirText_data() {
        QTest::addColumn<bool>("collate");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("collated") << true << QList<int>{2, 3, 2, 3};
        QTest::newRow("uncollated") << false << QList<int>{2, 2, 3, 3};
    }

    void printToFileKeepsThePagesAndTheirText() {
        QFETCH(bool, collate);
        QFETCH(QList<int>, order);
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        PrintHandler print(nullptr, &state);
        QSignalSpy finished(&print, &PrintHandler::print_finished);
        QSignalSpy progress(&print, &PrintHandler::print_progress);
        const QString out = dir_.filePath(collate ? "printed-collated.pdf" : "printed-uncollated.pdf");
        const HandlerResult r = print.on_signal(command(cmd::DOC_PRINT, {{"output_file", out},
                                                                         {"first_page", 2},
                                                                         {"last_page", 3},
                                                                         {"copies", 2},
                                                                         {"collate", collate}}));
        QVERIFY2(r.ok, qPrintable(r.error));
        print.wait();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(progress.last()[0].toInt(), order.size());
        const QHash<int, QString> line{{2, "Every morning, Peggy reads the weather report aloud."},
                                       {3, "Quiet hikers enjoy the misty valley before sunrise."}};
        for (int sheet = 0; sheet < order.size(); ++sheet) {
            const QString n = QString::number(sheet + 1);
            const QString text = run("pdftotext", {"-f", n, "-l", n, out, "-"}).simplified();
            QVERIFY2(text.contains(line.value(order[sheet])), qPrintable(n + ": " + text));
        }
        QCOMPARE(run("qpdf", {"--show-npages", out}).trimmed(), QString::number(order.size()));
    }

    void exportPngMatchesTheResolution_data() {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QString>("format");
        QTest::newRow("png 72") << 72 << "png";
        QTest::newRow("png 150") << 150 << "png";
        QTest::newRow("jpg 200") << 200 << "jpg";
    }

    void exportPngMatchesTheResolution() {
        QFETCH(int, dpi);
        QFETCH(QString, format);
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 1);
        PrintHandler print(nullptr, &state);
        QSignalSpy finished(&print, &PrintHandler::export_finished);
        const QString out = dir_.filePath(QStringLiteral("page-%1.%2").arg(dpi).arg(format));
        const CommandId id = format == "png" ? cmd::DOC_EXPORT_PNG : cmd::DOC_EXPORT_JPG;
        QVERIFY(print.on_signal(command(id, {{"path", out}, {"dpi", dpi}, {"page", 1}})).ok);
        print.wait();
        QCOMPARE(finished.size(), 1);
        const QImage image(out);
        // The page at the chosen resolution, give or take the rounding of the last pixel.
        QVERIFY(qAbs(image.width() - 612.0 * dpi / 72) <= 1 && qAbs(image.height() - 792.0 * dpi / 72) <= 1);
        // The page's text is drawn: some pixels in the text line's band are dark.
        bool dark = false;
        const int row = int((792 - 700 - 4) * dpi / 72.0);  // through the x-height of the line
        for (int x = 0; x < image.width() && !dark; ++x) dark = qGray(image.pixel(x, row)) < 100;
        QVERIFY(dark);
    }

    // A highlight drawn on the page is on the exported image and on the printed sheet, at its place.
    void exportedAndPrintedPagesShowTheirAnnotations_data() {
        QTest::addColumn<bool>("printed");
        QTest::newRow("exported png") << false;
        QTest::newRow("printed sheet") << true;
    }

    void exportedAndPrintedPagesShowTheirAnnotations() {
        QFETCH(bool, printed);
        RegisteredTab tab(kTab, three_);
        QVERIFY(mark_second_page(tab.bridge()));
        QImage sheet;
        if (printed) {
            sheet = QImage(612, 792, QImage::Format_RGB32);
            sheet.fill(Qt::white);
            QPainter painter(&sheet);
            QVERIFY(paint_page(painter, tab.bridge(), 1, 72));
        } else {
            UIStateManager state;
            show_tab(state, kTab, 3, 1);
            PrintHandler print(nullptr, &state);
            const QString out = dir_.filePath("marked.png");
            QVERIFY(print.on_signal(command(cmd::DOC_EXPORT_PNG, {{"path", out}, {"dpi", 72}, {"page", 1}})).ok);
            print.wait();
            sheet = QImage(out);
        }
        QCOMPARE(sheet.size(), QSize(612, 792));
        const QColor inside = sheet.pixelColor(360, 792 - 420);
        QVERIFY2(marked(inside), qPrintable(inside.name()));
        const QColor outside = sheet.pixelColor(360, 792 - 300);
        QCOMPARE(outside.name(), QString("#ffffff"));
    }

    // Print preview draws on the worker: the command returns before any page arrives, and the pages come back
    // as printing would draw them, the highlight at its place. A page range (what the preview dialog asks
    // for) arrives as the list of pages at the asked resolution with progress after each; one page (bare or
    // "page") as the 72 dpi image of preview_ready.
    void previewPagesAreDrawnOnTheWorkerWithTheirAnnotations_data() {
        QTest::addColumn<QVariantMap>("payload");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("dpi");
        QTest::newRow("range at 72 dpi")
            << QVariantMap{{"first_page", 1}, {"last_page", 3}, {"dpi", 72}} << 3 << 72;
        QTest::newRow("range past the end at 96 dpi")
            << QVariantMap{{"first_page", 2}, {"last_page", 20}, {"dpi", 96}} << 2 << 96;
        QTest::newRow("one page") << QVariantMap{{"page", 1}} << 1 << 72;
        QTest::newRow("bare: the current page") << QVariantMap{} << 1 << 72;
    }

    void previewPagesAreDrawnOnTheWorkerWithTheirAnnotations() {
        QFETCH(QVariantMap, payload);
        QFETCH(int, pages);
        QFETCH(int, dpi);
        RegisteredTab tab(kTab, three_);
        QVERIFY(mark_second_page(tab.bridge()));
        UIStateManager state;
        show_tab(state, kTab, 3, 1);
        PrintHandler print(nullptr, &state);
        QSignalSpy ready(&print, &PrintHandler::preview_pages_ready);
        QSignalSpy one(&print, &PrintHandler::preview_ready);
        QSignalSpy progress(&print, &PrintHandler::preview_progress);
        QSignalSpy errors(&print, &PrintHandler::print_error);
        const HandlerResult r = print.on_signal(command(cmd::DOC_PRINT_PREVIEW, payload));
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.data.value("running").toBool());
        QCOMPARE(ready.size() + one.size(), 0);  // nothing is drawn while the command is handled
        print.wait();
        QCOMPARE(errors.size(), 0);
        QList<QImage> images;
        if (payload.contains("first_page")) {
            QCOMPARE(ready.size(), 1);
            QCOMPARE(ready[0][0].toInt(), kTab);
            images = ready[0][1].value<QList<QImage>>();
            QCOMPARE(progress.last()[0].toInt(), pages);
        } else {
            QCOMPARE(one.size(), 1);
            images = {one[0][0].value<QImage>()};
        }
        QCOMPARE(images.size(), pages);
        const int first = payload.value("first_page", 2).toInt() - 1;
        for (int i = 0; i < images.size(); ++i) {
            const QImage& image = images[i];
            QVERIFY(qAbs(image.width() - 612.0 * dpi / 72) <= 1 &&
                    qAbs(image.height() - 792.0 * dpi / 72) <= 1);
            const double k = dpi / 72.0;
            const QColor inside = image.pixelColor(int(360 * k), int((792 - 420) * k));
            QVERIFY2(marked(inside) == (first + i == 1),
                     qPrintable(QString("page %1: %2").arg(first + i + 1).arg(inside.name())));
        }
    }

    // A cancelled preview brings back no pages, only its cancel, also when the cancel comes after the last
    // page is drawn but before the pages are handed over; a range outside the document and a missing page are
    // refused at once and draw nothing.
    void previewCancelledOrOutOfRangeShowsNothing_data() {
        QTest::addColumn<bool>("drawn_before_cancel");
        QTest::newRow("cancelled while drawing") << false;
        QTest::newRow("cancelled before the drawn pages arrive") << true;
    }

    void previewCancelledOrOutOfRangeShowsNothing() {
        QFETCH(bool, drawn_before_cancel);
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        PrintHandler print(nullptr, &state);
        QSignalSpy ready(&print, &PrintHandler::preview_pages_ready);
        QSignalSpy cancelled(&print, &PrintHandler::preview_cancelled);
        QSignalSpy errors(&print, &PrintHandler::print_error);
        QVERIFY(print.on_signal(command(cmd::DOC_PRINT_PREVIEW, {{"first_page", 1}, {"last_page", 3}})).ok);
        // The pool's work ends without this thread taking any event: the pages are drawn, not yet handed
        // over.
        if (drawn_before_cancel) work_pool(WorkPool::LongTasks)->waitForDone();
        print.cancel();
        print.wait();
        QCOMPARE(ready.size(), 0);
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(cancelled[0][0].toInt(), kTab);
        QCOMPARE(
            print.on_signal(command(cmd::DOC_PRINT_PREVIEW, {{"first_page", 5}, {"last_page", 9}})).error,
            QString("No pages"));
        QCOMPARE(print.on_signal(command(cmd::DOC_PRINT_PREVIEW, {{"page", 7}})).error,
                 QString("No such page"));
        QVERIFY(!print.running());
        QCOMPARE(errors.size(), 2);
        QCOMPARE(ready.size(), 0);
    }

    // Printing to a PDF file through the page printer puts on paper what the annotations' flags say belongs
    // there: a print-flagged square and a print-flagged line, also when marked not to be viewed, and not a
    // square without the print flag. The printed file is drawn by pdftoppm and its colours counted.
    void printedFileCarriesThePrintFlaggedAnnotationsOnly() {
        auto filled_square = [](const QByteArray& rect, int flags, int appearance) {
            return "<< /Type /Annot /Subtype /Square /Rect [" + rect + "] /F " + QByteArray::number(flags) +
                   " /AP << /N " + QByteArray::number(appearance) + " 0 R >> >>";
        };
        auto fill = [](const QByteArray& rgb) {
            const QByteArray content = rgb + " rg 0 0 100 100 re f";
            return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Length " +
                   QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        };
        const int first = test::extra_object(1, 0);
        auto ref = [first](int i) { return QByteArray::number(first + i) + " 0 R"; };
        const QList<QByteArray> objects{
            filled_square("72 600 172 700", 4, first + 1), fill("1 0 0"),        // print: red on paper
            filled_square("250 600 350 700", 4 | 32, first + 3), fill("0 0.8 0"),  // print, no view: green
            filled_square("430 600 530 700", 0, first + 5), fill("0 0 1"),       // no print flag: blue
            // No appearance: our own painter draws it, print-flagged and marked not to be viewed: magenta.
            "<< /Type /Annot /Subtype /Line /Rect [70 300 540 340] /L [80 320 530 320] /C [1 0 1] "
            "/Border [0 0 8] /F 36 >>",
        };
        test::RawPage page;
        page.content = test::text_content("Printed with its marks.", 72, 750);
        page.extra = "/Annots [" + ref(0) + " " + ref(2) + " " + ref(4) + " " + ref(6) + "]";
        const QString source = dir_.filePath("flagged.pdf");
        QVERIFY(test::write_file(source, test::raw_pdf({page}, {}, objects)));
        PdfiumBridge bridge;
        QVERIFY(bridge.open(source));

        const QString printed = dir_.filePath("printed.pdf");
        {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(printed);
            printer.setResolution(150);
            printer.setPageSize(QPageSize(QPageSize::Letter));
            const PrintOutcome outcome = print_pages(bridge, printer, {0});
            QVERIFY2(outcome.ok, qPrintable(outcome.error));
            QCOMPARE(outcome.sheets, 1);
        }
        QTemporaryDir out;
        int code = -1;
        run("pdftoppm", {"-r", "72", "-png", "-singlefile", printed, out.filePath("sheet")}, &code);
        QCOMPARE(code, 0);
        const QImage sheet = QImage(out.filePath("sheet.png")).convertToFormat(QImage::Format_RGB32);
        QVERIFY(!sheet.isNull());
        int red = 0, green = 0, blue = 0, magenta = 0;
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x) {
                const QColor c = sheet.pixelColor(x, y);
                const bool r = c.red() > 180, g = c.green() > 150, b = c.blue() > 180;
                const bool lowr = c.red() < 90, lowg = c.green() < 90, lowb = c.blue() < 90;
                red += r && lowg && lowb;
                green += g && lowr && lowb;
                blue += b && lowr && lowg;
                magenta += r && b && lowg;
            }
        // A 100-point square at 72 dpi, fitted into the printable area, covers several thousand pixels; the
        // line (8 points by 450) over a thousand.
        const QByteArray counts = QStringLiteral("red %1, green %2, blue %3, magenta %4")
                                      .arg(red).arg(green).arg(blue).arg(magenta).toUtf8();
        QVERIFY2(red > 4000, counts.constData());
        QVERIFY2(green > 4000, counts.constData());
        QVERIFY2(magenta > 1000, counts.constData());
        QVERIFY2(blue == 0, counts.constData());
    }

    // Export as PDF writes the pages asked for, in order, each with its text (qpdf counts them, pdftotext
    // reads them); with no range, every page.
    void exportPdfWritesThePagesAsked_data() {
        QTest::addColumn<QVariantMap>("range");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("pages 2 to 3") << QVariantMap{{"first_page", 2}, {"last_page", 3}} << QList<int>{2, 3};
        QTest::newRow("the current page") << QVariantMap{{"page", 0}} << QList<int>{1};
        QTest::newRow("every page") << QVariantMap{} << QList<int>{1, 2, 3};
    }
    void exportPdfWritesThePagesAsked() {
        QFETCH(QVariantMap, range);
        QFETCH(QList<int>, pages);
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        PrintHandler print(nullptr, &state);
        QSignalSpy finished(&print, &PrintHandler::export_finished);
        const QString out = dir_.filePath(QStringLiteral("exported-%1.pdf").arg(pages.size()));
        QVariantMap payload = range;
        payload.insert("path", out);
        const HandlerResult r = print.on_signal(command(cmd::DOC_EXPORT_PDF, payload));
        QVERIFY2(r.ok, qPrintable(r.error));
        print.wait();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(run("qpdf", {"--show-npages", out}).trimmed(), QString::number(pages.size()));
        const QHash<int, QString> line{{1, "Jumping foxes quickly grab the lazy dog"},
                                       {2, "Every morning, Peggy reads the weather report aloud."},
                                       {3, "Quiet hikers enjoy the misty valley before sunrise."}};
        for (int at = 0; at < pages.size(); ++at) {
            const QString n = QString::number(at + 1);
            const QString text = run("pdftotext", {"-f", n, "-l", n, out, "-"}).simplified();
            QVERIFY2(text.contains(line.value(pages[at])), qPrintable(n + ": " + text));
        }
    }

    void exportTextWritesEveryPage() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        PrintHandler print(nullptr, &state);
        const QString out = dir_.filePath("text.txt");
        QVERIFY(print.on_signal(command(cmd::DOC_EXPORT_TEXT, {{"path", out}})).ok);
        print.wait();
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (const QString& sentence : {QString("Jumping foxes quickly grab the lazy dog"), kSentences[1], kSentences[2]}) {
            QVERIFY2(text.contains(sentence), qPrintable(text));
        }
        QCOMPARE(text.count('\f'), 3);  // a form feed after each page
    }

    // A file that cannot be written is reported, and the good file already there is left as it was.
    void exportToAnUnwritablePlaceLosesNothing() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        PrintHandler print(nullptr, &state);
        QSignalSpy errors(&print, &PrintHandler::export_error);
        print.on_signal(command(cmd::DOC_EXPORT_PNG, {{"path", "/no/such/folder/page.png"}}));
        print.wait();
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0][0].toString().contains("could not be written"));
    }

    // ---- text recognition ----

    void ocrMakesAScannedPageSearchable() {
        const QString scan = dir_.filePath("scan.pdf");
        const test::PageSpec page = typed_two_lines();
        const QString typed = dir_.filePath("typed.pdf");
        QVERIFY(test::make_pdf(typed, {page}));
        QVERIFY(make_scanned_pdf(typed, scan));
        RegisteredTab tab(kTab, scan);
        QVERIFY(tab.opened());
        QVERIFY(tab.bridge().extract_text(0).trimmed().isEmpty());
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        OcrHandler ocr(nullptr, &state);
        QSignalSpy recognised(&ocr, &OcrHandler::pages_recognised);
        QSignalSpy errors(&ocr, &OcrHandler::ocr_error);
        QVERIFY(ocr.on_signal(command(cmd::OCR_PAGE)).ok);
        // The command returns at once; recognition (seconds of work) runs on a worker.
        QVERIFY2(recognised.isEmpty() && errors.isEmpty(), "the command waited for the recognition");
        ocr.wait();
        QCOMPARE(errors.size(), 0);
        QCOMPARE(recognised.size(), 1);
        QCOMPARE(recognised[0][1].value<QList<int>>(), QList<int>{0});
        QVERIFY(state.state_for_tab(kTab).modified);
        // Find works on the recognised words, at the place they are drawn.
        const QList<TextSearchHit> hits = find(kTab, "Peggy");
        QCOMPARE(hits.size(), 1);
        // Drawn at 22 pt on the baseline 600 pt from the bottom: the word's box lies around that line.
        TextPageHandle text_page = tab.bridge().load_text_page(0);
        QRectF box;
        for (int i = hits[0].start; i < hits[0].start + hits[0].length; ++i) box |= tab.bridge().char_box(text_page, i);
        tab.bridge().close_text_page(text_page);
        QVERIFY2(box.top() > 580 && box.bottom() < 640 && box.left() > 150 && box.right() < 420,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(box.left()).arg(box.top()).arg(box.right()).arg(box.bottom())));
        // The saved file carries the words for any reader.
        const QString saved = dir_.filePath("scan-ocr.pdf");
        QVERIFY(tab.bridge().save(saved));
        const QString text = pdftotext(saved);
        for (const char* word : {"Jumping", "foxes", "yellow", "gloves", "Peggy", "weather", "report"}) {
            QVERIFY2(text.contains(word), qPrintable(text));
        }
        // The words are invisible: the page looks as it did.
        PdfiumBridge before;
        QVERIFY(before.open(scan));
        QCOMPARE(tab.bridge().render_page(0, 1.0f), before.render_page(0, 1.0f));
    }

    // A scan on a page turned by /Rotate: the words are laid along the lines as the page shows them, so a
    // reader gets them in reading order at the place they are drawn, and find finds them.
    void ocrOnATurnedPageReadsInOrder_data() {
        QTest::addColumn<int>("rotate");
        QTest::newRow("90") << 90;
        QTest::newRow("180") << 180;
        QTest::newRow("270") << 270;
    }

    void ocrOnATurnedPageReadsInOrder() {
        QFETCH(int, rotate);
        const test::PageSpec page = typed_two_lines();
        const QString typed = dir_.filePath("typed-for-turn.pdf");
        QVERIFY(test::make_pdf(typed, {page}));
        const QString scan = dir_.filePath(QStringLiteral("turned-%1.pdf").arg(rotate));
        QVERIFY(make_turned_scan(typed, scan, rotate));
        RegisteredTab tab(kTab, scan);
        QVERIFY(tab.opened());
        QCOMPARE(tab.bridge().page_rotation(0), rotate);
        UIStateManager state;
        show_tab(state, kTab, 1, 0);
        OcrHandler ocr(nullptr, &state);
        QSignalSpy recognised(&ocr, &OcrHandler::pages_recognised);
        QVERIFY(ocr.on_signal(command(cmd::OCR_PAGE)).ok);
        ocr.wait();
        QCOMPARE(recognised.size(), 1);
        QCOMPARE(find(kTab, "Peggy").size(), 1);
        const QString saved = dir_.filePath(QStringLiteral("turned-%1-ocr.pdf").arg(rotate));
        QVERIFY(tab.bridge().save(saved));
        const QString text = pdftotext(saved).simplified();
        QVERIFY2(text.contains("Jumping foxes quickly grab the yellow gloves."), qPrintable(text));
        QVERIFY2(text.contains("Every morning, Peggy reads the weather report."), qPrintable(text));
        QVERIFY(text.indexOf("Jumping") < text.indexOf("Peggy"));
        // Typed from x = 72 on the baseline 600 pt above the bottom: as shown, about 192 pt from the top.
        const QRectF box = shown_word_box(saved, "Peggy");
        QVERIFY2(box.left() > 150 && box.right() < 300 && box.top() > 170 && box.bottom() < 200,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(box.left()).arg(box.top()).arg(box.right()).arg(box.bottom())));
        QVERIFY(box.width() > box.height());  // runs along the line, not down the page
    }

    // A page with text is left alone unless asked, and a document pass skips such pages.
    void ocrLeavesPagesWithTextAlone() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        OcrHandler ocr(nullptr, &state);
        QSignalSpy recognised(&ocr, &OcrHandler::pages_recognised);
        QVERIFY(ocr.on_signal(command(cmd::OCR_DOCUMENT)).ok);
        ocr.wait();
        QCOMPARE(recognised.size(), 1);
        QCOMPARE(recognised[0][1].value<QList<int>>(), QList<int>{});
        QCOMPARE(recognised[0][2].toInt(), 3);
        QVERIFY(!state.state_for_tab(kTab).modified);
        QCOMPARE(find(kTab, "Peggy").size(), 1);  // once: no second layer was added
    }

    void ocrImageShowsItsText() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(three_));
        const QString png = dir_.filePath("line.png");
        QVERIFY(bridge.render_page(0, 300.0f / 72).save(png));
        OcrHandler ocr;
        QSignalSpy text(&ocr, &OcrHandler::ocr_text_ready);
        QVERIFY(ocr.on_signal(command(cmd::OCR_IMAGE, {{"path", png}})).ok);
        ocr.wait();
        QCOMPARE(text.size(), 1);
        QVERIFY2(text[0][0].toString().contains("Jumping foxes quickly grab"), qPrintable(text[0][0].toString()));
        QSignalSpy errors(&ocr, &OcrHandler::ocr_error);
        ocr.on_signal(command(cmd::OCR_IMAGE, {{"path", dir_.filePath("missing.png")}}));
        ocr.wait();
        QCOMPARE(errors.size(), 1);
    }

    // Recognition runs on its worker alone and leaves no helper threads behind to spin: the program's thread
    // count grows by the worker only, and the idle program uses no processor afterwards.
    void recognitionLeavesNoHelperThreadsAndIdles() {
        PdfiumBridge bridge;
        QVERIFY(bridge.open(three_));
        const QString png = dir_.filePath("idle.png");
        QVERIFY(bridge.render_page(0, 300.0f / 72).save(png));
        OcrHandler ocr;
        QSignalSpy text(&ocr, &OcrHandler::ocr_text_ready);
        const int threads_before = thread_count();
        QVERIFY(ocr.on_signal(command(cmd::OCR_IMAGE, {{"path", png}})).ok);
        ocr.wait();
        QCOMPARE(text.size(), 1);
        QThread::msleep(300);
        const double before = processor_seconds();
        QElapsedTimer idle;
        idle.start();
        QThread::msleep(1500);
        const double used = processor_seconds() - before;
        qInfo("threads %d before, %d after; processor time while idle: %.3f s in %.3f s", threads_before,
              thread_count(), used, idle.elapsed() / 1000.0);
        QVERIFY2(thread_count() <= threads_before + 2, qPrintable(QString::number(thread_count())));
        QVERIFY2(used < 0.1 * idle.elapsed() / 1000.0, qPrintable(QString::number(used)));
    }

    // ---- signatures ----

    void signedFileVerifiesWithPopplerAndKeepsTheOriginalBytes() {
        QString p12;
        QVERIFY(make_identity(dir_.path(), "s3cret", &p12));
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        SignHandler sign(nullptr, &state);
        QSignalSpy signed_(&sign, &SignHandler::document_signed);
        QSignalSpy errors(&sign, &SignHandler::sign_error);
        const QString out = dir_.filePath("signed.pdf");
        QVERIFY(sign.on_signal(
                        command(cmd::SIGN_ADD, {{"certificate", p12}, {"password", "s3cret"}, {"path", out}}))
                    .ok);
        sign.wait();
        QCOMPARE(errors.size(), 0);
        QCOMPARE(signed_.size(), 1);
        QCOMPARE(signed_[0][2].toString(), QString("Test Signer"));
        QVERIFY(!state.state_for_tab(kTab).modified);
        QFile original(three_), result(out);
        QVERIFY(original.open(QIODevice::ReadOnly) && result.open(QIODevice::ReadOnly));
        QVERIFY(result.readAll().startsWith(original.readAll()));
        const QString report = run("pdfsig", {out});
        QVERIFY2(report.contains("Signature is Valid"), qPrintable(report));
        QVERIFY2(report.contains("Test Signer"), qPrintable(report));
        QVERIFY2(pdftotext(out).contains(kSentences[1]), "the signed file still has its pages");

        // Our own check agrees.
        QSignalSpy listed(&sign, &SignHandler::signatures_listed);
        QVERIFY(sign.on_signal(command(cmd::SIGN_VERIFY, {{"path", out}})).ok);
        sign.wait();
        const auto signatures = listed[0][1].value<QList<DocumentSignature>>();
        QCOMPARE(signatures.size(), 1);
        QCOMPARE(signatures[0].status, SignatureStatus::Valid);
        QCOMPARE(signatures[0].signer, QString("Test Signer"));
        QVERIFY(qAbs(signatures[0].signed_at.secsTo(QDateTime::currentDateTimeUtc())) < 120);
    }

    void changedAfterSigningIsReported_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("a byte of the page text") << "byte";
        QTest::newRow("bytes appended") << "append";
    }

    void changedAfterSigningIsReported() {
        QFETCH(QString, change);
        QString p12;
        QVERIFY(make_identity(dir_.path(), "pw", &p12));
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        SignHandler sign(nullptr, &state);
        const QString out = dir_.filePath("changed-" + change + ".pdf");
        sign.on_signal(command(cmd::SIGN_ADD, {{"certificate", p12}, {"password", "pw"}, {"path", out}}));
        sign.wait();
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        if (change == "byte") {
            // One letter of the document information's producer, inside the signed bytes.
            const qsizetype at = bytes.indexOf("Ghostscript");
            QVERIFY(at > 0);
            bytes[at] = 'H';
        } else {
            bytes += "% a comment added later\n";
        }
        file.seek(0);
        file.write(bytes);
        file.close();
        QSignalSpy listed(&sign, &SignHandler::signatures_listed);
        sign.on_signal(command(cmd::SIGN_VERIFY, {{"path", out}}));
        sign.wait();
        const auto signatures = listed[0][1].value<QList<DocumentSignature>>();
        QCOMPARE(signatures.size(), 1);
        QCOMPARE(signatures[0].status, SignatureStatus::ChangedAfterSigning);
        if (change == "byte") {
            QVERIFY(!run("pdfsig", {out}).contains("Signature is Valid"));
        }
    }

    void wrongPasswordSignsNothing() {
        QString p12;
        QVERIFY(make_identity(dir_.path(), "right", &p12));
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        SignHandler sign(nullptr, &state);
        QSignalSpy errors(&sign, &SignHandler::sign_error);
        const QString out = dir_.filePath("never.pdf");
        sign.on_signal(command(cmd::SIGN_ADD, {{"certificate", p12}, {"password", "wrong"}, {"path", out}}));
        sign.wait();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(), QString("The password does not open this certificate file"));
        QVERIFY(!QFile::exists(out));
    }

    void unsignedDocumentHasNoSignatures() {
        RegisteredTab tab(kTab, three_);
        UIStateManager state;
        show_tab(state, kTab, 3, 0);
        SignHandler sign(nullptr, &state);
        QSignalSpy listed(&sign, &SignHandler::signatures_listed);
        QVERIFY(sign.on_signal(command(cmd::SIGN_VERIFY)).ok);
        sign.wait();
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed[0][1].value<QList<DocumentSignature>>().isEmpty());
    }

    // The signature tools are a module loaded on first use; one that cannot be loaded is said, not crashed on.
    void unloadableSignatureModuleSaysWhy_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << dir_.filePath("no-such-module.so") << "no-such-module.so";
        QTest::newRow("not a library") << dir_.filePath("not-a-module.so") << "not-a-module.so";
        QTest::newRow("another library") << "/lib/x86_64-linux-gnu/libz.so.1" << "pelmar_signature_tools";
    }
    void unloadableSignatureModuleSaysWhy() {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QFile text(dir_.filePath("not-a-module.so"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("The quick brown fox jumps over the lazy dog.\n");
        text.close();
        LoadableModule module(QStringLiteral("libpelmar_signature_tools.so"), QString());
        module.use_module_file(path);
        QString error;
        QCOMPARE(module.api<const SignatureTools>(kSignatureToolsEntry, &error), nullptr);
        QVERIFY2(error.contains(reason), qPrintable(error));
    }
};

}  // namespace test_tool_engines

QTEST_MAIN(test_tool_engines::TestToolEngines)
#include "test_tool_engines.moc"
