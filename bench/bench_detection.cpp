// Whole-document structure detection on the large book from Debian's c++-annotations-pdf, with the inspector
// cache warmed by one detection run beforehand: the pipeline as the tagging brain runs it (every stage on),
// given a cache key so that the provider answers from the inspector cache. Beside it the floors: the warm
// inspector read alone (what the provider stage cannot go below) and the rendering of every page at the
// colour stage's scale (what the colour stage cannot go below).
#include <pybind11/embed.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/embedded_python.h"
#include "brain/tagging/detection_pipeline.h"
#include "brain/tagging/inspector_reader.h"
#include "bridge/pdfium_bridge.h"

namespace {

using namespace pelmar::brain::tagging;

const QByteArray kKey(32, 'd');

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

pelmar::PdfiumBridge& bridge() {
    static pelmar::PdfiumBridge b;
    return b;
}

PipelineContext context() {
    PipelineContext ctx;
    ctx.bridge = &bridge();
    ctx.pdf_path = bridge().current_path();
    ctx.page_count = bridge().page_count();
    ctx.cache_key = kKey;
    ctx.cancel = std::make_shared<std::atomic<int>>(0);
    return ctx;
}

void BM_DetectWholeDocumentWarmInspector(benchmark::State& state) {
    int tags = 0;
    for (auto _ : state) {
        PipelineContext ctx = context();
        DetectionPipeline pipeline;
        if (!pipeline.run(ctx) || !ctx.from_cache) state.SkipWithError("run failed or missed the cache");
        tags = ctx.tag_count;
        // Where the time goes, stage by stage (milliseconds of the last run).
        state.counters["provider_ms"] = double(ctx.provider_timing.elapsed_ms);
        state.counters["color_ms"] = double(ctx.color_timing.elapsed_ms);
        state.counters["detection_ms"] = double(ctx.detection_timing.elapsed_ms);
        state.counters["table_ms"] = double(ctx.table_timing.elapsed_ms);
        state.counters["structure_ms"] = double(ctx.structure_timing.elapsed_ms);
    }
    state.counters["tags"] = double(tags);
    state.counters["s_per_page"] = benchmark::Counter(
        double(bridge().page_count()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DetectWholeDocumentWarmInspector)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FloorWarmInspectorRead(benchmark::State& state) {
    for (auto _ : state) {
        const InspectorResult r = InspectorReader::read_all(bridge().current_path(), kKey);
        if (!r.from_cache) state.SkipWithError("not answered from the cache");
    }
}
BENCHMARK(BM_FloorWarmInspectorRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorRenderEveryPageAtColorScale(benchmark::State& state) {
    const ColorBoxOptions options;
    for (auto _ : state) {
        for (int p = 0; p < bridge().page_count(); ++p) {
            benchmark::DoNotOptimize(
                bridge().render_page(p, color_render_scale(bridge().page_size(p), options)));
        }
    }
}
BENCHMARK(BM_FloorRenderEveryPageAtColorScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir data;  // the inspector and structure caches go here, not into the user's data folder
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!bridge().open(book_path())) {
        fprintf(stderr, "cannot open %s\n", qPrintable(book_path()));
        return 1;
    }
    // The per-node and per-page lines are meant for debugging; they would dominate the timings here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false\npelmar.ui.info=false"));
    pelmar::app::EmbeddedPython python(QStringLiteral(PELMAR_PYTHON_MODULE_DIR));
    python.release_lock();
    {
        PipelineContext warm = context();  // fills the inspector cache
        if (!DetectionPipeline().run(warm)) {
            fprintf(stderr, "warm-up run failed: %s\n", qPrintable(warm.error));
            return 1;
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bridge().close();
    return 0;
}
