// Raw engine costs on the large book from Debian's c++-annotations-pdf: the baseline bridge benchmarks compare to.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/pdfium/engine.h"

namespace {

std::string book_path() {
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf";
}

void BM_EngineOpenAndCount(benchmark::State& state) {
    pelmar::engine::EngineLock lock;
    for (auto _ : state) {
        FPDF_DOCUMENT doc = FPDF_LoadDocument(book_path().c_str(), nullptr);
        if (!doc) {
            state.SkipWithError("cannot open the benchmark PDF");
            return;
        }
        benchmark::DoNotOptimize(FPDF_GetPageCount(doc));
        FPDF_CloseDocument(doc);
    }
}
BENCHMARK(BM_EngineOpenAndCount)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
