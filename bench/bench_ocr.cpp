// Text recognition of scanned pages: pages 31.. of the c++-annotations book drawn at 300 dpi and placed as
// images on pages of a new PDF (a scan without text), then recognised through the OCR handler as the window
// does it. Reports pages per second and the longest stretch the GUI thread went without turning its event loop
// while the pass ran (it should stay well under 50 ms: recognition runs on a worker). The tesseract command line
// on the same page images runs beside it as the floor.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdlib>

#include "support/ui_state/state_manager.h"
#include "bridge/bridge_manager.h"
#include "bridge/pdfium_bridge.h"
#include "handlers/ocr_handler.h"
#include "handlers/tool_command_ids.h"

namespace {

constexpr int kFirstPage = 30;
constexpr int kTab = 5;

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

// `count` pages of the book as a scan: one 300 dpi image per page, no text.
bool make_scan(const QString& out, int count) {
    pelmar::PdfiumBridge book;
    if (!book.open(book_path())) return false;
    QPdfWriter writer(out);
    writer.setResolution(300);
    writer.setPageMargins({0, 0, 0, 0});
    QPainter painter;
    for (int i = 0; i < count; ++i) {
        const QSizeF size = book.page_size(kFirstPage + i);
        writer.setPageSize(QPageSize(size, QPageSize::Point));
        if (i == 0 ? !painter.begin(&writer) : !writer.newPage()) return false;
        const QImage image = book.render_page(kFirstPage + i, 300.0f / 72);
        painter.drawImage(QRect(QPoint(0, 0), image.size()), image);
    }
    return painter.end();
}

void BM_OcrScannedPages(benchmark::State& state) {
    const int count = int(state.range(0));
    QTemporaryDir dir;
    const QString scan = dir.filePath("scan.pdf");
    if (!make_scan(scan, count)) {
        state.SkipWithError("cannot make the scanned document from the book");
        return;
    }
    double seconds = 0, longest_gap = 0;
    int words = 0;
    for (auto _ : state) {
        pelmar::PdfiumBridge bridge;
        bridge.open(scan);
        pelmar::BridgeManager::instance().register_bridge(&bridge, kTab);
        pelmar::ui_state::UIStateManager store;
        store.create_tab_state(kTab);
        store.set_active_tab(kTab);
        pelmar::OcrHandler ocr(nullptr, &store);
        QSignalSpy finished(&ocr, &pelmar::OcrHandler::ocr_finished);
        QElapsedTimer gap, clock;
        qint64 worst = 0;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worst = qMax(worst, gap.restart());
        });
        clock.start();
        gap.start();
        ticker.start();
        ocr.on_signal({pelmar::cmd::OCR_DOCUMENT, kTab, QStringLiteral("Menu"), {}});
        worst = qMax(worst, gap.restart());  // the command itself runs on the GUI thread
        finished.wait(600000);
        ticker.stop();
        seconds += clock.elapsed() / 1000.0;
        longest_gap = qMax(longest_gap, double(worst));
        words += finished.isEmpty() ? 0 : finished[0][0].toInt();
        pelmar::BridgeManager::instance().unregister_bridge(kTab);
    }
    state.counters["pages_per_s"] = count * double(state.iterations()) / seconds;
    state.counters["longest_gui_gap_ms"] = longest_gap;
    state.counters["words"] = words / double(state.iterations());
}
BENCHMARK(BM_OcrScannedPages)->Arg(1)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The floor beside it: the tesseract command line on the very page images the handler recognises (the scan
// drawn back at 300 dpi), one process reading the list of images, with its default threads and with one.
void BM_TesseractCommandLine(benchmark::State& state) {
    const int count = int(state.range(0));
    const bool one_thread = state.range(1) != 0;
    QTemporaryDir dir;
    const QString scan = dir.filePath("scan.pdf");
    if (!make_scan(scan, count)) {
        state.SkipWithError("cannot make the scanned document from the book");
        return;
    }
    QStringList images;
    {
        pelmar::PdfiumBridge bridge;
        bridge.open(scan);
        for (int i = 0; i < count; ++i) {
            images.append(dir.filePath(QStringLiteral("page-%1.png").arg(i)));
            bridge.render_page(i, 300.0f / 72).convertToFormat(QImage::Format_Grayscale8).save(images.last());
        }
    }
    QFile list(dir.filePath("pages.txt"));
    list.open(QIODevice::WriteOnly);
    list.write(images.join('\n').toUtf8() + '\n');
    list.close();
    double seconds = 0;
    for (auto _ : state) {
        QProcess tesseract;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (one_thread) env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        tesseract.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        tesseract.start(QStringLiteral("tesseract"), {list.fileName(), QStringLiteral("stdout"), QStringLiteral("--dpi"),
                                                      QStringLiteral("300")});
        if (!tesseract.waitForFinished(600000) || tesseract.exitCode() != 0) {
            state.SkipWithError("the tesseract command failed");
            return;
        }
        seconds += clock.elapsed() / 1000.0;
    }
    state.counters["pages_per_s"] = count * double(state.iterations()) / seconds;
}
BENCHMARK(BM_TesseractCommandLine)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({20, 0})
    ->Args({20, 1})
    ->ArgNames({"pages", "one_thread"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
