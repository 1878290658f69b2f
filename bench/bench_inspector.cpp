// The Python text inspector on the first 100 pages of the large book from Debian's c++-annotations-pdf (cut
// out with qpdf at start): a cold read through pdf_inspector next to pdfminer's bare page interpretation of
// the same pages (the floor: what our run grouping and conversion add on top), and cached reads (memory hit,
// disk hit) next to the document hash every read_all computes first.
#include <pybind11/embed.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>

#include "support/python/embedded_python.h"
#include "brain/tagging/inspector_cache.h"
#include "brain/tagging/inspector_reader.h"
#include "core/persistent/storage/doc_cache_paths.h"

namespace {

using namespace pelmar::brain::tagging;
using pelmar::core::persistent::storage::DocCachePaths;

constexpr int kPages = 100;
const QByteArray kKey(32, 'b');

QString book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return QString::fromLocal8Bit(env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf");
}

QString& sample_path() {
    static QString path;
    return path;
}

void BM_InspectorRead100PagesCold(benchmark::State& state) {
    std::size_t nodes = 0;
    for (auto _ : state) {
        const InspectorResult result = InspectorReader::read_all_uncached(sample_path());
        if (!result.success) state.SkipWithError(result.error.toStdString().c_str());
        nodes = std::size_t(result.nodes.size());
    }
    state.counters["nodes"] = double(nodes);
    // Seconds per page (shown with a milli prefix).
    state.counters["s_per_page"] =
        benchmark::Counter(double(kPages), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InspectorRead100PagesCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_FloorPdfminerInterpret100Pages(benchmark::State& state) {
    for (auto _ : state) {
        pybind11::gil_scoped_acquire gil;
        pybind11::dict scope;
        scope["path"] = sample_path().toStdString();
        pybind11::exec(R"(
from pdfminer.converter import PDFPageAggregator
from pdfminer.pdfdocument import PDFDocument
from pdfminer.pdfinterp import PDFPageInterpreter, PDFResourceManager
from pdfminer.pdfpage import PDFPage
from pdfminer.pdfparser import PDFParser
with open(path, 'rb') as f:
    manager = PDFResourceManager(caching=True)
    device = PDFPageAggregator(manager, laparams=None)
    interpreter = PDFPageInterpreter(manager, device)
    for page in PDFPage.create_pages(PDFDocument(PDFParser(f))):
        interpreter.process_page(page)
)",
                       scope);
    }
}
BENCHMARK(BM_FloorPdfminerInterpret100Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_InspectorRead100PagesMemoryHit(benchmark::State& state) {
    InspectorReader::read_all(sample_path(), kKey);  // fills both levels
    for (auto _ : state) {
        const InspectorResult result = InspectorReader::read_all(sample_path(), kKey);
        if (!result.from_cache) state.SkipWithError("not answered from the cache");
    }
}
BENCHMARK(BM_InspectorRead100PagesMemoryHit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InspectorRead100PagesDiskHit(benchmark::State& state) {
    InspectorReader::read_all(sample_path(), kKey);
    for (auto _ : state) {
        state.PauseTiming();
        InspectorCache::clear_memory();
        state.ResumeTiming();
        const InspectorResult result = InspectorReader::read_all(sample_path(), kKey);
        if (!result.from_cache) state.SkipWithError("not answered from the cache");
    }
}
BENCHMARK(BM_InspectorRead100PagesDiskHit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FloorDocumentHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DocCachePaths::document_hash(sample_path()));
}
BENCHMARK(BM_FloorDocumentHash)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir data;  // the inspector cache goes here, not into the user's data folder
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const QString qpdf = QStandardPaths::findExecutable(QStringLiteral("qpdf"));
    sample_path() = data.filePath(QStringLiteral("sample.pdf"));
    const QStringList args{"--empty", "--pages",    book_path(), QStringLiteral("1-%1").arg(kPages),
                           "--",      sample_path()};
    if (qpdf.isEmpty() || QProcess::execute(qpdf, args) != 0) {
        fprintf(stderr, "cannot cut %d pages out of %s with qpdf\n", kPages, qPrintable(book_path()));
        return 1;
    }
    // The warning per run is meant for debugging; it would dominate the timings here.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false\npelmar.ui.info=false"));
    pelmar::app::EmbeddedPython python(QStringLiteral(PELMAR_PYTHON_MODULE_DIR));
    python.release_lock();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
