#pragma once

#include <atomic>
#include <functional>
#include <thread>

// One thread kept for painting beside a page render. A job is offered and taken only when the thread waits
// for work: an offer never queues behind another page's painting and never blocks. Waking the thread takes no
// lock it needs (a thread pool hands its task over under a lock, and on a busy machine the offering thread,
// preempted at the wake while holding it, kept both threads off the processor for most of a millisecond).
// Any thread may offer; a job holds what it works with, as it may end after the one that offered it.
namespace pelmar::detail {

class PaintingThread {
public:
    PaintingThread();
    // Stops the thread (see stop()).
    ~PaintingThread();
    PaintingThread(const PaintingThread&) = delete;
    PaintingThread& operator=(const PaintingThread&) = delete;

    // Runs `job` on the thread if it waits for work; false, with nothing run, while it is busy.
    bool offer(std::function<void()> job);

    // Whether it waits for work now (another offer may take it before the caller's).
    bool waiting() const { return state_.load(std::memory_order_acquire) == kWaiting; }

    // Lets the job in hand end, then ends the thread; every later offer fails, so whoever offers paints
    // itself. Waits for a running job; a second call does nothing.
    void stop();

    // The program's own, for page images. It is stopped as the application object starts to go (a post
    // routine), not at exit: a job painting text then would reach for a font database already gone.
    static PaintingThread& shared();

private:
    enum State : int { kWaiting, kBusy };
    void run();

    std::atomic<int> state_{kWaiting};
    std::atomic<unsigned> offers_{0};  // counts offers taken; the thread wakes on its change
    std::atomic<bool> ending_{false};
    std::atomic<bool> stopped_{false};  // set by the first stop()
    std::function<void()> job_;  // written by the offer that took the thread, read by the thread after
    std::thread thread_;
};

}  // namespace pelmar::detail
