#include "bridge/detail/idle_heap_release.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <chrono>

#include "bridge/detail/idle_reopen.h"
#include "bridge/detail/page_image_memory.h"
#include "bridge/detail/photo_page.h"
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
    settled_timer_.setSingleShot(true);
    settled_timer_.setInterval(kSettledMs);
    connect(&settled_timer_, &QTimer::timeout, this, &IdleHeapRelease::settled);
}

void IdleHeapRelease::note_activity() {
    noted_since_release_ = true;
    timer_.start();
    if (settled_timer_.isActive()) settled_timer_.start();
}

void IdleHeapRelease::note_zoomed_out() {
    settled_timer_.start();
}

void IdleHeapRelease::settled() {
    // The pages at the new zoom still render, or a release runs: asked again a moment later.
    if (engine::foreground_busy() || releasing.exchange(true)) {
        settled_timer_.start(std::max<int>(int(engine::time_until_quiet().count()), 50) + kSettledMs);
        return;
    }
    work_pool(WorkPool::LongTasks)->start([] {
        // A kept block serves images of half its size at the least, and a picture decoded for the zoom left
        // holds four times the pixels the view now draws from it or more (a photograph whole at 400%, 20 MB):
        // neither serves the steps to come at this zoom as much as it holds.
        PageImageMemory::shared().let_go_kept();
        DecodedPictures::shared().clear();
        if (engine::free_heap_bytes() > engine::kKeptFree) engine::give_back_free_heap();
        releasing = false;
    });
}

void IdleHeapRelease::still() {
    if (!noted_since_release_ && !reopen_pending_) return;
    // A page on screen still renders, or the user moved within the last moment: its memory is wanted.
    if (engine::foreground_busy()) {
        timer_.start(std::max<int>(int(engine::time_until_quiet().count()), 50) + kStillMs);
        return;
    }
    if (releasing.exchange(true)) {
        timer_.start();
        return;
    }
    // Asked again only for the documents that were in use: the heap was handed back already, and handing it
    // back again costs the processor for nothing.
    const bool reopen_only = !noted_since_release_;
    noted_since_release_ = false;
    reopen_pending_ = false;
    if (!reopen_only) {
        still_work_.removeIf([](const auto& work) { return work.first.isNull(); });
        for (const auto& [owner, work] : std::as_const(still_work_)) work();
    }
    const QPointer<IdleHeapRelease> self(this);
    work_pool(WorkPool::LongTasks)->start([self, reopen_only] {
        const bool held_back = reopen_only ? reopen_when_free() : release_now();
        releasing = false;
        QCoreApplication* app = QCoreApplication::instance();
        if (!held_back || !app) return;
        // A document still in use is asked again once the window has been still that long once more.
        QMetaObject::invokeMethod(
            app,
            [self] {
                if (!self) return;
                self->reopen_pending_ = true;
                if (!self->timer_.isActive()) self->timer_.start();
            },
            Qt::QueuedConnection);
    });
}

void IdleHeapRelease::on_still(QObject* owner, std::function<void()> work) {
    still_work_.append({QPointer<QObject>(owner), std::move(work)});
}

bool IdleHeapRelease::release_now() {
    // Documents read afresh first: what the engine let go of then goes back to the system with the rest.
    const IdleReopen::Asked asked = IdleReopen::reopen_unused();
    PageImageMemory::shared().let_go_kept();
    DecodedPictures::shared().clear();
    engine::give_back_free_heap();
    return asked.busy;
}

bool IdleHeapRelease::reopen_when_free() {
    const IdleReopen::Asked asked = IdleReopen::reopen_unused();
    if (asked.reopened) {
        // The renders of the work that held the document kept page-image blocks meanwhile.
        PageImageMemory::shared().let_go_kept();
        engine::give_back_free_heap();
    }
    return asked.busy;
}

}  // namespace pelmar::detail
