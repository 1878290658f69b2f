/*
 * Grants a request by restarting one static timer that every caller shares.
 */
#include "ui/viewer/prefetch_throttle.h"

namespace pelmar::ui::viewer {

QElapsedTimer& PrefetchThrottle::timer() {
    static QElapsedTimer shared;
    return shared;
}

bool PrefetchThrottle::try_acquire() {
    QElapsedTimer& t = timer();
    // A refusal leaves the timer alone, so retrying does not extend the wait.
    if (t.isValid() && t.elapsed() < kIntervalMs) return false;
    t.restart();
    return true;
}

void PrefetchThrottle::reset() {
    timer().invalidate();
}

}  // namespace pelmar::ui::viewer
