#include "support/logging/render_trace.h"

#include <cstdio>
#include <cstdlib>

#include "support/logging/startup_trace.h"

namespace pelmar::render_trace {

bool enabled() {
    static const bool on = std::getenv("PELMAR_RENDER_TRACE") != nullptr;
    return on;
}

void step(int page, int tile, const char* kind, const char* what) {
    if (!enabled()) return;
    // One call, one line: stdio locks the stream for each call, so lines from several threads never mix.
    std::fprintf(stderr, "pelmar-render %lld %d %d %s %s\n", startup_trace::monotonic_ns(), page, tile, kind, what);
    std::fflush(stderr);
}

}  // namespace pelmar::render_trace
