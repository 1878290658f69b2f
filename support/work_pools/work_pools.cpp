#include "support/work_pools/work_pools.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>

namespace pelmar {

QThreadPool* work_pool(WorkPool which) {
    static QMutex mutex;
    static std::array<QPointer<QThreadPool>, 2> pools;
    QMutexLocker lock(&mutex);
    QPointer<QThreadPool>& pool = pools[std::size_t(which)];
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // Two at least, so one long task never queues another behind it on a one-core machine.
        pool->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    }
    return pool;
}

}  // namespace pelmar
