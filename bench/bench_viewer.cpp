// The page viewer on the large book from Debian's c++-annotations-pdf, each figure beside its floor in the
// same run:
//  - opening a document the way the window does it (DOC_OPEN through the router: document handler, tab,
//    viewer) until the first page is on screen (first_paint_ms) and until the load reports "Ready"
//    (ready_ms), with the longest stretch the GUI thread spent on one event meanwhile (max_gui_slice_ms); the
//    floor is opening the file and rendering page 1 through the bridge alone. Both on the book and on a
//    10,000-page file made from it with qpdf;
//  - scrolling 30 pages at zoom 1, 8 and 10 in steps of half a viewport, with the event loop running between
//    steps as it would for a user: the peak resident memory of the scroll (peak_rss_mb, the kernel's
//    high-water mark reset before it) and the longest GUI-thread event (max_gui_slice_ms). The floor is
//    rendering the same pages at zoom 1 through the bridge.
// PELMAR_BENCH_PDF names another book; PELMAR_BENCH_TRACE=<ms> prints every GUI-thread event that took
// longer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "bridge/pdfium_bridge.h"
#include "tests/main_window/window_rig.h"
#include "ui/main_window/main_window.h"
#include "support/layout/page_layout.h"
#include "ui/viewer/render_cache.h"
#include "ui/viewer/viewer_widget.h"

using namespace pelmar;

namespace {

constexpr int kScrollPages = 30;
constexpr int kFirstScrollPage = 200;  // well inside the book, past the front matter
constexpr int kBigPages = 10000;

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

// Times every event the GUI thread handles from the event loop (nested sends count inside their outer event).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const QEvent::Type type = event->type();
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            if (after_event) after_event(receiver, type);
            return handled;
        }
        QElapsedTimer t;
        t.start();
        const int type = event->type();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        if (after_event) after_event(receiver, QEvent::Type(type));
        const double ms = t.nsecsElapsed() / 1e6;
        if (ms > qEnvironmentVariableIntValue("PELMAR_BENCH_TRACE") &&
            qEnvironmentVariableIsSet("PELMAR_BENCH_TRACE"))
            fprintf(stderr, "slow event %d %s %.1f ms\n", type, receiver->metaObject()->className(), ms);
        note(ms);
        return handled;
    }

    // Called after every event has been handled, with its receiver and type.
    std::function<void(QObject*, QEvent::Type)> after_event;

    // Direct calls on the GUI thread (a command, a scroll) count as slices too.
    void note(double ms) { max_slice_ms_ = std::max(max_slice_ms_, ms); }
    void reset_slices() { max_slice_ms_ = 0; }
    double max_slice_ms() const { return max_slice_ms_; }

private:
    int depth_ = 0;
    double max_slice_ms_ = 0;
};

TimedApplication& app() {
    return *static_cast<TimedApplication*>(QCoreApplication::instance());
}

// The file of at least kBigPages pages, made once per run from the book by qpdf.
QString big_path() {
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty() || !dir.isValid()) return path;
    const QString book = book_path();
    PdfiumBridge probe;
    if (!probe.open(book)) return {};
    const int pages = probe.page_count();
    probe.close();
    QStringList args{QStringLiteral("--empty"), QStringLiteral("--pages")};
    for (int have = 0; have < kBigPages; have += pages) {
        args << book << QStringLiteral("1-%1").arg(std::min(pages, kBigPages - have));
    }
    const QString out = dir.filePath(QStringLiteral("big.pdf"));
    args << QStringLiteral("--") << out;
    QProcess qpdf;
    qpdf.start(QStringLiteral("/usr/bin/qpdf"), args);
    if (!qpdf.waitForFinished(600000) || !QFile::exists(out)) return {};
    path = out;
    return path;
}

QString file_for(int which) {
    return which == 0 ? book_path() : big_path();
}

// Resident memory high-water mark in MiB, and its reset (Linux: writing 5 to clear_refs).
double peak_rss_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void reset_peak_rss() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// Runs the event loop for `ms`, as the window would between two user actions.
void run_loop(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void settle() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void BM_BridgeOpenAndRenderFirstPage(benchmark::State& state) {
    const QString path = file_for(int(state.range(0)));
    for (auto _ : state) {
        PdfiumBridge bridge;
        if (path.isEmpty() || !bridge.open(path)) {
            state.SkipWithError("cannot open the benchmark PDF");
            return;
        }
        benchmark::DoNotOptimize(bridge.render_page(0, 1.0f));
        bridge.close();
    }
}
BENCHMARK(BM_BridgeOpenAndRenderFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// DOC_OPEN from the command line into a shown window; the first paint is the first paint of the viewer's page
// area that finds page 1's image in the cache.
void BM_WindowOpenToFirstPaint(benchmark::State& state) {
    const QString path = file_for(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("cannot make or find the benchmark PDF");
        return;
    }
    double first_paint_ms = 0, ready_ms = 0, max_slice_ms = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        test::WindowRig rig;
        rig.window().resize(1200, 900);
        rig.window().show();
        settle();
        ui::viewer::ViewerWidget* viewer = rig.window().viewer();
        QElapsedTimer since_open;
        qint64 painted_ns = -1;
        qint64 ready_ns = -1;
        // A paint of the page area that starts with page 1's image cached draws it; the time is taken when
        // that paint is done.
        QWidget* area = viewer->viewport();
        bool page_ready_at_paint = false;
        struct PaintWatch : QObject {
            std::function<void()> starting;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) starting();
                return false;
            }
        } watch;
        watch.starting = [&] { page_ready_at_paint = viewer->render_cache().contains(0, 1.0); };
        app().after_event = [&](QObject* receiver, QEvent::Type type) {
            if (receiver == area && type == QEvent::Paint && page_ready_at_paint && painted_ns < 0)
                painted_ns = since_open.nsecsElapsed();
        };
        viewer->viewport()->installEventFilter(&watch);
        QObject::connect(viewer, &ui::viewer::ViewerWidget::load_finished,
                         [&](bool) { ready_ns = since_open.nsecsElapsed(); });
        app().reset_slices();
        state.ResumeTiming();

        since_open.start();
        rig.open_from_cli(path);
        app().note(since_open.nsecsElapsed() / 1e6);
        while (painted_ns < 0 || ready_ns < 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

        state.PauseTiming();
        first_paint_ms += painted_ns / 1e6;
        ready_ms += ready_ns / 1e6;
        max_slice_ms = std::max(max_slice_ms, app().max_slice_ms());
        ++runs;
        viewer->viewport()->removeEventFilter(&watch);
        app().after_event = nullptr;
        rig.destroy_window();
        settle();
        state.ResumeTiming();
    }
    state.counters["first_paint_ms"] = first_paint_ms / runs;
    state.counters["ready_ms"] = ready_ms / runs;
    state.counters["max_gui_slice_ms"] = max_slice_ms;
}
BENCHMARK(BM_WindowOpenToFirstPaint)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The floor of the scroll: the same pages rendered whole at zoom 1 through the bridge.
void BM_BridgeRenderScrolledPages(benchmark::State& state) {
    PdfiumBridge bridge;
    if (!bridge.open(book_path())) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    for (auto _ : state) {
        for (int p = kFirstScrollPage; p < kFirstScrollPage + kScrollPages; ++p)
            benchmark::DoNotOptimize(bridge.render_page(p, 1.0f));
    }
}
BENCHMARK(BM_BridgeRenderScrolledPages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Scrolls 30 pages at zoom range(0) / 10 in half-viewport steps, the event loop running 16 ms after each.
void BM_ViewerScroll30Pages(benchmark::State& state) {
    const double zoom = state.range(0) / 10.0;
    PdfiumBridge bridge;
    const QString path = book_path();
    if (!bridge.open(path)) {
        state.SkipWithError("cannot open the benchmark PDF");
        return;
    }
    auto viewer = std::make_unique<ui::viewer::ViewerWidget>(nullptr, &bridge, nullptr);
    static int tab = 500;
    viewer->resize(1000, 800);
    viewer->show();
    viewer->set_tab_id(++tab);
    viewer->on_document_opened(path, bridge.page_count());
    while (viewer->is_loading()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    viewer->on_zoom_changed(zoom);
    viewer->scroll_to_page(kFirstScrollPage);
    run_loop(200);
    settle();
    double max_slice_ms = 0, peak = 0;
    for (auto _ : state) {
        reset_peak_rss();
        app().reset_slices();
        const double end = viewer->page_layout().page_info(kFirstScrollPage + kScrollPages).pos.y();
        const double step = viewer->viewport()->height() / 2.0;
        while (viewer->scroll().y() + step < end) {
            QElapsedTimer t;
            t.start();
            viewer->scroll_by(QPointF(0, step));
            app().note(t.nsecsElapsed() / 1e6);
            run_loop(16);
        }
        settle();
        max_slice_ms = std::max(max_slice_ms, app().max_slice_ms());
        peak = std::max(peak, peak_rss_mb());
    }
    state.counters["peak_rss_mb"] = peak;
    state.counters["max_gui_slice_ms"] = max_slice_ms;
    state.counters["cache_mb"] = viewer->render_cache().bytes() / double(1 << 20);
    viewer.reset();
    settle();
}
BENCHMARK(BM_ViewerScroll30Pages)
    ->Arg(10)
    ->Arg(80)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
