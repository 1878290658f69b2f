// Cost of one command dispatch through the router: a command whose row names three handlers, the way the
// program runs it (info logging filtered out). Also counts heap allocations per dispatch: the payload and
// source are implicitly shared, so a dispatch is expected to allocate nothing.
#include <benchmark/benchmark.h>

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/logging/message_handler.h"
#include "bus/command_router.h"

extern "C" void* __libc_malloc(size_t);

namespace {
std::atomic<long long> g_allocs{0};
}

// Every allocation in the process, whether Qt's containers take it through malloc or through operator new.
extern "C" void* malloc(size_t size) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* operator new(size_t size) {
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using namespace Qt::StringLiterals;

class NullHandler : public pelmar::IHandler {
public:
    QString name() const override { return u"null"_s; }
    pelmar::HandlerResult on_signal(const pelmar::Signal& s) override {
        benchmark::DoNotOptimize(s.payload.size());
        return pelmar::HandlerResult{true, {}, {}, 0};
    }
};

struct Bus {
    pelmar::CommandRouter router;
    NullHandler a, b, c;
    QVariantMap payload{{u"page"_s, 3}, {u"path"_s, u"/tmp/x.pdf"_s}};
    QString source = u"Menu"_s;

    Bus() {
        pelmar::install_logging();
        QList<pelmar::SignalContract> rows;
        pelmar::detail::add_contract(rows, 500, u"BENCH_CMD"_s, {u"Menu"_s, u"Toolbar"_s},
                                     {u"first"_s, u"second"_s, u"third"_s}, u"bench"_s, QString());
        router.load_contracts(rows);
        router.register_handler(u"first"_s, &a);
        router.register_handler(u"second"_s, &b);
        router.register_handler(u"third"_s, &c);
    }
};

void BM_IssueAsyncThreeHandlers(benchmark::State& state) {
    Bus bus;
    const long long before = g_allocs.load();
    for (auto _ : state) bus.router.issue_async(500, 1, bus.source, bus.payload);
    state.counters["allocs_per_dispatch"] =
        benchmark::Counter(double(g_allocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_IssueAsyncThreeHandlers);

void BM_IssueThreeHandlers(benchmark::State& state) {
    Bus bus;
    const long long before = g_allocs.load();
    for (auto _ : state) benchmark::DoNotOptimize(bus.router.issue(500, 1, bus.source, bus.payload));
    state.counters["allocs_per_dispatch"] =
        benchmark::Counter(double(g_allocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_IssueThreeHandlers);

// Reference point, and proof that the counter sees Qt's allocations: one deep copy of the same payload.
void BM_PayloadDeepCopy(benchmark::State& state) {
    Bus bus;
    const long long before = g_allocs.load();
    for (auto _ : state) {
        QVariantMap copy = bus.payload;
        copy.detach();
        benchmark::DoNotOptimize(copy);
    }
    state.counters["allocs_per_dispatch"] =
        benchmark::Counter(double(g_allocs.load() - before) / double(state.iterations()));
}
BENCHMARK(BM_PayloadDeepCopy);

}  // namespace

BENCHMARK_MAIN();
