#pragma once

#include <QElapsedTimer>

namespace pelmar::ui::viewer {

// The process-wide limit on prefetch requests: at most one per 500 ms across all viewers. GUI thread only.
class PrefetchThrottle {
public:
    static constexpr qint64 kIntervalMs = 500;

    // True (and the interval restarts) when no request went out yet or the last one is at least 500 ms old.
    static bool try_acquire();
    // Forgets the last request, so the next try_acquire succeeds.
    static void reset();

private:
    static QElapsedTimer& timer();
};

}  // namespace pelmar::ui::viewer
