// Page thumbnails of the large book (Debian's c++-annotations-pdf, 1151 pages) in the sidebar's thumbnail
// panel (260 x 700 pixels, the sidebar's default size), the way the user meets them:
//  - a document arrives: set_page_count(1151) builds the list (rebuild_ms), then the visible pages and two on
//  each
//    side render off the GUI thread; fill_ms runs from set_page_count until every one of them shows its icon;
//  - the user drags the sidebar's scroll bar from the first page to the last in 60 steps 16 ms apart, then
//  lets
//    go; fill_ms runs from the last step until the view where it stopped is filled.
// longest_slice_ms is the longest stretch the GUI thread spent in one go (a scroll step, or one round of the
// event loop with everything queued in it: rebuilds, scroll passes, thumbnails arriving) over the whole run;
// the target is under 50 ms. Floor, in the same run: BM_RawThumbnailsOfTheView renders the same visible pages
// and neighbours directly through the bridge at 0.25, one after the other: what filling the view costs at
// best, and the slice a render pass on the GUI thread would block for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "bridge/pdfium_bridge.h"
#include "ui/panels/thumbnail_loader.h"
#include "ui/panels/thumbnail_panel.h"

namespace {

using pelmar::ui::panels::ThumbnailLoader;
using pelmar::ui::panels::ThumbnailPanel;

constexpr int kScrollSteps = 60;
constexpr int kStepMs = 16;
constexpr int kTimeoutMs = 30000;

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

// The pages the panel renders for its view: the visible items and two on each side.
std::pair<int, int> wanted_pages(const ThumbnailPanel& panel) {
    const auto [first, last] = panel.visible_items();
    if (first < 0) return {0, -1};
    return {std::max(0, first - 2), std::min(last + 2, panel.page_count() - 1)};
}

bool view_filled(const ThumbnailPanel& panel) {
    const auto [from, to] = wanted_pages(panel);
    if (to < from) return false;
    for (int p = from; p <= to; ++p)
        if (panel.list()->item(p)->icon().isNull()) return false;
    return true;
}

// Runs the GUI thread's event loop and keeps the longest single round of it (and of the caller's own steps).
class SliceClock {
public:
    template <class F>
    void run(F&& step) {
        QElapsedTimer t;
        t.start();
        step();
        longest_ns_ = std::max(longest_ns_, t.nsecsElapsed());
    }
    void pump() {
        run([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    }
    void pump_for(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) pump();
    }
    // Pumps until the view is filled; false on time-out.
    bool pump_until_filled(const ThumbnailPanel& panel) {
        QElapsedTimer t;
        t.start();
        while (!view_filled(panel)) {
            if (t.elapsed() > kTimeoutMs) return false;
            pump();
        }
        return true;
    }
    double longest_ms() const { return longest_ns_ / 1e6; }

private:
    qint64 longest_ns_ = 0;
};

struct Book {
    pelmar::PdfiumBridge bridge;
    bool open = bridge.open(book_path());
};

Book& book() {
    static Book b;
    return b;
}

std::unique_ptr<ThumbnailPanel> make_panel() {
    auto panel = std::make_unique<ThumbnailPanel>(nullptr, &book().bridge);
    panel->resize(260, 700);
    panel->show();
    QCoreApplication::processEvents();
    return panel;
}

void BM_ThumbnailsFillOnOpen(benchmark::State& state) {
    if (!book().open) return state.SkipWithError("cannot open the benchmark PDF");
    double rebuild = 0, fill = 0, longest = 0, pass = 0;
    for (auto _ : state) {
        std::unique_ptr<ThumbnailPanel> panel = make_panel();
        SliceClock clock;
        QElapsedTimer t;
        t.start();
        clock.run([&] { panel->set_page_count(book().bridge.page_count()); });
        rebuild = std::max(rebuild, t.nsecsElapsed() / 1e6);
        if (!clock.pump_until_filled(*panel)) return state.SkipWithError("view never filled");
        fill = std::max(fill, t.nsecsElapsed() / 1e6);
        longest = std::max(longest, clock.longest_ms());
        t.restart();
        QMetaObject::invokeMethod(panel.get(), "request_visible_thumbnails");
        pass = std::max(pass, t.nsecsElapsed() / 1e6);
    }
    state.counters["visible_pass_ms"] = pass;
    state.counters["rebuild_ms"] = rebuild;
    state.counters["fill_ms"] = fill;
    state.counters["longest_slice_ms"] = longest;
}
BENCHMARK(BM_ThumbnailsFillOnOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ThumbnailsWhileScrollingTheSidebar(benchmark::State& state) {
    if (!book().open) return state.SkipWithError("cannot open the benchmark PDF");
    double fill = 0, longest = 0, renders = 0;
    for (auto _ : state) {
        std::unique_ptr<ThumbnailPanel> panel = make_panel();
        SliceClock clock;
        clock.run([&] { panel->set_page_count(book().bridge.page_count()); });
        if (!clock.pump_until_filled(*panel)) return state.SkipWithError("view never filled");

        QScrollBar* bar = panel->list()->verticalScrollBar();
        int asked = 0;
        QObject::connect(panel->loader(), &ThumbnailLoader::thumbnail_rendered, panel.get(),
                         [&asked] { ++asked; });
        for (int step = 1; step <= kScrollSteps; ++step) {
            clock.run([&] { bar->setValue(int(qint64(bar->maximum()) * step / kScrollSteps)); });
            clock.pump_for(kStepMs);
        }
        QElapsedTimer t;
        t.start();
        if (!clock.pump_until_filled(*panel)) return state.SkipWithError("view never filled");
        fill = std::max(fill, t.nsecsElapsed() / 1e6);
        longest = std::max(longest, clock.longest_ms());
        renders = std::max(renders, double(asked));
    }
    state.counters["fill_ms"] = fill;
    state.counters["longest_slice_ms"] = longest;
    state.counters["thumbnails_during_scroll"] = renders;
}
BENCHMARK(BM_ThumbnailsWhileScrollingTheSidebar)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_RawThumbnailsOfTheView(benchmark::State& state) {
    if (!book().open) return state.SkipWithError("cannot open the benchmark PDF");
    std::unique_ptr<ThumbnailPanel> panel = make_panel();
    panel->set_page_count(book().bridge.page_count());
    QCoreApplication::processEvents();
    QScrollBar* bar = panel->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const auto [from, to] = wanted_pages(*panel);
    for (auto _ : state) {
        for (int p = from; p <= to; ++p)
            benchmark::DoNotOptimize(book().bridge.render_page(p, ThumbnailLoader::kScale));
    }
    state.counters["pages"] = to - from + 1;
}
BENCHMARK(BM_RawThumbnailsOfTheView)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
