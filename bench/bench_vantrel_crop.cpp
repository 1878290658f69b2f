// The auto-crop library's given-box crop of the large book, side by side with a plain rewrite by the qpdf tool
// (`qpdf in.pdf out.pdf`), which is the floor for reading and writing the same file with the same object model.
// Peak memory is measured per process: run each filter alone under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vantrel_ffi.h"

extern char** environ;

namespace {

std::string book_path()
{
    const char* env = std::getenv("PELMAR_BENCH_PDF");
    return env ? env : "/usr/share/doc/c++-annotations/cplusplus.pdf";
}

std::string output_path(const char* name)
{
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && dir[0] == '/' ? dir : "/tmp") + "/" + name + "_" + std::to_string(::getpid()) + ".pdf";
}

void BM_VantrelCropFixedBox(benchmark::State& state)
{
    const std::string in = book_path();
    const std::string out = output_path("bench_vantrel_crop");
    for (auto _ : state) {
        if (vantrel_crop_bbox(in.c_str(), out.c_str(), 50, 60, 500, 700) != 0) {
            state.SkipWithError("crop failed");
            break;
        }
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_VantrelCropFixedBox)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QpdfToolRewrite(benchmark::State& state)
{
    const std::string in = book_path();
    const std::string out = output_path("bench_qpdf_rewrite");
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("/usr/bin/qpdf"), const_cast<char*>(in.c_str()),
                        const_cast<char*>(out.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) < 0 ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("qpdf failed");
            break;
        }
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_QpdfToolRewrite)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
