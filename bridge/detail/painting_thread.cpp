#include "bridge/detail/painting_thread.h"

#include <QCoreApplication>

namespace pelmar::detail {

PaintingThread::PaintingThread() : thread_([this] { run(); }) {}

PaintingThread::~PaintingThread() {
    stop();
}

void PaintingThread::stop() {
    if (stopped_.exchange(true)) return;
    // Taken as an offer would take it, so no job is in hand when the thread is told to end.
    for (int waiting = kWaiting; !state_.compare_exchange_weak(waiting, kBusy, std::memory_order_acq_rel);
         waiting = kWaiting)
        std::this_thread::yield();
    // The state stays busy: offers after this one fail.
    ending_.store(true, std::memory_order_relaxed);
    offers_.fetch_add(1, std::memory_order_release);
    offers_.notify_one();
    thread_.join();
}

bool PaintingThread::offer(std::function<void()> job) {
    int waiting = kWaiting;
    if (!state_.compare_exchange_strong(waiting, kBusy, std::memory_order_acq_rel)) return false;
    job_ = std::move(job);
    offers_.fetch_add(1, std::memory_order_release);
    offers_.notify_one();
    return true;
}

void PaintingThread::run() {
    for (unsigned seen = 0;;) {
        offers_.wait(seen, std::memory_order_acquire);
        seen = offers_.load(std::memory_order_acquire);
        if (ending_.load(std::memory_order_relaxed)) return;
        job_();
        job_ = nullptr;
        state_.store(kWaiting, std::memory_order_release);
    }
}

PaintingThread& PaintingThread::shared() {
    static PaintingThread thread;
    static const bool stopped_with_the_application = [] {
        qAddPostRoutine([] { PaintingThread::shared().stop(); });
        return true;
    }();
    Q_UNUSED(stopped_with_the_application);
    return thread;
}

}  // namespace pelmar::detail
