// Structure detection on the large book from Debian's c++-annotations-pdf as the user meets it: from the
// request (TaggingBrain::auto_detect_full on the open document, with the document's cache key) to the Tag
// Structure tree filled, with the event loop running, cold (no inspector, structure or result cache) and
// warm (the caches of the cold run). Each run also reports the longest slice the GUI thread spent away from
// its event loop, measured by a 2 ms heartbeat timer, on the wall clock and in the thread's processor time
// (which a loaded machine does not stretch). Beside them the floors of the same process: the bare cold text
// read (parallel inspector workers, no cache), the warm cache read, and the rendering of every page at the
// colour stage's scale (what the colour stage cannot go below).
// Goals: cold <= 20 s, warm <= 3 s, longest GUI slice <= 50 ms.
// Beside the timings, the headings of documents with an outline are judged against it (recall of outline
// levels 1-2, heading precision, level agreement; goals 95 %, 90 %, 90 %): the book, Debian's Texinfo manual
// of libtasn1 and the DocBook reference of shared-mime-info, and a LaTeX article built with the benchmark,
// and documents of other page layouts made with it (two and three columns, a book set for print).
#include <pybind11/embed.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <ctime>

#include "brain/tagging/detection_job.h"
#include "brain/tagging/detection_pipeline.h"
#include "brain/tagging/detection_result_cache.h"
#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/inspector_reader.h"
#include "brain/tagging/structure_cache_file.h"
#include "brain/tagging/structure_store.h"
#include "brain/tagging/tagging_brain.h"
#include "bridge/pdfium_bridge.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/encrypted_file.h"
#include "support/python/embedded_python.h"
#include "tests/tagging/layout_documents.h"
#include "tests/tagging/outline_scores.h"
#include "ui/tagging/tag_sidebar.h"
#include "ui/tagging/tag_tree.h"

namespace {

using namespace pelmar::brain::tagging;

const QByteArray kKey(32, 'd');
constexpr int kHeartbeatMs = 2;
constexpr int kRunLimitMs = 300000;

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

// The LaTeX article built with the benchmark, or another paper named by PELMAR_BENCH_ARTICLE.
QString article_path() {
    const char* env = std::getenv("PELMAR_BENCH_ARTICLE");
    return QString::fromLocal8Bit(env ? env : PELMAR_BENCH_ARTICLE_PDF);
}

pelmar::PdfiumBridge& bridge() {
    static pelmar::PdfiumBridge b;
    return b;
}

QString book_hash() {
    return pelmar::core::persistent::storage::DocCachePaths::document_hash(book_path());
}

void forget_caches() {
    const QString hash = book_hash();
    InspectorCache::clear_memory();
    InspectorCache::remove(hash);
    QFile::remove(StructureStore::cache_file_path(hash));
    DetectionResultCache::remove(hash);
}

qint64 thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The user's request to the filled tree, with the event loop running; the longest gap between heartbeats
// is the longest time the GUI thread was busy in one go.
struct TreeRun {
    qint64 ms = 0;
    qint64 longest_slice_ms = 0;      // wall clock between beats (includes waiting for a processor)
    qint64 longest_slice_cpu_ms = 0;  // the GUI thread's processor time between beats
    int tags = 0;
    int tree_items = 0;
    bool ok = false;
};

TreeRun request_to_tree() {
    TaggingBrain brain(nullptr, nullptr);
    brain.set_cache_key_source([](pelmar::IPdfBridge*) { return kKey; });
    pelmar::ui::panels::TagSidebar sidebar;
    // The tree is filled as the program fills it, a slice at a time.
    pelmar::ui::panels::TagTreeFiller filler(sidebar);
    QObject::connect(&brain, &TaggingBrain::tags_changed, &sidebar, [&] { filler.fill(brain.tags()); });
    TreeRun run;
    bool ended = false;
    QObject::connect(&brain, &TaggingBrain::detection_finished, &sidebar, [&](bool ok, bool, const QString&) {
        run.ok = ok;
        ended = true;
    });
    QElapsedTimer beat;
    QTimer heartbeat;
    qint64 last_cpu = thread_cpu_ms();
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        run.longest_slice_ms = std::max(run.longest_slice_ms, beat.restart() - kHeartbeatMs);
        const qint64 cpu = thread_cpu_ms();
        run.longest_slice_cpu_ms = std::max(run.longest_slice_cpu_ms, cpu - last_cpu);
        last_cpu = cpu;
    });
    QElapsedTimer timer;
    timer.start();
    beat.start();
    heartbeat.start(kHeartbeatMs);
    brain.auto_detect_full(&bridge());
    run.longest_slice_ms = std::max(run.longest_slice_ms, beat.restart());  // the request itself
    while ((!ended || filler.is_filling()) && timer.elapsed() < kRunLimitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    run.ms = timer.elapsed();
    // The slice that ended the run (the tags applied, the tree's last part) counts too.
    run.longest_slice_ms = std::max(run.longest_slice_ms, beat.elapsed());
    run.longest_slice_cpu_ms = std::max(run.longest_slice_cpu_ms, thread_cpu_ms() - last_cpu);
    heartbeat.stop();
    run.tags = int(brain.tags().size());
    auto* tree = sidebar.findChild<QTreeWidget*>();
    if (tree) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) ++run.tree_items;
    }
    // The run writes its caches after the tree was filled, as it does in the program, where the brain lives
    // on; the brain going away would cancel that writing, so it is awaited here (outside the timing).
    for (DetectionJob* job : brain.findChildren<DetectionJob*>()) job->wait(kRunLimitMs);
    return run;
}

void report(benchmark::State& state, const TreeRun& run) {
    if (!run.ok || run.tree_items <= 1) state.SkipWithError("detection failed or the tree stayed empty");
    state.counters["request_to_tree_ms"] = double(run.ms);
    state.counters["longest_gui_slice_ms"] = double(run.longest_slice_ms);
    state.counters["longest_gui_slice_cpu_ms"] = double(run.longest_slice_cpu_ms);
    state.counters["tags"] = double(run.tags);
    state.counters["tree_items"] = double(run.tree_items);
}

void BM_BookRequestToFilledTreeCold(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        forget_caches();
        state.ResumeTiming();
        report(state, request_to_tree());
    }
}
BENCHMARK(BM_BookRequestToFilledTreeCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_BookRequestToFilledTreeWarm(benchmark::State& state) {
    for (auto _ : state) report(state, request_to_tree());
}
BENCHMARK(BM_BookRequestToFilledTreeWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The whole pipeline on this thread, from the inspector cache (read first when missing); it writes the
// structure store's file.
bool run_pipeline(PipelineContext& ctx) {
    if (!InspectorCache::exists(book_hash())) InspectorReader::read_all(book_path(), kKey);
    ctx.bridge = &bridge();
    ctx.pdf_path = bridge().current_path();
    ctx.page_count = bridge().page_count();
    ctx.cache_key = kKey;
    ctx.cancel = std::make_shared<std::atomic<int>>(0);
    DetectionPipeline pipeline;
    return pipeline.run(ctx);
}

// Where a warm run's time goes, stage by stage (the pipeline alone, on this thread).
void BM_PipelineStagesWarm(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        if (!InspectorCache::exists(book_hash())) InspectorReader::read_all(book_path(), kKey);
        state.ResumeTiming();
        PipelineContext ctx;
        if (!run_pipeline(ctx)) state.SkipWithError("run failed");
        state.counters["provider_ms"] = double(ctx.provider_timing.elapsed_ms);
        state.counters["inspector_ms"] = double(ctx.inspector_ms);
        state.counters["merge_judge_ms"] = double(ctx.merge_ms);
        state.counters["color_ms"] = double(ctx.color_timing.elapsed_ms);
        state.counters["detection_ms"] = double(ctx.detection_timing.elapsed_ms);
        state.counters["table_ms"] = double(ctx.table_timing.elapsed_ms);
        state.counters["structure_ms"] = double(ctx.structure_timing.elapsed_ms);
        state.counters["semantic_ms"] = double(ctx.semantic_timing.elapsed_ms);
        state.counters["export_ms"] = double(ctx.export_timing.elapsed_ms);
    }
}
BENCHMARK(BM_PipelineStagesWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The structure store's file of the book: the store's own save() and load(), and their parts (the JSON
// text's encoding, its compression, the encryption with the write, the read with the decryption, the
// expansion with the decoding), with the sizes of the JSON text and of the file.
void BM_StructureCacheFileOfTheBook(benchmark::State& state) {
    using pelmar::core::persistent::storage::EncryptedFile;
    const QString path = StructureStore::cache_file_path(book_hash());
    if (!QFile::exists(path)) {
        PipelineContext ctx;
        if (!run_pipeline(ctx)) state.SkipWithError("run failed");
    }
    QElapsedTimer timer;
    for (auto _ : state) {
        StructureStore store;
        timer.start();
        if (!store.load(book_hash(), kKey) || store.count() == 0) state.SkipWithError("no blocks loaded");
        state.counters["load_ms"] = double(timer.elapsed());
        timer.start();
        if (!store.save()) state.SkipWithError("save failed");
        state.counters["save_ms"] = double(timer.elapsed());

        StructureCacheContent content;
        content.doc_hash = book_hash();
        content.page_count = store.page_count();
        content.next_id = store.next_id();
        content.records = store.all();
        timer.start();
        const QByteArray text = StructureCacheFile::encode(content);
        state.counters["encode_ms"] = double(timer.elapsed());
        timer.start();
        const QByteArray packed = StructureCacheFile::pack(text);
        state.counters["compress_ms"] = double(timer.elapsed());
        timer.start();
        EncryptedFile(kKey).write(path, packed);
        state.counters["encrypt_write_ms"] = double(timer.elapsed());
        timer.start();
        const QByteArray read = EncryptedFile(kKey).read(path);
        state.counters["read_decrypt_ms"] = double(timer.elapsed());
        timer.start();
        StructureCacheContent back;
        if (!StructureCacheFile::decode(read, &back, nullptr)) state.SkipWithError("decode failed");
        state.counters["decode_ms"] = double(timer.elapsed());
        state.counters["blocks"] = double(back.records.size());
        state.counters["json_bytes"] = double(text.size());
        state.counters["file_bytes"] = double(EncryptedFile::file_size(path));
    }
}
BENCHMARK(BM_StructureCacheFileOfTheBook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FloorColdInspectorRead(benchmark::State& state) {
    int nodes = 0;
    for (auto _ : state) {
        InspectorReadOptions options;
        options.page_count_hint = bridge().page_count();
        const InspectorResult r = InspectorReader::read_all_uncached(bridge().current_path(), options);
        if (!r.success) state.SkipWithError("read failed");
        nodes = int(r.nodes.size());
    }
    state.counters["runs"] = double(nodes);
}
BENCHMARK(BM_FloorColdInspectorRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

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
BENCHMARK(BM_FloorRenderEveryPageAtColorScale)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One document's headings against its outline, through the whole pipeline on this thread (no caches).
void outline_figures(benchmark::State& state, const QString& pdf) {
    namespace outline = pelmar::test::outline;
    for (auto _ : state) {
        pelmar::PdfiumBridge document;
        if (!QFile::exists(pdf) || !document.open(pdf)) {
            state.SkipWithError("document missing");
            return;
        }
        const QList<outline::OutlineEntry> entries = outline::outline_of(pdf);
        PipelineContext ctx;
        ctx.bridge = &document;
        ctx.pdf_path = pdf;
        ctx.page_count = document.page_count();
        ctx.cancel = std::make_shared<std::atomic<int>>(0);
        DetectionPipeline pipeline;
        pipeline.run_color = false;
        if (entries.isEmpty() || !pipeline.run(ctx)) {
            state.SkipWithError("no outline, or the run failed");
            return;
        }
        const outline::Scores s = outline::score(ctx.tags, entries);
        state.counters["recall_l12_pct"] = 100.0 * s.recall();
        state.counters["precision_pct"] = 100.0 * s.precision();
        state.counters["levels_pct"] = 100.0 * s.levels();
        fprintf(stderr, "%s: %s\n", qPrintable(QFileInfo(pdf).fileName()), qPrintable(outline::describe(s)));
        // Where the figures fall short, on request: each extra heading and each missed outline entry.
        if (qEnvironmentVariableIsSet("PELMAR_BENCH_DIFFERENCES")) {
            for (const QString& line : outline::differences(ctx.tags, entries))
                fprintf(stderr, "  %s\n", qPrintable(line));
        }
    }
}

BENCHMARK_CAPTURE(outline_figures, Book, book_path())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(outline_figures, TexinfoManual, QStringLiteral("/usr/share/doc/libtasn1-doc/libtasn1.pdf"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(outline_figures, DocBookSpec,
                  QStringLiteral("/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(outline_figures, LatexArticle, article_path())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// Page layouts beyond the single-column book, made with the benchmark (tests/tagging/layout_documents.h):
// the same figures for a two-column paper, a three-column page and a book set for print.
QString layout_document(const QString& kind) {
    namespace layouts = pelmar::test::layouts;
    static QTemporaryDir dir;
    const QString path = dir.filePath(kind + QStringLiteral(".pdf"));
    if (QFile::exists(path)) return path;
    layouts::LayoutDocument doc;
    if (kind == QLatin1String("two-column")) doc = layouts::two_column_paper();
    if (kind == QLatin1String("three-column")) doc = layouts::three_column_page();
    if (kind == QLatin1String("print-book")) doc = layouts::print_book();
    return layouts::write(doc, path) ? path : QString();
}

void layout_figures(benchmark::State& state, const char* kind) {
    outline_figures(state, layout_document(QString::fromLatin1(kind)));
}

BENCHMARK_CAPTURE(layout_figures, TwoColumnPaper, "two-column")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(layout_figures, ThreeColumnPage, "three-column")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(layout_figures, BookSetForPrint, "print-book")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir data;  // the inspector and structure caches go here, not into the user's data folder
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!bridge().open(book_path())) {
        fprintf(stderr, "cannot open %s\n", qPrintable(book_path()));
        return 1;
    }
    // The program's viewer reads every page's size when it lays the document out, long before a detection
    // ends; the bench's document is read the same way, so the first run does not pay for it alone.
    for (int p = 0; p < bridge().page_count(); ++p) bridge().page_size(p);
    // The per-node and per-page lines are meant for debugging; they would dominate the timings here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false\npelmar.ui.info=false"));
    pelmar::app::EmbeddedPython python(QStringLiteral(PELMAR_PYTHON_MODULE_DIR));
    python.release_lock();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bridge().close();
    return 0;
}
