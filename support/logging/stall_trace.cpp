#include "support/logging/stall_trace.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>

#include "support/logging/startup_trace.h"

namespace pelmar::stall_trace {
namespace {

constexpr int kTickMs = 10;
constexpr qint64 kReportedLatenessMs = 20;

}  // namespace

void start_if_asked(QObject* parent) {
    if (qEnvironmentVariableIsEmpty("PELMAR_STALL_TRACE")) return;
    auto* timer = new QTimer(parent);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(kTickMs);
    auto* last = new QElapsedTimer;
    last->start();
    QObject::connect(timer, &QTimer::timeout, timer, [last] {
        const qint64 gap = last->restart();
        if (gap - kTickMs <= kReportedLatenessMs) return;
        std::fprintf(stderr, "pelmar-stall %lld %lld\n", startup_trace::monotonic_ns(), gap - kTickMs);
        std::fflush(stderr);
    });
    QObject::connect(timer, &QObject::destroyed, [last] { delete last; });
    timer->start();
}

}  // namespace pelmar::stall_trace
