#pragma once

#include <QSemaphore>

#include <memory>

#include "core/persistent/orchestrator/persistent_brain.h"

namespace pelmar::test {

// Holds every document cache set-up at a gate (at most 10 s each) and counts those that reached it, for tests
// that act while a set-up is under way. The gate opens for good, and the hook goes, when this goes.
class HeldCacheSetUp {
public:
    HeldCacheSetUp() {
        core::persistent::orchestrator::PersistentBrain::set_setup_observer([gate = gate_, reached = reached_] {
            reached->release();
            gate->tryAcquire(1, 10000);
        });
    }
    ~HeldCacheSetUp() {
        core::persistent::orchestrator::PersistentBrain::set_setup_observer({});
        gate_->release(10);
    }
    HeldCacheSetUp(const HeldCacheSetUp&) = delete;
    HeldCacheSetUp& operator=(const HeldCacheSetUp&) = delete;

    QSemaphore& gate() { return *gate_; }        // release(n) lets n held set-ups go on
    QSemaphore& reached() { return *reached_; }  // one for each set-up that reached the gate

private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> reached_ = std::make_shared<QSemaphore>();
};

}  // namespace pelmar::test
