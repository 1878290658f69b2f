#pragma once

#include <mutex>

#include "bridge/pdfium/engine_api.h"

// The engine keeps process-wide state and is not thread-safe. Every call into it, from any bridge, any thread,
// goes through one process-wide lock; the lock also initialises the engine on first use (once per process, never
// shut down, because documents may still be open in other tabs when any one user goes away).
//
// The lock is recursive so that an operation holding it may call a helper that takes it again. Take it before any
// lock of your own (a bridge's document or text mutex) and never the other way round.
namespace pelmar::engine {

// Initialises the engine if this process has not done so yet. Thread-safe; cheap after the first call.
void ensure_initialised();

// Holds the process-wide engine lock for its lifetime, initialising the engine first when needed.
class EngineLock {
public:
    EngineLock();
    ~EngineLock() = default;
    EngineLock(const EngineLock&) = delete;
    EngineLock& operator=(const EngineLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> lock_;
};

// For a background reader that takes the lock once per piece of work: called between two pieces (not holding
// the lock), it waits while another thread is waiting for the lock, so a render is never starved by a reader
// that releases and retakes it at once. Waits at most about 100 ms.
void give_way();

// The raw mutex behind EngineLock, for code that needs std::scoped_lock with other mutexes.
std::recursive_mutex& engine_mutex();

}  // namespace pelmar::engine
