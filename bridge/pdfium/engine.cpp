#include "bridge/pdfium/engine.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace pelmar::engine {

std::recursive_mutex& engine_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

void ensure_initialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::lock_guard lock(engine_mutex());
        FPDF_LIBRARY_CONFIG config{};
        config.version = 2;
        FPDF_InitLibraryWithConfig(&config);
    });
}

namespace {

// Threads inside EngineLock's constructor: waiting for the lock (or just about to hold it).
std::atomic<int> waiting{0};

std::unique_lock<std::recursive_mutex> take_lock() {
    ensure_initialised();
    waiting.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock lock(engine_mutex());
    waiting.fetch_sub(1, std::memory_order_relaxed);
    return lock;
}

}  // namespace

EngineLock::EngineLock() : lock_(take_lock()) {}

void give_way() {
    using namespace std::chrono_literals;
    for (int i = 0; i < 1000 && waiting.load(std::memory_order_relaxed) > 0; ++i) std::this_thread::sleep_for(100us);
}

}  // namespace pelmar::engine
