// The bridge against the same work done by direct engine calls, on the large book from Debian's
// c++-annotations-pdf: opening and counting pages, rendering 50 pages at 72 and 144 dpi, and extracting the
// text of 50 pages. The bridge should cost at most a few percent over the direct calls.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <QVector>
#include <cstdlib>
#include <string>

#include "bridge/pdfium/engine.h"
#include "bridge/pdfium_bridge.h"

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

}  // namespace

BENCHMARK_MAIN();
