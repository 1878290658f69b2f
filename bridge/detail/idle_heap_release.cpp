#include "bridge/detail/idle_heap_release.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>

#include "bridge/detail/page_image_memory.h"
#include "bridge/pdfium/engine.h"
#include "bridge/pdfium/image_heap.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::detail {

namespace {

// A release runs on a worker, which may outlive the object that started it.
std::atomic<bool> releasing{false};

}  // namespace

IdleHeapRelease& IdleHeapRelease::shared() {
    // Parented to the application, so it goes with it; a later application makes a new one.
    static QPointer<IdleHeapRelease> release;
    if (!release) {
        release = new IdleHeapRelease;
        if (QCoreApplication* app = QCoreApplication::instance()) release->setParent(app);
    }
    return *release;
}

IdleHeapRelease::IdleHeapRelease() {
    timer_.setSingleShot(true);
    timer_.setInterval(kStillMs);
    connect(&timer_, &QTimer::timeout, this, &IdleHeapRelease::still);
}

void IdleHeapRelease::note_activity() {
    noted_since_release_ = true;
    timer_.start();
}

void IdleHeapRelease::still() {
    if (!noted_since_release_) return;
    // A page on screen still renders, or the user moved within the last moment: its memory is wanted.
    if (engine::foreground_busy()) {
        timer_.start(std::max<int>(int(engine::time_until_quiet().count()), 50) + kStillMs);
        return;
    }
    if (releasing.exchange(true)) {
        timer_.start();
        return;
    }
    noted_since_release_ = false;
    work_pool(WorkPool::LongTasks)->start([] {
        release_now();
        releasing = false;
    });
}

void IdleHeapRelease::release_now() {
    PageImageMemory::shared().let_go_kept();
    engine::give_back_free_heap();
}

}  // namespace pelmar::detail
