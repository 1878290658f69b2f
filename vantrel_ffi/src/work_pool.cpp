/*
 * Runs a body for each index below a count on several threads, the caller included, which draw
 * indices from one shared counter until none are left. An exception does not stop the other
 * indices; the first one caught is rethrown after all threads have joined.
 */
#include "work_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace pelmar::vantrel {

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t max_threads) {
    // Without this return, `threads` would become 0 and `threads - 1` below would wrap around.
    if (count == 0) return;
    // hardware_concurrency may return 0 when unknown, hence the minimum of 1.
    std::size_t threads = max_threads ? max_threads : std::max(1u, std::thread::hardware_concurrency());
    threads = std::min(threads, count);

    std::atomic<std::size_t> next{0};
    std::mutex error_mutex;
    std::exception_ptr first_error;
    auto worker = [&] {
        for (;;) {
            std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                body(i);
            } catch (...) {
                std::lock_guard lock(error_mutex);
                if (!first_error) first_error = std::current_exception();
            }
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    try {
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    } catch (const std::system_error&) {
        // Could not start more threads: the ones we have (and this thread) do the work.
    }
    worker();
    for (auto& th : pool) th.join();
    if (first_error) std::rethrow_exception(first_error);
}

}  // namespace pelmar::vantrel
