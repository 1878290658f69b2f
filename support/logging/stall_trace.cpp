/*
 * Measures how late a repeating timer fires on the GUI thread and, on request, records where that
 * thread is stuck. Each tick publishes its time in last_tick_ns; a detached watcher thread
 * compares that with the clock and sends SIGUSR2 once it is too old. The handler, running on the
 * GUI thread, fills frames and then frame_count, which the watcher polls before printing.
 * start_if_asked() has to be called on the GUI thread, since the sampler targets its calling
 * thread.
 */
#include "support/logging/stall_trace.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "support/logging/startup_trace.h"

namespace pelmar::stall_trace {
namespace {

constexpr int kTickMs = 10;
constexpr qint64 kReportedLatenessMs = 20;

// Stack sampling of a stalled GUI thread: a watcher thread notices the GUI thread's tick is overdue and asks
// that thread, by a signal, for its own backtrace; the watcher prints it (symbol lookup outside the handler).
constexpr qint64 kSampleAfterNs = 40'000'000;
constexpr qint64 kSampleEveryNs = 40'000'000;
constexpr int kMostFrames = 48;

std::atomic<qint64> last_tick_ns{0};
pthread_t gui_thread;
void* frames[kMostFrames];
// -1 means the handler has not answered yet. The release store pairs with the watcher's acquire
// load, so a count of 0 or more guarantees that the matching frames are visible.
std::atomic<int> frame_count{-1};

void on_sample_signal(int) {
    // The signal can land between a failed call and the interrupted code's look at errno, so the
    // value is put back.
    const int saved_errno = errno;
    frame_count.store(backtrace(frames, kMostFrames), std::memory_order_release);
    errno = saved_errno;
}

void print_frames(qint64 at_ns, qint64 late_ns, int count) {
    std::fprintf(stderr, "pelmar-stall-stack %lld %lld\n", at_ns, late_ns / 1'000'000);
    // The first frames are the handler and the signal trampoline.
    for (int i = 2; i < count; ++i) {
        Dl_info info{};
        if (dladdr(frames[i], &info) == 0 || !info.dli_fname) {
            std::fprintf(stderr, "  ?? %p\n", frames[i]);
            continue;
        }
        const char* slash = std::strrchr(info.dli_fname, '/');
        // Relative to the module's load address, which can differ from run to run.
        const auto offset = reinterpret_cast<const char*>(frames[i]) - static_cast<const char*>(info.dli_fbase);
        std::fprintf(stderr, "  %s+0x%lx %s\n", slash ? slash + 1 : info.dli_fname, long(offset),
                     info.dli_sname ? info.dli_sname : "");
    }
    std::fflush(stderr);
}

void watch_gui_thread() {
    qint64 last_sample_ns = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
        const qint64 now = startup_trace::monotonic_ns();
        const qint64 late = now - last_tick_ns.load(std::memory_order_relaxed);
        // Both limits must be met: a 100 ms stall is sampled at about 40 ms and again at about 80
        // ms, not on every 10 ms wake-up.
        if (late < kSampleAfterNs || now - last_sample_ns < kSampleEveryNs) continue;
        last_sample_ns = now;
        // Reset before the signal goes out; otherwise the previous sample's count would pass for
        // the new answer.
        frame_count.store(-1, std::memory_order_relaxed);
        if (pthread_kill(gui_thread, SIGUSR2) != 0) return;
        int count = -1;
        for (int i = 0; i < 100 && (count = frame_count.load(std::memory_order_acquire)) < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (count > 0) print_frames(now, late, count);
    }
}

void start_stack_sampler() {
    gui_thread = pthread_self();
    // The first backtrace loads the unwinder, which must not happen inside the signal handler.
    void* warm[2];
    backtrace(warm, 2);
    struct sigaction action {};
    action.sa_handler = on_sample_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGUSR2, &action, nullptr) != 0) return;
    std::thread(watch_gui_thread).detach();
}

}  // namespace

void start_if_asked(QObject* parent) {
    if (qEnvironmentVariableIsEmpty("PELMAR_STALL_TRACE")) return;
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kTickMs);
    auto* last = new QElapsedTimer;
    last->start();
    // Set before the watcher can start: measured from the initial 0, its first check could see a
    // huge false stall.
    last_tick_ns.store(startup_trace::monotonic_ns(), std::memory_order_relaxed);
    QObject::connect(timer, &QTimer::timeout, timer, [last] {
        last_tick_ns.store(startup_trace::monotonic_ns(), std::memory_order_relaxed);
        const qint64 gap = last->restart();
        // A gap of 30 ms is 20 ms late and stays silent; 31 ms is reported as 21.
        if (gap - kTickMs <= kReportedLatenessMs) return;
        std::fprintf(stderr, "pelmar-stall %lld %lld\n", startup_trace::monotonic_ns(), gap - kTickMs);
        std::fflush(stderr);
    });
    QObject::connect(timer, &QObject::destroyed, [last] { delete last; });
    timer->start();
    if (qgetenv("PELMAR_STALL_TRACE") == "stacks") start_stack_sampler();
}

}  // namespace pelmar::stall_trace
