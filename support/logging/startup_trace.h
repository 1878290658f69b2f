#pragma once

// Start-up trace: when PELMAR_STARTUP_TRACE is set in the environment, every step of the start-up order
// writes one line to stderr as it happens,
//     pelmar-startup <CLOCK_MONOTONIC ns> <ms since the first step> <step>
// so a harness that noted the monotonic clock before exec can tell how long each step took and when the first
// page was painted. Off by default: then a mark is one cached boolean test. Callable from any thread; a step
// that is marked "once" is written the first time only (the first page painted, the first icon drawn). With
// PELMAR_STARTUP_TRACE=exit the process ends right after writing "first page painted", so a profiler records
// the start-up and nothing after it.
namespace pelmar::startup_trace {

bool enabled();
// The clock the marks are written in (CLOCK_MONOTONIC, nanoseconds), for a harness that starts the program.
long long monotonic_ns();
void mark(const char* step);
// Writes `step` on its first call for that exact string literal only.
void mark_once(const char* step);

// The step that ends a start-up.
inline constexpr const char* kFirstPagePainted = "first page painted";

}  // namespace pelmar::startup_trace
