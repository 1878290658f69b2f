/*
 * Decides which thread may use the PDF engine next, and how long background work stands back for
 * the user. A thread's declared use picks its row in the mutex's waiting counts, and a taking
 * succeeds only when no more urgent row has waiters. Separately, atomics record the last
 * navigation, the page renders in progress and the last release of the lock; the pacing functions
 * poll them in short sleeps without holding the mutex. Code reaching the engine through EngineLock
 * initialises the library first and then takes the lock.
 */
#include "bridge/pdfium/engine.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <thread>

namespace pelmar::engine {

namespace {

thread_local EngineUse this_use = EngineUse::View;

// When the engine lock was last let go by its outermost holder, in steady-clock nanoseconds.
std::atomic<long long> last_let_go_ns{0};

// The thread whose takings of the lock are counted (count_takings_by_this_thread), and how many.
std::atomic<std::thread::id> counted_thread{};
std::atomic<long long> counted_takings{0};

void note_taking(std::thread::id taker) {
    if (taker == counted_thread.load(std::memory_order_relaxed))
        counted_takings.fetch_add(1, std::memory_order_relaxed);
}

long long steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The use is thread-local, so a scope must end on the thread that made it, and nested scopes must
// end in reverse order. With Background outside and Prefetch inside, the inner end brings back
// Background and the outer end what was there before.
EngineUseScope::EngineUseScope(EngineUse use) : previous_(this_use) {
    this_use = use;
}

EngineUseScope::~EngineUseScope() {
    this_use = previous_;
}

EngineUse this_thread_use() {
    return this_use;
}

// Only strictly more urgent rows block: Background (2) checks rows 0 and 1, View (0) checks none.
// A waiter therefore isn't held back by its own entry, and threads of equal use compete freely.
bool EngineMutex::may_take(int use) const {
    if (depth_ > 0) return false;
    for (int more_urgent = 0; more_urgent < use; ++more_urgent)
        if (waiting_[more_urgent] > 0) return false;
    return true;
}

void EngineMutex::lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock state(state_);
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return;
    }
    // Counted before the wait and after the recursive return, so a nested taking adds nothing.
    note_taking(me);
    const int use = int(this_use);
    // Registering before the wait is what makes less urgent threads hold back and lets
    // view_waiting() answer true.
    ++waiting_[use];
    released_.wait(state, [&] { return may_take(use); });
    --waiting_[use];
    owner_ = me;
    depth_ = 1;
}

bool EngineMutex::try_lock() {
    const std::thread::id me = std::this_thread::get_id();
    std::lock_guard state(state_);
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return true;
    }
    // A refusal leaves no entry in the waiting counts, so a thread polling here does not hold back
    // others.
    if (!may_take(int(this_use))) return false;
    note_taking(me);
    owner_ = me;
    depth_ = 1;
    return true;
}

// Waking one waiter would not do: it could be a Background thread that finds a View thread
// registered and sleeps again, leaving the free lock untaken.
void EngineMutex::unlock() {
    {
        std::lock_guard state(state_);
        if (--depth_ > 0) return;
        owner_ = {};
    }
    last_let_go_ns.store(steady_ns(), std::memory_order_relaxed);
    // Every waiter looks again; only one of the most urgent use gets it, the rest wait on.
    released_.notify_all();
}

bool EngineMutex::waiting_at_least(EngineUse use) const {
    std::lock_guard state(state_);
    for (int u = 0; u <= int(use); ++u)
        if (waiting_[u] > 0) return true;
    return false;
}

int EngineMutex::waiting() const {
    std::lock_guard state(state_);
    return waiting_[0] + waiting_[1] + waiting_[2];
}

bool EngineMutex::held_by_this_thread() const {
    std::lock_guard state(state_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

void count_takings_by_this_thread() {
    counted_takings.store(0, std::memory_order_relaxed);
    counted_thread.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

long long takings_by_counted_thread() {
    return counted_takings.load(std::memory_order_relaxed);
}

EngineMutex& engine_mutex() {
    static EngineMutex mutex;
    return mutex;
}

bool view_waiting() {
    return engine_mutex().waiting_at_least(EngineUse::View);
}

void ensure_initialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(engine_mutex());
        FPDF_LIBRARY_CONFIG config{};
        config.version = 2;
        FPDF_InitLibraryWithConfig(&config);
    });
}

namespace {

std::unique_lock<EngineMutex> take_lock() {
    // Must come before the mutex is taken. The one-time block takes the mutex itself, so a thread
    // holding it while waiting for another's initialisation would deadlock.
    ensure_initialised();
    return std::unique_lock(engine_mutex());
}

}  // namespace

EngineLock::EngineLock() : lock_(take_lock()) {}

namespace {

using Clock = std::chrono::steady_clock;

// When the user last navigated, in steady-clock ticks; 0 for never.
std::atomic<Clock::rep> last_activity{0};

constexpr auto kQuiet = std::chrono::milliseconds(250);
constexpr auto kLongestPause = std::chrono::seconds(5);
constexpr auto kPauseStep = std::chrono::milliseconds(10);

// Renders of pages on screen taken up by a worker and not yet done.
std::atomic<int> shown_renders{0};

}  // namespace

// A count, not a flag, because renders can overlap: the foreground stays busy until the last one
// ends.
ShownPageRender::ShownPageRender() {
    shown_renders.fetch_add(1, std::memory_order_relaxed);
}

ShownPageRender::~ShownPageRender() {
    shown_renders.fetch_sub(1, std::memory_order_relaxed);
}

bool shown_page_waiting() {
    return shown_renders.load(std::memory_order_relaxed) > 0;
}

void note_foreground_activity() {
    last_activity.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

namespace {

bool active_within(Clock::duration span) {
    const Clock::rep last = last_activity.load(std::memory_order_relaxed);
    // Zero stands for no navigation yet; without this test it would be read as a real time at the
    // clock's epoch.
    if (last == 0) return false;
    return Clock::now() - Clock::time_point(Clock::duration(last)) < span;
}

}  // namespace

namespace {

bool busy_within(Clock::duration quiet) {
    return shown_renders.load(std::memory_order_relaxed) > 0 || active_within(quiet);
}

}  // namespace

std::chrono::milliseconds unused_for() {
    const long long last = last_let_go_ns.load(std::memory_order_relaxed);
    // Nanoseconds are cut down to whole milliseconds: 2,999,999 ns gives 2.
    return std::chrono::milliseconds(last == 0 ? std::numeric_limits<int>::max()
                                               : (steady_ns() - last) / 1000000);
}

bool foreground_busy() {
    return busy_within(kQuiet);
}

std::chrono::milliseconds time_until_quiet() {
    using std::chrono::milliseconds;
    // Five steps of 10 ms: a 50 ms guess after which the caller asks again.
    if (shown_renders.load(std::memory_order_relaxed) > 0) return milliseconds(5 * kPauseStep);
    const Clock::rep last = last_activity.load(std::memory_order_relaxed);
    if (last == 0) return milliseconds(0);
    const Clock::duration left = Clock::time_point(Clock::duration(last)) + kQuiet - Clock::now();
    // Rounded up so that a remainder of 0.3 ms gives 1, not 0, while the window still counts as
    // busy. A step taken 100 ms ago gives about 150.
    return left > Clock::duration::zero() ? std::chrono::ceil<milliseconds>(left) : milliseconds(0);
}

// Tests navigation alone, so a page still rendering does not prolong this wait, unlike
// yield_to_foreground.
void pause_while_user_active(std::chrono::milliseconds quiet, const std::function<bool()>& cancelled) {
    while (active_within(quiet)) {
        if (cancelled && cancelled()) return;
        std::this_thread::sleep_for(kPauseStep);
    }
    give_way();
}

void yield_to_foreground(const std::function<bool()>& cancelled) {
    yield_to_foreground(std::chrono::duration_cast<std::chrono::milliseconds>(kQuiet), cancelled);
}

void yield_to_foreground(std::chrono::milliseconds quiet, const std::function<bool()>& cancelled) {
    const Clock::time_point give_up = Clock::now() + kLongestPause;
    while (busy_within(quiet) && Clock::now() < give_up) {
        // Cancelling skips give_way too, so the caller gets control back within about one step.
        if (cancelled && cancelled()) return;
        std::this_thread::sleep_for(kPauseStep);
    }
    give_way();
}

void lower_this_thread_priority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    // On Linux, PRIO_PROCESS with a thread id changes that thread alone, not the whole process.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
}

void give_way() {
    using namespace std::chrono_literals;
    // 1000 sleeps of 100 µs make the bound of roughly 100 ms. Waiters of every use count here, so
    // a background thread also steps aside for another background thread.
    for (int i = 0; i < 1000 && engine_mutex().waiting() > 0; ++i) std::this_thread::sleep_for(100us);
}

}  // namespace pelmar::engine
