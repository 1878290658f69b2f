#include "bridge/detail/idle_reopen.h"

#include <map>
#include <mutex>

#include "bridge/pdfium/engine.h"

namespace pelmar::detail {

namespace {

struct Registry {
    // Held while a reopening runs, so removal waits for it.
    std::mutex mutex;
    std::map<int, IdleReopen::Reopen> reopens;
    int last_id = 0;
};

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

}  // namespace pelmar::detail
