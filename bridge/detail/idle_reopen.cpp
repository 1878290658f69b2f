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

bool IdleReopen::reopen_unused() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (engine::unused_for().count() < kEngineRestMs) return !r.reopens.empty();
    bool busy = false;
    for (auto& [id, reopen] : r.reopens)
        if (reopen() == Outcome::Busy) busy = true;
    return busy;
}

}  // namespace pelmar::detail
