#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "bridge/pdfium/engine_api.h"

// The engine keeps process-wide state and is not thread-safe. Every call into it, from any bridge, any
// thread, goes through one process-wide lock; the lock also initialises the engine on first use (once per
// process, never shut down, because documents may still be open in other tabs when any one user goes away).
//
// The lock is recursive so that an operation holding it may call a helper that takes it again. Take it before
// any lock of your own (a bridge's document or text mutex) and never the other way round. When several
// threads wait, the engine goes to them by what they draw (EngineUse): the page the user looks at first, then
// the pages around it, then the thumbnails and the rest of the background work.
namespace pelmar::engine {

// What a thread uses the engine for, in the order the lock goes to waiting threads. A thread that never says
// counts as View: the window's own short reads (a page size, the text under the pointer) and the renders of
// pages on screen. Prefetch: pages around the one on screen. Background: thumbnails, the full-text index and
// whatever else the user does not wait for.
enum class EngineUse { View = 0, Prefetch = 1, Background = 2 };

// This thread uses the engine for `use` while this lives; the use it had before comes back after. Cheap.
class EngineUseScope {
public:
    explicit EngineUseScope(EngineUse use);
    ~EngineUseScope();
    EngineUseScope(const EngineUseScope&) = delete;
    EngineUseScope& operator=(const EngineUseScope&) = delete;

private:
    EngineUse previous_;
};

// What this thread uses the engine for now.
EngineUse this_thread_use();

// The engine lock itself: a recursive mutex (std::lock_guard and std::unique_lock take it) that, when it is
// let go, goes to a waiting thread of the most urgent use. Threads of one use are served in no particular
// order. A thread that holds it is never interrupted by it: a long background render stops only by asking
// view_waiting() between pieces of its drawing.
class EngineMutex {
public:
    void lock();
    // Takes the lock when this thread holds it already, or when it is free and no more urgent use waits.
    bool try_lock();
    void unlock();

    // Whether a thread of `use` (or a more urgent one) waits for the lock now.
    bool waiting_at_least(EngineUse use) const;
    // How many threads wait for the lock now.
    int waiting() const;
    // Whether the calling thread holds the lock: what it does now holds up every other user of the engine.
    bool held_by_this_thread() const;

private:
    bool may_take(int use) const;  // caller holds state_

    mutable std::mutex state_;
    std::condition_variable released_;
    std::thread::id owner_;
    int depth_ = 0;
    int waiting_[3] = {0, 0, 0};
};

// Initialises the engine if this process has not done so yet. Thread-safe; cheap after the first call.
void ensure_initialised();

// Holds the process-wide engine lock for its lifetime, initialising the engine first when needed.
class EngineLock {
public:
    EngineLock();
    ~EngineLock() = default;
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    std::unique_lock<EngineMutex> lock_;
};

// For a background reader that takes the lock once per piece of work: called between two pieces (not holding
// the lock), it waits while another thread is waiting for the lock, so a render is never starved by a reader
// that releases and retakes it at once. Waits at most about 100 ms.
void give_way();

// The window is busy with what the user looks at: a page turn, a scroll, a zoom, a visible page asked for.
// Any thread; cheap (one atomic store).
void note_foreground_activity();

// For background work (prefetch, thumbnails, the full-text index, the page store) between two pieces, not
// holding the lock: waits while the user has been navigating within the last quarter second (so the visible
// page has the engine and the processor to itself), then gives way like give_way. Returns early once
// `cancelled` (when given) answers true; waits at most about 5 s in all, so background work is slowed by a
// user who never stops, never stopped.
void yield_to_foreground(const std::function<bool()>& cancelled = {});
// The same with the user counted as navigating only within `quiet` of the last step (a page on screen that is
// still rendering counts all the same): for pieces of a few milliseconds that the user waits to see right after
// the page, such as the thumbnails beside it.
void yield_to_foreground(std::chrono::milliseconds quiet, const std::function<bool()>& cancelled = {});

// For background work that can wait as long as the user reads (the full-text index): between two pieces, not
// holding the lock, waits until the user has not navigated for `quiet` (one page turn restarts the wait), with
// no limit, then gives way like give_way. Returns early once `cancelled` (when given) answers true.
void pause_while_user_active(std::chrono::milliseconds quiet, const std::function<bool()>& cancelled = {});

// Background work (page-store encoding, the full-text index) runs its thread at a nice value of 10, so the
// window's threads and the visible page's render get the processor first. Once per thread; cheap after that.
void lower_this_thread_priority();

// How long no thread has held the engine lock (a thread that holds it now counts as using it only once it
// lets go). Very long when the lock was never taken. Any thread; cheap.
std::chrono::milliseconds unused_for();

// True while the user has been navigating within the last quarter second, or while a page on screen is being
// rendered (ShownPageRender).
bool foreground_busy();

// How long from now until foreground_busy() could turn false: what is left of the quarter second after the user's
// last step, or a short step while a page on screen renders (its end is not known). Zero when not busy. For
// background work that stood back and is to go again as soon as the user stops, not a fixed while later.
std::chrono::milliseconds time_until_quiet();

// True while a render of a page on screen is queued or running (ShownPageRender): a running background render
// that gives the engine up for it is not wasted. Any thread; cheap (one atomic load).
bool shown_page_waiting();

// Held by the render of a page on screen from the moment a worker takes it up until its image is made: background
// work that yields to the foreground waits meanwhile, so a page that takes longer than the quiet span after the
// last key is not shared with thumbnails or the page store. Any thread; cheap (one atomic add).
class ShownPageRender {
public:
    ShownPageRender();
    ~ShownPageRender();
    ShownPageRender(const ShownPageRender&) = delete;
    ShownPageRender& operator=(const ShownPageRender&) = delete;
};

// True while a thread that draws the page on screen (EngineUse::View) waits for the engine lock: a background
// render asked between pieces of its drawing stops, and the engine goes to the visible page. Any thread;
// cheap.
bool view_waiting();

// The raw mutex behind EngineLock, for code that needs std::scoped_lock with other mutexes.
EngineMutex& engine_mutex();

// A count of the engine lock's takings by one thread (its outermost takings, by lock or try_lock, whether it
// had to wait or not), for telling from outside that the window's thread leaves the engine to the workers on
// a path the user takes: a taking there can wait for a whole page's render. Counting starts afresh at zero
// for the thread that calls count_takings_by_this_thread() (one thread at a time); any thread reads the count.
void count_takings_by_this_thread();
long long takings_by_counted_thread();

}  // namespace pelmar::engine
