#pragma once

#include <QSemaphore>
#include <QThread>

#include <atomic>
#include <thread>

#include "bridge/pdfium/engine.h"

namespace pelmar::test {

// Another thread holds the engine for `hold_ms`, as a page render or the index builder does, so a test can
// check that the window answers meanwhile. The thread is joined when this goes.
class EngineHeldElsewhere {
public:
    explicit EngineHeldElsewhere(int hold_ms)
        : thread_([this, hold_ms] {
              const engine::EngineLock engine;
              taken_.release();
              QThread::msleep(hold_ms);
              let_go_ = true;
          }) {}
    ~EngineHeldElsewhere() { thread_.join(); }
    EngineHeldElsewhere(const EngineHeldElsewhere&) = delete;
    EngineHeldElsewhere& operator=(const EngineHeldElsewhere&) = delete;

    // Waits until the other thread has the engine.
    bool taken(int timeout_ms = 5000) { return taken_.tryAcquire(1, timeout_ms); }
    // Whether the other thread has let the engine go.
    bool let_go() const { return let_go_.load(); }

private:
    QSemaphore taken_;
    std::atomic<bool> let_go_{false};
    std::thread thread_;  // last: it starts once the members it uses are made
};

}  // namespace pelmar::test
