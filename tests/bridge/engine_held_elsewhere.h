#pragma once

#include <QSemaphore>

#include <atomic>
#include <thread>

#include "bridge/pdfium/engine.h"

namespace pelmar::test {

// Another thread holds the engine, as a page render or the index builder does, so a test can check that the
// window answers meanwhile. It holds it until release() or for at most `hold_ms`: a test lets it go once it
// has seen the window answer, so a slow machine cannot run out the hold first, while a window that does wait
// for the engine is still caught when the hold runs out. The thread is let go and joined when this goes.
class EngineHeldElsewhere {
public:
    explicit EngineHeldElsewhere(int hold_ms)
        : thread_([this, hold_ms] {
              const engine::EngineLock engine;
              taken_.release();
              static_cast<void>(release_.tryAcquire(1, hold_ms));
              let_go_ = true;
          }) {}
    ~EngineHeldElsewhere() {
        release();
        thread_.join();
    }
    EngineHeldElsewhere(const EngineHeldElsewhere&) = delete;
    EngineHeldElsewhere& operator=(const EngineHeldElsewhere&) = delete;

    // Waits until the other thread has the engine.
    bool taken(int timeout_ms = 30000) { return taken_.tryAcquire(1, timeout_ms); }
    // Whether the other thread has let the engine go.
    bool let_go() const { return let_go_.load(); }
    // Lets the engine go now.
    void release() { release_.release(); }

private:
    QSemaphore taken_;
    QSemaphore release_;
    std::atomic<bool> let_go_{false};
    std::thread thread_;  // last: it starts once the members it uses are made
};

}  // namespace pelmar::test
