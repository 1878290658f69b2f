#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace pelmar::vantrel {

// Runs `step(i)` for every i in [0, count) on up to `max_threads` worker threads (0: one per hardware thread)
// and returns the results in index order, whatever order the steps finish in. The calling thread works too.
// An exception thrown by a step is rethrown on the calling thread after all workers have stopped; the other
// steps still run to completion. Threads live for one call only, so nothing outlives the library's caller.
template <class T>
std::vector<T> parallel_map(std::size_t count, const std::function<T(std::size_t)>& step,
                            std::size_t max_threads = 0);

// Non-template core: calls `body(i)` for every i in [0, count) across the worker threads.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body, std::size_t max_threads);

template <class T>
std::vector<T> parallel_map(std::size_t count, const std::function<T(std::size_t)>& step,
                            std::size_t max_threads) {
    std::vector<std::optional<T>> slots(count);
    parallel_for(
        count, [&](std::size_t i) { slots[i].emplace(step(i)); }, max_threads);
    std::vector<T> out;
    out.reserve(count);
    for (auto& s : slots) out.push_back(std::move(*s));
    return out;
}

}  // namespace pelmar::vantrel
