#include "bridge/detail/idle_reopen.h"

#include <QThread>

#include <map>
#include <mutex>
#include <set>

#include "bridge/pdfium/engine.h"
#include "support/work_pools/work_pools.h"

namespace pelmar::detail {

namespace {

struct Registry {
    // Held while a reopening runs, so removal waits for it.
    std::mutex mutex;
    std::map<int, IdleReopen::Reopen> reopens;
    int last_id = 0;
    // Documents a worker is on its way to ask (reopen_soon). Under `mutex`.
    std::set<int> asked_soon;
};

// How often, and how far apart, a document in use is asked again.
constexpr int kSoonAttempts = 30;
constexpr int kSoonPauseMs = 100;

Registry& registry() {
    static Registry* made = new Registry;  // never destroyed: bridges may go after static destruction began
    return *made;
}

}  // namespace

int IdleReopen::add(Reopen reopen) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const int id = ++r.last_id;
    r.reopens.emplace(id, std::move(reopen));
    return id;
}

void IdleReopen::remove(int id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.reopens.erase(id);
}

IdleReopen::Asked IdleReopen::reopen_unused() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Asked asked;
    if (engine::unused_for().count() < kEngineRestMs) {
        asked.busy = !r.reopens.empty();
        return asked;
    }
    for (auto& [id, reopen] : r.reopens) {
        const Outcome outcome = reopen();
        if (outcome == Outcome::Busy) asked.busy = true;
        if (outcome == Outcome::Reopened) asked.reopened = true;
    }
    return asked;
}

void IdleReopen::reopen_soon(int id) {
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        if (!r.reopens.count(id) || !r.asked_soon.insert(id).second) return;
    }
    work_pool(WorkPool::LongTasks)->start([id] {
        Registry& r = registry();
        for (int attempt = 0; attempt < kSoonAttempts; ++attempt) {
            if (attempt > 0) QThread::msleep(kSoonPauseMs);
            engine::yield_to_foreground();
            std::lock_guard lock(r.mutex);
            const auto it = r.reopens.find(id);
            if (it == r.reopens.end() || it->second() != Outcome::Busy) break;
        }
        std::lock_guard lock(r.mutex);
        r.asked_soon.erase(id);
    });
}

}  // namespace pelmar::detail
