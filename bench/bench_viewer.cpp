// The page viewer against the bridge's raw render, on the large book from Debian's c++-annotations-pdf:
//  - what a load costs in the bridge: every page size, every page's annotations;
//  - time from opening the file to the first page painted in the viewer (open, page sizes, layout, paint of
//  the
//    visible pages; counter first_paint_ms) and to the end of the load (annotations of every page read;
//    load_done_ms), next to opening the file and rendering page 1 directly;
//  - painting while scrolling 100 pages in Continuous mode at zoom 1, one page per frame, both cold (every
//  frame
//    as it comes) and with prefetch caught up (the frames are paced at the prefetch interval, outside the
//    timed part), next to rendering the same 100 pages directly. Frame times are reported as median and
//    maximum.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/pdfium_bridge.h"
#include "ui/viewer/layout/page_layout.h"
#include "ui/viewer/prefetch_throttle.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/viewer_widget.h"

namespace {

constexpr int kScrollPages = 100;
constexpr int kFirstScrollPage = 200;  // well inside the book, past the front matter

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

struct FrameStats {
    double median_ms = 0;
    double max_ms = 0;
};

FrameStats stats_of(std::vector<double> frames) {
    if (frames.empty()) return {};
    std::sort(frames.begin(), frames.end());
    return {frames[frames.size() / 2], frames.back()};
}

// Lets queued background renders land in the cache.
void drain_background() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

std::unique_ptr<pelmar::ui::viewer::ViewerWidget> make_viewer(pelmar::PdfiumBridge& bridge) {
    static int tab = 1;
    auto viewer = std::make_unique<pelmar::ui::viewer::ViewerWidget>(nullptr, &bridge, nullptr);
    viewer->resize(1000, 800);
    viewer->show();
    viewer->set_tab_id(tab++);
    return viewer;
}

void BM_RawOpenAndRenderFirstPage(benchmark::State& state) {
    const QString path = book_path();
    for (auto _ : state) {
        pelmar::PdfiumBridge bridge;
        if (!bridge.open(path)) {
            state.SkipWithError("cannot open the benchmark PDF");
            return;
        }
        benchmark::DoNotOptimize(bridge.render_page(0, 1.0f));
        bridge.close();
    }
}
BENCHMARK(BM_RawOpenAndRenderFirstPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ViewerOpenToFirstPaint(benchmark::State& state) {
    const QString path = book_path();
    std::vector<double> first_paint;
    std::vector<double> total;
    for (auto _ : state) {
        state.PauseTiming();
        pelmar::PdfiumBridge bridge;
        auto viewer = make_viewer(bridge);
        drain_background();
        state.ResumeTiming();
        if (!bridge.open(path)) {
            state.SkipWithError("cannot open the benchmark PDF");
            return;
        }
        // The viewer paints the first pages as soon as their layout is known and then reports "Opening
        // cache..."; the time up to that report is the time to the first page on screen.
        qint64 first_paint_ns = -1;
        QElapsedTimer since_open;
        since_open.start();
        QObject::connect(viewer.get(), &pelmar::ui::viewer::ViewerWidget::load_progress,
                         [&](const QString&, int percent) {
                             if (percent == 40 && first_paint_ns < 0)
                                 first_paint_ns = since_open.nsecsElapsed();
                         });
        viewer->on_document_opened(path, bridge.page_count());
        viewer->viewport()->repaint();
        first_paint.push_back(first_paint_ns / 1e6);
        total.push_back(since_open.nsecsElapsed() / 1e6);
        state.PauseTiming();
        viewer.reset();
        drain_background();
        state.ResumeTiming();
    }
    // The benchmark's own time is the whole load (annotations of every page included).
    state.counters["first_paint_ms"] = stats_of(first_paint).median_ms;
    state.counters["load_done_ms"] = stats_of(total).median_ms;
}
BENCHMARK(BM_ViewerOpenToFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What the viewer's load spends its time on: one page size per page, and one annotation list per page (the
// engine loads every page for the latter).
void BM_BridgeAllPageSizes(benchmark::State& state) {
    pelmar::PdfiumBridge bridge;
    if (!bridge.open(book_path())) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    for (auto _ : state) {
        for (int p = 0; p < bridge.page_count(); ++p) benchmark::DoNotOptimize(bridge.page_size(p));
    }
}
BENCHMARK(BM_BridgeAllPageSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BridgeAllAnnotations(benchmark::State& state) {
    pelmar::PdfiumBridge bridge;
    if (!bridge.open(book_path())) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    for (auto _ : state) {
        for (int p = 0; p < bridge.page_count(); ++p) benchmark::DoNotOptimize(bridge.get_annotations(p));
    }
}
BENCHMARK(BM_BridgeAllAnnotations)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawRender100Pages(benchmark::State& state) {
    pelmar::PdfiumBridge bridge;
    if (!bridge.open(book_path())) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    std::vector<double> frames;
    for (auto _ : state) {
        frames.clear();
        for (int p = kFirstScrollPage; p < kFirstScrollPage + kScrollPages; ++p) {
            QElapsedTimer t;
            t.start();
            benchmark::DoNotOptimize(bridge.render_page(p, 1.0f));
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const FrameStats s = stats_of(frames);
    state.counters["median_frame_ms"] = s.median_ms;
    state.counters["max_frame_ms"] = s.max_ms;
}
BENCHMARK(BM_RawRender100Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One page per frame; `paced` waits out the prefetch interval between frames (not timed), so every frame
// finds the pages that prefetch could have prepared.
void scroll_100_pages(benchmark::State& state, bool paced) {
    pelmar::PdfiumBridge bridge;
    const QString path = book_path();
    if (!bridge.open(path)) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    auto viewer = make_viewer(bridge);
    viewer->on_document_opened(path, bridge.page_count());
    viewer->on_layout_mode_changed(pelmar::ui::viewer::PageLayout::Continuous);
    std::vector<double> frames;
    int misses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        viewer->render_cache().clear();
        viewer->scroll_to_page(kFirstScrollPage);
        viewer->viewport()->repaint();
        drain_background();
        frames.clear();
        state.ResumeTiming();
        for (int p = kFirstScrollPage + 1; p <= kFirstScrollPage + kScrollPages; ++p) {
            if (paced) {
                state.PauseTiming();
                QThread::msleep(pelmar::ui::viewer::PrefetchThrottle::kIntervalMs);
                drain_background();
                state.ResumeTiming();
            }
            if (paced) {
                for (int q = p - 1; q <= p + 1; ++q) {
                    if (!viewer->render_cache().contains(q, 1.0)) ++misses;
                }
            }
            QElapsedTimer t;
            t.start();
            viewer->set_scroll(QPointF(0, viewer->page_layout().page_info(p).pos.y()));
            viewer->viewport()->repaint();
            frames.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const FrameStats s = stats_of(frames);
    state.counters["median_frame_ms"] = s.median_ms;
    state.counters["max_frame_ms"] = s.max_ms;
    if (paced) state.counters["pages_missing_before_frame"] = misses;
    viewer.reset();
    drain_background();
}

void BM_ViewerScroll100PagesCold(benchmark::State& state) {
    scroll_100_pages(state, false);
}
BENCHMARK(BM_ViewerScroll100PagesCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ViewerScroll100PagesPrefetched(benchmark::State& state) {
    scroll_100_pages(state, true);
}
BENCHMARK(BM_ViewerScroll100PagesPrefetched)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
