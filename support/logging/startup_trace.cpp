#include "support/logging/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string_view>

// Under callgrind each step also closes a profile part, so a start-up's instruction counts can be read step by
// step, free of the machine's load; outside valgrind the request is a few no-op instructions.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define PELMAR_PROFILE_PART(step) CALLGRIND_DUMP_STATS_AT(step)
#else
#define PELMAR_PROFILE_PART(step) static_cast<void>(step)
#endif

namespace pelmar::startup_trace {
namespace {

struct State {
    std::mutex lock;
    long long first_ns = -1;
    std::set<std::string_view> written_once;
};

State& state() {
    static State s;
    return s;
}

bool exit_after_first_page() {
    static const bool exit = [] {
        const char* value = std::getenv("PELMAR_STARTUP_TRACE");
        return value && std::string_view(value) == "exit";
    }();
    return exit;
}

void write(const char* step, bool once) {
    const long long ns = monotonic_ns();
    State& s = state();
    std::lock_guard guard(s.lock);
    if (once && !s.written_once.insert(step).second) return;
    if (s.first_ns < 0) s.first_ns = ns;
    std::fprintf(stderr, "pelmar-startup %lld %.1f %s\n", ns, (ns - s.first_ns) / 1e6, step);
    std::fflush(stderr);
    PELMAR_PROFILE_PART(step);
    if (exit_after_first_page() && std::string_view(step) == kFirstPagePainted) _exit(0);
}

}  // namespace

long long monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

bool enabled() {
    static const bool on = std::getenv("PELMAR_STARTUP_TRACE") != nullptr;
    return on;
}

void mark(const char* step) {
    if (enabled()) write(step, false);
}

void mark_once(const char* step) {
    if (enabled()) write(step, true);
}

}  // namespace pelmar::startup_trace
