// The bridge against the same work done by direct engine calls, on the large book from Debian's
// c++-annotations-pdf: opening and counting pages, rendering 50 pages at 72 and 144 dpi, and extracting the
// text of 50 pages. The bridge should cost at most a few percent over the direct calls. A 20-page form (each
// page a filled-in application with text fields, check boxes and a drop-down) measures drawing form pages:
// the bridge beside the engine drawing the page without its fields (the floor), with a form environment kept
// for the document, and with one made and ended for every page (as the bridge used to). A page carrying 40
// annotations measures drawing them beside the engine's plain page; on the book (links only) the bridge's
// render draws annotations too, so BM_BridgeRender50 against BM_DirectRender50 is the same comparison.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "bridge/detail/form_environment.h"
#include "bridge/detail/own_appearance.h"
#include "bridge/detail/photo_page.h"
#include "bridge/detail/source_files.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"
#include "tests/bridge/raw_pdf.h"
#include "tests/scenario/outside_checks.h"

namespace {

constexpr int kPages = 50;

std::string book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf";
}

// Pages spread over the whole book, the same set on both sides.
int page_at(int i, int count) {
    return int((qint64(i) * count) / kPages);
}

// ---- open and count ----

void BM_DirectOpenAndCount(benchmark::State& state) {
    const std::string path = book_path();
    for (auto _ : state) {
        pelmar::engine::EngineLock lock;
        FPDF_DOCUMENT doc = FPDF_LoadDocument(path.c_str(), nullptr);
        if (!doc) {
            state.SkipWithError("cannot open the benchmark PDF");
            return;
        }
        benchmark::DoNotOptimize(FPDF_GetPageCount(doc));
        FPDF_CloseDocument(doc);
    }
}
BENCHMARK(BM_DirectOpenAndCount)->Unit(benchmark::kMillisecond);

void BM_BridgeOpenAndCount(benchmark::State& state) {
    const QString path = QString::fromStdString(book_path());
    pelmar::PdfiumBridge bridge;
    for (auto _ : state) {
        if (!bridge.open(path)) {
            state.SkipWithError("cannot open the benchmark PDF");
            return;
        }
        benchmark::DoNotOptimize(bridge.page_count());
        bridge.close();
    }
}
BENCHMARK(BM_BridgeOpenAndCount)->Unit(benchmark::kMillisecond);

// ---- render 50 pages ----

void BM_DirectRender50(benchmark::State& state) {
    const float scale = float(state.range(0));
    pelmar::engine::EngineLock lock;
    FPDF_DOCUMENT doc = FPDF_LoadDocument(book_path().c_str(), nullptr);
    if (!doc) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    const int count = FPDF_GetPageCount(doc);
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            FPDF_PAGE page = FPDF_LoadPage(doc, page_at(i, count));
            const int width = int(FPDF_GetPageWidthF(page) * scale);
            const int height = int(FPDF_GetPageHeightF(page) * scale);
            FPDF_BITMAP bitmap = FPDFBitmap_Create(width, height, 0);
            FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFF);
            FPDF_RenderPageBitmap(bitmap, page, 0, 0, width, height, 0, 0);
            benchmark::DoNotOptimize(FPDFBitmap_GetBuffer(bitmap));
            FPDFBitmap_Destroy(bitmap);
            FPDF_ClosePage(page);
        }
    }
    FPDF_CloseDocument(doc);
}
BENCHMARK(BM_DirectRender50)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_BridgeRender50(benchmark::State& state) {
    const float scale = float(state.range(0));
    pelmar::PdfiumBridge bridge;
    if (!bridge.open(QString::fromStdString(book_path()))) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    const int count = bridge.page_count();
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            QImage image = bridge.render_page(page_at(i, count), scale);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}
BENCHMARK(BM_BridgeRender50)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ---- text of 50 pages ----

void BM_DirectText50(benchmark::State& state) {
    pelmar::engine::EngineLock lock;
    FPDF_DOCUMENT doc = FPDF_LoadDocument(book_path().c_str(), nullptr);
    if (!doc) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    const int count = FPDF_GetPageCount(doc);
    QVector<unsigned short> buffer;
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            FPDF_PAGE page = FPDF_LoadPage(doc, page_at(i, count));
            FPDF_TEXTPAGE text = FPDFText_LoadPage(page);
            const int chars = FPDFText_CountChars(text);
            buffer.resize(chars + 1);
            benchmark::DoNotOptimize(FPDFText_GetText(text, 0, chars, buffer.data()));
            FPDFText_ClosePage(text);
            FPDF_ClosePage(page);
        }
    }
    FPDF_CloseDocument(doc);
}
BENCHMARK(BM_DirectText50)->Unit(benchmark::kMillisecond);

void BM_BridgeText50(benchmark::State& state) {
    pelmar::PdfiumBridge bridge;
    if (!bridge.open(QString::fromStdString(book_path()))) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    const int count = bridge.page_count();
    for (auto _ : state) {
        for (int i = 0; i < kPages; ++i) {
            QString text = bridge.extract_text(page_at(i, count));
            benchmark::DoNotOptimize(text.constData());
        }
    }
}
BENCHMARK(BM_BridgeText50)->Unit(benchmark::kMillisecond);

// ---- drawing the pages of a 20-page form ----

constexpr int kFormPages = 20;
constexpr int kFieldsPerPage = 8;

// A 20-page application form as a form designer writes it: on every page eight filled-in text fields with
// their labels, two check boxes (one ticked) and a drop-down, all in one AcroForm. Object numbers: 1 catalog,
// 2 page tree, 3 and 4 fonts, then per page its page, content and eleven widgets.
QByteArray form_document() {
    QList<QByteArray> objects(4);
    objects[1] = "<< /Type /Pages /Kids [";
    objects[2] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
    objects[3] = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";
    QByteArray fields, kids;
    for (int p = 0; p < kFormPages; ++p) {
        const QByteArray page = QByteArray::number(objects.size() + 1);
        kids += page + " 0 R ";
        QByteArray labels, annots;
        QList<QByteArray> widgets;
        for (int f = 0; f < kFieldsPerPage; ++f) {
            const int y = 700 - 50 * f;
            labels += "BT /F1 11 Tf 72 " + QByteArray::number(y + 6) + " Td (Applicant's detail " +
                      QByteArray::number(f + 1) + ", as on the passport:) Tj ET\n";
            widgets << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (p" + QByteArray::number(p) + "_f" +
                           QByteArray::number(f) + ") /Rect [300 " + QByteArray::number(y) + " 540 " +
                           QByteArray::number(y + 20) + "] /F 4 /P " + page +
                           " 0 R /DA (/Helv 11 Tf 0 g) /V (Peggy Quayle, 14 Jenny's Way, Sydney) >>";
        }
        for (int b = 0; b < 2; ++b)
            widgets << "<< /Type /Annot /Subtype /Widget /FT /Btn /T (p" + QByteArray::number(p) + "_box" +
                           QByteArray::number(b) + ") /Rect [" + QByteArray::number(300 + 40 * b) +
                           " 280 " + QByteArray::number(316 + 40 * b) + " 296] /F 4 /P " + page + " 0 R /V /" +
                           (b == 0 ? "Yes" : "Off") + " /AS /" + (b == 0 ? "Yes" : "Off") +
                           " /DA (/ZaDb 0 Tf 0 g) /MK << /CA (4) >> >>";
        widgets << "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (p" + QByteArray::number(p) +
                       "_colour) /Rect [300 230 450 250] /F 4 /P " + page +
                       " 0 R /Opt [(Red) (Green) (Blue)] /V (Green) /DA (/Helv 11 Tf 0 g) >>";
        const int first_widget = objects.size() + 3;
        for (int w = 0; w < widgets.size(); ++w) annots += QByteArray::number(first_widget + w) + " 0 R ";
        fields += annots;
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       QByteArray::number(objects.size() + 2) +
                       " 0 R /Resources << /Font << /F1 3 0 R >> >> /Annots [" + annots + "] >>";
        objects << "<< /Length " + QByteArray::number(labels.size()) + " >>\nstream\n" + labels + "\nendstream";
        objects << widgets;
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields +
                 "] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R /ZaDb 4 0 R >> >> >> >>";
    objects[1] += kids + "] /Count " + QByteArray::number(kFormPages) + " >>";
    return pelmar::test::pdf_of_objects(objects);
}

// The form written once per process into a temporary folder; empty when it cannot be written.
QString form_path() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("application.pdf"));
        QFile out(file);
        if (!dir.isValid() || !out.open(QIODevice::WriteOnly) || out.write(form_document()) < 0) return QString();
        return file;
    }();
    return path;
}

enum class FormDrawing { PageOnly, EnvironmentKept, EnvironmentPerPage };

// Draws every page of the form at 72 dpi through direct engine calls; one iteration is the 20 pages.
void direct_form_pages(benchmark::State& state, FormDrawing drawing) {
    pelmar::engine::EngineLock lock;
    FPDF_DOCUMENT doc = FPDF_LoadDocument(form_path().toLocal8Bit().constData(), nullptr);
    if (!doc) {
        state.SkipWithError("cannot open the form");
        return;
    }
    using pelmar::detail::FormEnvironment;
    auto kept = drawing == FormDrawing::EnvironmentKept ? std::make_unique<FormEnvironment>(doc) : nullptr;
    for (auto _ : state) {
        for (int p = 0; p < kFormPages; ++p) {
            auto own = drawing == FormDrawing::EnvironmentPerPage ? std::make_unique<FormEnvironment>(doc) : nullptr;
            FPDF_FORMHANDLE form = own ? own->get() : kept ? kept->get() : nullptr;
            FPDF_PAGE page = FPDF_LoadPage(doc, p);
            const int width = int(FPDF_GetPageWidthF(page)), height = int(FPDF_GetPageHeightF(page));
            FPDF_BITMAP bitmap = FPDFBitmap_Create(width, height, 0);
            FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFF);
            FPDF_RenderPageBitmap(bitmap, page, 0, 0, width, height, 0, 0);
            if (form) {
                FORM_OnAfterLoadPage(page, form);
                FPDF_FFLDraw(form, bitmap, page, 0, 0, width, height, 0, 0);
                FORM_OnBeforeClosePage(page, form);
            }
            benchmark::DoNotOptimize(FPDFBitmap_GetBuffer(bitmap));
            FPDFBitmap_Destroy(bitmap);
            FPDF_ClosePage(page);
        }
    }
    kept.reset();
    FPDF_CloseDocument(doc);
    state.SetItemsProcessed(state.iterations() * kFormPages);  // pages per second
}

void BM_FormFloorPageOnly(benchmark::State& state) { direct_form_pages(state, FormDrawing::PageOnly); }
BENCHMARK(BM_FormFloorPageOnly)->Unit(benchmark::kMillisecond);

void BM_FormDirectEnvironmentKept(benchmark::State& state) {
    direct_form_pages(state, FormDrawing::EnvironmentKept);
}
BENCHMARK(BM_FormDirectEnvironmentKept)->Unit(benchmark::kMillisecond);

void BM_FormDirectEnvironmentPerPage(benchmark::State& state) {
    direct_form_pages(state, FormDrawing::EnvironmentPerPage);
}
BENCHMARK(BM_FormDirectEnvironmentPerPage)->Unit(benchmark::kMillisecond);

void BM_FormBridgeRender(benchmark::State& state) {
    pelmar::PdfiumBridge bridge;
    if (!bridge.open(form_path())) {
        state.SkipWithError("cannot open the form");
        return;
    }
    for (auto _ : state) {
        for (int p = 0; p < kFormPages; ++p) {
            QImage image = bridge.render_page(p, 1.0f);
            benchmark::DoNotOptimize(image.constBits());
        }
    }
    state.SetItemsProcessed(state.iterations() * kFormPages);  // pages per second
}
BENCHMARK(BM_FormBridgeRender)->Unit(benchmark::kMillisecond);

// ---- page duplicate and rotation read (GUI-thread page commands) ----

// Copying a page inside the book and reading a page's rotation, as the page commands do; the floor beside
// them is one full save of the book, what both used to cost.
void BM_BridgeCopyPage(benchmark::State& state) {
    pelmar::PdfiumBridge bridge;
    if (!bridge.open(QString::fromStdString(book_path()))) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    const int page = bridge.page_count() / 2;
    for (auto _ : state) {
        if (!bridge.copy_page(page, page + 1)) state.SkipWithError("copy failed");
        state.PauseTiming();
        bridge.delete_page(page + 1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BridgeCopyPage)->Unit(benchmark::kMillisecond);

void BM_BridgePageRotation(benchmark::State& state) {
    pelmar::PdfiumBridge bridge;
    if (!bridge.open(QString::fromStdString(book_path()))) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    const int page = bridge.page_count() / 2;
    for (auto _ : state) benchmark::DoNotOptimize(bridge.page_rotation(page));
}
BENCHMARK(BM_BridgePageRotation)->Unit(benchmark::kMillisecond);

// ---- one file per page ----

// Twenty pages spread over the book written as twenty files, as Extract Pages writes them: the book is
// settled once for all of them, where a settle for each file cost twenty full saves, and the PDF library reads
// the settled book once for all of them, where a reading for each file cost a quarter of a second.
void BM_BridgeExtract20Files(benchmark::State& state) {
    constexpr int kFiles = 20;
    pelmar::PdfiumBridge bridge;
    QTemporaryDir dir;
    if (!dir.isValid() || !bridge.open(QString::fromStdString(book_path()))) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    const int count = bridge.page_count();
    QList<pelmar::IPdfBridge::PageFile> files;
    for (int i = 0; i < kFiles; ++i)
        files.append({dir.filePath(QStringLiteral("page-%1.pdf").arg(i)), {int(qint64(i) * count / kFiles)}});
    for (auto _ : state)
        if (bridge.extract_page_files(files).count(true) != kFiles)
            state.SkipWithError("a file was not written");
}
BENCHMARK(BM_BridgeExtract20Files)->Unit(benchmark::kMillisecond);

void BM_FloorFullSave(benchmark::State& state) {
    pelmar::PdfiumBridge bridge;
    QTemporaryDir dir;
    if (!dir.isValid() || !bridge.open(QString::fromStdString(book_path()))) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(bridge.save(dir.filePath(QStringLiteral("book.pdf"))));
}
BENCHMARK(BM_FloorFullSave)->Unit(benchmark::kMillisecond);

// ---- Ctrl+S of the book with one highlight ----
// What the user waits for after opening the book, marking a line and saving it over itself: the copy written,
// settled and read back before it replaces the file. The floor is the qpdf program writing the same file anew
// (`qpdf book.pdf out.pdf`). Beside the time, the longest the window's painters waited for the engine
// meanwhile (a thread that takes the engine lock every two milliseconds, as a page being drawn does). The
// same for a copy of the book signed by another program, whose save appends an update after the signed bytes.
// Each right after the opening, after the first ten pages were drawn, and (argument -1) after every page's
// annotations and text were read, as the window and the full-text index read them after the opening (the
// engine then writes again every object it read, fonts, page contents and links among them, which the save
// leaves to the file's own bytes).

// The longest wait for the engine lock seen by a thread that asks for it every two milliseconds while it lives.
class EngineWaitProbe {
public:
    EngineWaitProbe()
        : thread_([this] {
              while (!stop_) {
                  const auto asked = std::chrono::steady_clock::now();
                  { pelmar::engine::EngineLock engine; }
                  const double waited =
                      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
                  if (waited > longest_) longest_ = waited;
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}
    ~EngineWaitProbe() { finished(); }
    double finished() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return longest_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::thread thread_;
};

void save_with_one_highlight(benchmark::State& state, const QString& source, int pages_drawn = 0) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pdf"));
    double longest_wait = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        auto bridge = std::make_unique<pelmar::PdfiumBridge>();
        pelmar::Annotation highlight;
        highlight.page = 10;
        highlight.rect = QRectF(72, 600, 300, 14);
        highlight.quads = {QPointF(72, 614), QPointF(372, 614), QPointF(72, 600), QPointF(372, 600)};
        bool drawn = true;
        if (dir.isValid() && QFile::copy(source, path) && bridge->open(path)) {
            const int pages = pages_drawn < 0 ? bridge->page_count() : pages_drawn;
            // As the window reads every page's annotations after the opening, on a thread of its own.
            if (pages_drawn < 0)
                std::thread([&] {
                    for (int page = 0; page < pages; ++page) bridge->get_annotations(page);
                }).join();
            for (int page = 0; page < pages; ++page) {
                if (pages_drawn >= 0) {
                    drawn = drawn && !bridge->render_page(page, 1.0f).isNull();
                    continue;
                }
                // As the full-text index reads every page after the opening.
                const pelmar::TextPageHandle text = bridge->load_text_page(page);
                drawn = drawn && text;
                if (text) bridge->close_text_page(text);
            }
        }
        if (!drawn || bridge->page_count() == 0 || !bridge->annotate(10, highlight)) {
            state.SkipWithError("cannot open and mark a copy of the benchmark PDF");
            return;
        }
        state.ResumeTiming();
        EngineWaitProbe probe;
        if (!bridge->save_document(path)) state.SkipWithError("the save failed");
        longest_wait = std::max(longest_wait, probe.finished());
    }
    state.counters["longest_engine_wait_ms"] = longest_wait;
}

void BM_SaveBookWithOneHighlight(benchmark::State& state) {
    save_with_one_highlight(state, QString::fromStdString(book_path()), int(state.range(0)));
}
BENCHMARK(BM_SaveBookWithOneHighlight)
    ->Arg(0)
    ->Arg(10)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SaveSignedBookWithOneHighlight(benchmark::State& state) {
    static const QTemporaryDir signing;
    static const QString signed_book = signing.filePath(QStringLiteral("signed.pdf"));
    if (!QFile::exists(signed_book) &&
        !pelmar::scenario::sign_elsewhere(signing.path(), QString::fromStdString(book_path()), signed_book)) {
        state.SkipWithError("cannot sign a copy of the benchmark PDF (openssl, certutil, pk12util, pdfsig)");
        return;
    }
    save_with_one_highlight(state, signed_book, int(state.range(0)));
}
BENCHMARK(BM_SaveSignedBookWithOneHighlight)
    ->Arg(0)
    ->Arg(10)
    ->Arg(-1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FloorQpdfRewritesBook(benchmark::State& state) {
    QTemporaryDir dir;
    for (auto _ : state) {
        QProcess qpdf;
        qpdf.start(QStringLiteral("/usr/bin/qpdf"),
                   {QStringLiteral("--"), QString::fromStdString(book_path()), dir.filePath(QStringLiteral("out.pdf"))});
        if (!qpdf.waitForFinished(-1) || qpdf.exitCode() != 0) state.SkipWithError("qpdf failed");
    }
}
BENCHMARK(BM_FloorQpdfRewritesBook)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- copies of pages ----
// Extract Pages of the book's first 100 pages, and Split to Files of a 50-page part of it (one file a page):
// what the user waits for from the command to the last file in place. The floor is the qpdf program copying
// the same 100 pages (`qpdf --empty --pages book 1-100 -- out.pdf`).

constexpr int kExtractedPages = 100;
constexpr int kSplitPages = 50;

// Runs the qpdf program with `arguments`; false when it did not write its file.
bool run_qpdf_program(const QStringList& arguments) {
    QProcess qpdf;
    qpdf.start(QStringLiteral("/usr/bin/qpdf"), arguments);
    return qpdf.waitForFinished(-1) && qpdf.exitStatus() == QProcess::NormalExit &&
           (qpdf.exitCode() == 0 || qpdf.exitCode() == 3);
}

void BM_ExtractBook100Pages(benchmark::State& state) {
    QTemporaryDir dir;
    pelmar::PdfiumBridge bridge;
    if (!dir.isValid() || !bridge.open(QString::fromStdString(book_path()))) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    for (auto _ : state)
        if (!bridge.extract_pages(dir.filePath(QStringLiteral("extracted.pdf")), 0, kExtractedPages - 1))
            state.SkipWithError("the extraction failed");
}
BENCHMARK(BM_ExtractBook100Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SplitBookPart50Pages(benchmark::State& state) {
    QTemporaryDir dir;
    const QString part = dir.filePath(QStringLiteral("part.pdf"));
    pelmar::PdfiumBridge bridge;
    if (!dir.isValid() ||
        !run_qpdf_program({QStringLiteral("--empty"), QStringLiteral("--pages"),
                           QString::fromStdString(book_path()), QStringLiteral("1-%1").arg(kSplitPages),
                           QStringLiteral("--"), part}) ||
        !bridge.open(part)) {
        state.SkipWithError("cannot make the 50-page part of the benchmark PDF");
        return;
    }
    for (auto _ : state)
        if (!bridge.split_to_files(dir.filePath(QStringLiteral("split")), QStringLiteral("page")))
            state.SkipWithError("the split failed");
}
BENCHMARK(BM_SplitBookPart50Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorQpdfCopies100Pages(benchmark::State& state) {
    QTemporaryDir dir;
    for (auto _ : state)
        if (!run_qpdf_program({QStringLiteral("--empty"), QStringLiteral("--pages"),
                               QString::fromStdString(book_path()), QStringLiteral("1-%1").arg(kExtractedPages),
                               QStringLiteral("--"), dir.filePath(QStringLiteral("out.pdf"))}))
            state.SkipWithError("qpdf failed");
}
BENCHMARK(BM_FloorQpdfCopies100Pages)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- drawing a page's annotations ----
// A page a reviewer marked up elsewhere: 40 annotations of every kind the viewer meets, half with an appearance
// stream (drawn by the engine) and half without (drawn by the engine's own generated appearance or by ours;
// the lines with endings and a border style that only the file's own reading gives).
// The engine's plain page (no annotations) is the floor; the bridge's page image draws them all.

QByteArray annotated_document() {
    QList<QByteArray> objects;
    QByteArray annots;
    auto add = [&objects, &annots](const QByteArray& annotation) {
        annots += QByteArray::number(pelmar::test::extra_object(1, int(objects.size()))) + " 0 R ";
        objects << annotation;
    };
    auto look = [](const QByteArray& content) {
        return "<< /Type /XObject /Subtype /Form /BBox [0 0 100 40] /Length " + QByteArray::number(content.size()) +
               " >>\nstream\n" + content + "\nendstream";
    };
    for (int i = 0; i < 20; ++i) {
        const double x = 40 + (i % 4) * 140, y = 60 + (i / 4) * 140;
        auto rect = [x, y](double dx, double dy) {
            return "/Rect [" + QByteArray::number(x + dx) + " " + QByteArray::number(y + dy) + " " +
                   QByteArray::number(x + dx + 100) + " " + QByteArray::number(y + dy + 40) + "]";
        };
        const QByteArray l = "/L [" + QByteArray::number(x) + " " + QByteArray::number(y + 50) + " " +
                             QByteArray::number(x + 100) + " " + QByteArray::number(y + 90) + "]";
        switch (i % 5) {
            case 0: add("<< /Type /Annot /Subtype /Highlight " + rect(0, 0) + " /C [1 1 0] /F 4 >>"); break;
            case 1: add("<< /Type /Annot /Subtype /Line " + rect(0, 50) + " " + l +
                        " /LE [/OpenArrow /ClosedArrow] /BS << /W 2 >> /C [0 0 1] /F 4 >>"); break;
            case 2: add("<< /Type /Annot /Subtype /FreeText " + rect(0, 0) +
                        " /DA (0 0 1 rg /Helv 12 Tf) /Contents (Check these figures) /F 4 >>"); break;
            case 3: add("<< /Type /Annot /Subtype /Stamp " + rect(0, 0) + " /Name /Draft /F 4 >>"); break;
            default: add("<< /Type /Annot /Subtype /Square " + rect(0, 0) + " /C [1 0 0] /F 4 >>"); break;
        }
        const int ap = pelmar::test::extra_object(1, int(objects.size()) + 1);
        add("<< /Type /Annot /Subtype /Square " + rect(0, 50) + " /C [1 0 0] /F 4 /AP << /N " +
            QByteArray::number(ap) + " 0 R >> >>");
        objects << look("1 0 0 RG 2 w 1 1 98 38 re S");
    }
    pelmar::test::RawPage page;
    page.content = pelmar::test::text_content("A page a reviewer marked up.", 72, 750);
    page.extra = "/Annots [" + annots + "]";
    return pelmar::test::raw_pdf({page}, {}, objects);
}

QString annotated_path() {
    static QTemporaryDir dir;
    static const QString path = [] {
        QFile out(dir.filePath(QStringLiteral("annotated.pdf")));
        if (!dir.isValid() || !out.open(QIODevice::WriteOnly) || out.write(annotated_document()) < 0) return QString();
        return out.fileName();
    }();
    return path;
}

// How many drawings a new-scale benchmark times: each at a scale of its own.
constexpr int kNewScaleSteps = 400;

// The scale of a new-scale benchmark's `step`th drawing. A step of zoom changes the page image's size in whole
// pixels, and with it the page's mapping onto them (a scale that leaves the size as it was draws the same
// pixels): each step here makes the page a pixel or more wider and taller than the step before, from 1.2 up
// to about 1.87, about 1.5 on average.
float new_scale_at(int step) {
    return 1.2f + float(step % kNewScaleSteps) / 600.0f;
}

// The engine's page drawn with `flags` (0: without its annotations, the floor; FPDF_ANNOT: the engine's own
// drawing of every annotation it can draw, the floor for a page image with annotations).
// With `new_scale`, every drawing is at a scale not drawn before, as the bridge's new-scale benchmark does, into
// one buffer made before the timing, large enough for every step and filled white by Qt's block fill as the
// bridge fills its page image: the floor is the engine's drawing alone, without the fresh memory an image of a
// new size costs (which the bridge's figure keeps, so its ratio errs on the high side).
void direct_annotated_render(benchmark::State& state, int flags, bool new_scale = false) {
    pelmar::engine::EngineLock lock;
    FPDF_DOCUMENT doc = FPDF_LoadDocument(annotated_path().toLocal8Bit().constData(), nullptr);
    if (!doc) {
        state.SkipWithError("cannot open the annotated page");
        return;
    }
    QImage buffer;
    if (new_scale) {
        FPDF_PAGE page = FPDF_LoadPage(doc, 0);
        const float largest = new_scale_at(kNewScaleSteps - 1);
        buffer = QImage(int(FPDF_GetPageWidthF(page) * largest) + 1, int(FPDF_GetPageHeightF(page) * largest) + 1,
                        QImage::Format_RGB32);
        buffer.fill(0xFFFFFFFFu);
        FPDF_ClosePage(page);
    }
    int step = 0;
    for (auto _ : state) {
        FPDF_PAGE page = FPDF_LoadPage(doc, 0);
        const float scale = new_scale ? new_scale_at(++step) : 1.5f;
        const int width = int(FPDF_GetPageWidthF(page) * scale), height = int(FPDF_GetPageHeightF(page) * scale);
        FPDF_BITMAP bitmap = nullptr;
        if (new_scale) {
            QImage image(buffer.bits(), width, height, buffer.bytesPerLine(), QImage::Format_RGB32);
            image.fill(0xFFFFFFFFu);
            bitmap = FPDFBitmap_CreateEx(width, height, FPDFBitmap_BGRx, buffer.bits(), int(buffer.bytesPerLine()));
        } else {
            bitmap = FPDFBitmap_Create(width, height, 0);
            FPDFBitmap_FillRect(bitmap, 0, 0, width, height, 0xFFFFFFFF);
        }
        FPDF_RenderPageBitmap(bitmap, page, 0, 0, width, height, 0, flags);
        benchmark::DoNotOptimize(FPDFBitmap_GetBuffer(bitmap));
        FPDFBitmap_Destroy(bitmap);
        FPDF_ClosePage(page);
    }
    FPDF_CloseDocument(doc);
}

void BM_AnnotatedPagePlainRender(benchmark::State& state) { direct_annotated_render(state, 0); }
BENCHMARK(BM_AnnotatedPagePlainRender)->Unit(benchmark::kMillisecond);

void BM_AnnotatedPageEngineAnnotRender(benchmark::State& state) { direct_annotated_render(state, FPDF_ANNOT); }
BENCHMARK(BM_AnnotatedPageEngineAnnotRender)->Unit(benchmark::kMillisecond);

// The engine's own drawing at a scale not drawn before every time: the floor for the bridge's new-scale figure.
void BM_AnnotatedPageEngineAnnotRenderNewScale(benchmark::State& state) {
    direct_annotated_render(state, FPDF_ANNOT, true);
}
BENCHMARK(BM_AnnotatedPageEngineAnnotRenderNewScale)->Iterations(kNewScaleSteps)->Unit(benchmark::kMillisecond);

constexpr const char* kStylesLate = "the file's styles arrived after the timed drawings began";

// Opens the annotated page in `bridge` and waits, once, for the file's own reading of styles (a qpdf run
// beside the program, once per document): the renders timed are those after it, as a reader's are after the
// first moments, and are not slowed by that run for the cores or by a render's brief wait for its table.
// The page is drawn for export, off this thread: on the window's thread (this one, which made the
// application) a drawing waits for the styles only briefly, and on a busy machine the timed drawings would
// start before they arrive, drawing lines without their arrowheads: cheaper than a reader's. `late` is set
// should they still arrive after a drawing went without them (the bridge tells its revision listener): a
// figure timed then is not a reader's, and is not given. It must outlive `bridge`.
bool open_annotated(pelmar::PdfiumBridge& bridge, std::atomic<bool>& late) {
    bridge.set_revision_listener([&late] { late = true; });
    if (!bridge.open(annotated_path())) return false;
    bool drawn = false;
    std::thread exporter([&] { drawn = !bridge.render_page_with_annotations(0, 1.0f).isNull(); });
    exporter.join();
    return drawn;
}

// The bridge's page image: every annotation drawn.
void BM_AnnotatedPageBridgeRender(benchmark::State& state) {
    std::atomic<bool> late = false;
    pelmar::PdfiumBridge bridge;
    if (!open_annotated(bridge, late)) {
        state.SkipWithError("cannot open the annotated page");
        return;
    }
    for (auto _ : state) {
        QImage image = bridge.render_page(0, 1.5f);
        benchmark::DoNotOptimize(image.constBits());
    }
    if (late) state.SkipWithError(kStylesLate);
}
BENCHMARK(BM_AnnotatedPageBridgeRender)->Unit(benchmark::kMillisecond);

// The same at a scale not drawn before every time (a step of zoom): our own painting of annotations is done
// anew, none of it composed from the images kept of an earlier drawing. Its floor is the engine's drawing at
// the same new scales (BM_AnnotatedPageEngineAnnotRenderNewScale): the engine's own drawing costs more at a
// new size too (the page's shapes fall on fractions of pixels).
void BM_AnnotatedPageBridgeRenderNewScale(benchmark::State& state) {
    std::atomic<bool> late = false;
    pelmar::PdfiumBridge bridge;
    if (!open_annotated(bridge, late)) {
        state.SkipWithError("cannot open the annotated page");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        QImage image = bridge.render_page(0, new_scale_at(++step));
        benchmark::DoNotOptimize(image.constBits());
    }
    if (late) state.SkipWithError(kStylesLate);
}
BENCHMARK(BM_AnnotatedPageBridgeRenderNewScale)->Iterations(kNewScaleSteps)->Unit(benchmark::kMillisecond);

// Our own painter alone, at a new scale every time: what a page's first drawing at a scale adds to the
// engine's for the annotations we draw (four each of lines with arrow endings, text boxes and stamps, laid out
// as on the annotated page). The argument is the subtype drawn, 0 for all three.
void BM_OwnDrawnPaintNewScale(benchmark::State& state) {
    QList<pelmar::detail::OwnDrawn> annotations;
    for (int i = 0; i < 20; ++i) {
        const double x = 40 + (i % 4) * 140, y = 60 + (i / 4) * 140;
        pelmar::detail::OwnDrawn a;
        a.rect = QRectF(x, y, 100, 40);
        switch (i % 5) {
            case 1:
                a.subtype = FPDF_ANNOT_LINE;
                a.rect = QRectF(x, y + 50, 100, 40);
                a.points = {QPointF(x, y + 50), QPointF(x + 100, y + 90)};
                a.start = pelmar::detail::LineEnding::OpenArrow;
                a.end = pelmar::detail::LineEnding::ClosedArrow;
                a.width = 2;
                a.color = QColor(0, 0, 255);
                break;
            case 2:
                a.subtype = FPDF_ANNOT_FREETEXT;
                a.contents = QStringLiteral("Check these figures");
                a.text_color = QColor(0, 0, 255);
                break;
            case 3:
                a.subtype = FPDF_ANNOT_STAMP;
                a.name = QStringLiteral("Draft");
                break;
            default:
                continue;
        }
        if (state.range(0) == 0 || state.range(0) == a.subtype) annotations << a;
    }
    const float largest = new_scale_at(kNewScaleSteps - 1);
    QImage buffer(int(612 * largest) + 1, int(792 * largest) + 1, QImage::Format_RGB32);
    buffer.fill(0xFFFFFFFFu);
    const auto cache = std::make_shared<pelmar::detail::OwnDrawnCache>();
    int step = 0;
    for (auto _ : state) {
        const float scale = new_scale_at(++step);
        QImage page(buffer.bits(), int(612 * scale), int(792 * scale), buffer.bytesPerLine(), QImage::Format_RGB32);
        const QTransform to_device(scale, 0, 0, -scale, 0, page.height());
        QPainter painter(&page);
        if (state.range(1) == 0) {
            for (const pelmar::detail::OwnDrawn& a : annotations) pelmar::detail::paint_own_drawn(painter, to_device, a);
        } else {
            pelmar::detail::OwnLayers(cache, annotations, to_device, page.size(), nullptr).finish(painter);
        }
    }
}
// The second argument 1: painted as the page image does beside the engine, each into a picture of its own
// laid onto the page after (all on this thread here).
BENCHMARK(BM_OwnDrawnPaintNewScale)
    ->Args({0, 0})
    ->Args({FPDF_ANNOT_LINE, 0})
    ->Args({FPDF_ANNOT_FREETEXT, 0})
    ->Args({FPDF_ANNOT_STAMP, 0})
    ->Args({0, 1})
    ->Iterations(kNewScaleSteps)
    ->Unit(benchmark::kMicrosecond);

// What the files a document came from answer without the engine (may a page hold an annotation, may a picture
// be masked), on a 200 MB file of random bytes standing in for compressed photographs (a slash every 256
// bytes or so, as in JPEG data) naming neither key, so every read goes to the end. The floor is one
// question's read: the file mapped and its names searched once. SourceFiles answers both at that cost; a read
// per question, as two separate searches did, costs twice it.
const QString& random_bytes_file() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("photographs.pdf"));
        QByteArray bytes(200 << 20, Qt::Uninitialized);
        std::mt19937_64 random(7);
        for (qsizetype i = 0; i + 8 <= bytes.size(); i += 8) {
            const quint64 word = random();
            std::memcpy(bytes.data() + i, &word, sizeof(word));
        }
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) std::abort();
        return file;
    }();
    return path;
}

// The file at `path` searched by `search` over a fresh mapping of it.
template <typename Search>
bool search_mapped(const QString& path, Search search) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    uchar* bytes = file.map(0, file.size());
    if (!bytes) std::abort();
    return search(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), file.size()));
}

void BM_FileQuestionFloorOneRead(benchmark::State& state) {
    const QString& path = random_bytes_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(search_mapped(path, pelmar::detail::SourceFiles::may_hold_annotations));
}
BENCHMARK(BM_FileQuestionFloorOneRead)->Unit(benchmark::kMillisecond);

void BM_FileQuestionsReadEach(benchmark::State& state) {
    const QString& path = random_bytes_file();
    for (auto _ : state) {
        benchmark::DoNotOptimize(search_mapped(path, pelmar::detail::SourceFiles::may_hold_annotations));
        benchmark::DoNotOptimize(search_mapped(path, pelmar::detail::PhotoFiles::may_mask_images));
    }
}
BENCHMARK(BM_FileQuestionsReadEach)->Unit(benchmark::kMillisecond);

void BM_FileQuestionsSourceFiles(benchmark::State& state) {
    const QString& path = random_bytes_file();
    for (auto _ : state) {
        pelmar::detail::SourceFiles files;
        files.reset(path);
        benchmark::DoNotOptimize(files.annotations_absent());
        benchmark::DoNotOptimize(files.pictures_unmasked());
    }
}
BENCHMARK(BM_FileQuestionsSourceFiles)->Unit(benchmark::kMillisecond);

// The annotation question on the book with its link annotations taken out and its pages packed in compressed
// object streams, as most files written today keep them. The floor is answering it through the engine, every
// page loaded and its annotations counted (what the viewer's load did for such a file, under the engine
// lock); SourceFiles answers from the file's bytes, its object streams inflated. The file is made with qpdf:
// the book written uncompressed (--qdf), its pages' /Annots arrays cut out (qpdf then drops the annotations
// no longer named), its offsets mended by fix-qdf, and written again with --object-streams=generate.
QString packed_book_without_annotations() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString qdf = dir.filePath(QStringLiteral("book.qdf"));
        const QString out = dir.filePath(QStringLiteral("packed.pdf"));
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"),
                   {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"),
                    QString::fromStdString(book_path()), qdf});
        if (!qpdf.waitForFinished(120000) || qpdf.exitCode() != 0) return QString();
        QFile file(qdf);
        if (!file.open(QIODevice::ReadOnly)) return QString();
        // Latin-1 keeps every byte as it is, stream data included.
        QString text = QString::fromLatin1(file.readAll());
        file.close();
        text.remove(QRegularExpression(QStringLiteral("\n  /Annots \\[\n(    \\d+ 0 R\n)*  \\]")));
        const QByteArray bytes = text.toLatin1();
        if (bytes.contains("/Annots") || !pelmar::test::write_file(qdf, bytes)) return QString();
        const QString fixed = dir.filePath(QStringLiteral("fixed.qdf"));
        QProcess fix;
        fix.setStandardOutputFile(fixed);
        fix.start(QStringLiteral("fix-qdf"), {qdf});
        if (!fix.waitForFinished(120000) || fix.exitCode() != 0) return QString();
        qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), fixed, out});
        if (!qpdf.waitForFinished(120000) || qpdf.exitCode() != 0) return QString();
        return out;
    }();
    return path;
}

void BM_PackedBookAnnotationsFloorEnginePages(benchmark::State& state) {
    const QString path = packed_book_without_annotations();
    if (path.isEmpty()) return state.SkipWithError("cannot make the packed book (qpdf)");
    pelmar::engine::EngineLock lock;
    FPDF_DOCUMENT doc = FPDF_LoadDocument(QFile::encodeName(path).constData(), nullptr);
    if (!doc) return state.SkipWithError("cannot open the packed book");
    for (auto _ : state) {
        int annotations = 0;
        for (int page = 0; page < FPDF_GetPageCount(doc); ++page) {
            FPDF_PAGE loaded = FPDF_LoadPage(doc, page);
            annotations += FPDFPage_GetAnnotCount(loaded);
            FPDF_ClosePage(loaded);
        }
        if (annotations != 0) return state.SkipWithError("the packed book holds annotations");
    }
    FPDF_CloseDocument(doc);
}
BENCHMARK(BM_PackedBookAnnotationsFloorEnginePages)->Unit(benchmark::kMillisecond);

void BM_PackedBookAnnotationsSourceFiles(benchmark::State& state) {
    const QString path = packed_book_without_annotations();
    if (path.isEmpty()) return state.SkipWithError("cannot make the packed book (qpdf)");
    for (auto _ : state) {
        pelmar::detail::SourceFiles files;
        files.reset(path);
        if (!files.annotations_absent()) return state.SkipWithError("the packed book is not vouched for");
    }
}
BENCHMARK(BM_PackedBookAnnotationsSourceFiles)->Unit(benchmark::kMillisecond);

}  // namespace

// The page images draw text (text boxes, stamps) through the application's fonts: a GUI application, off
// screen, as the program has.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
