#include "bridge/pdfium/engine.h"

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

EngineLock::EngineLock() : lock_((ensure_initialised(), engine_mutex())) {}

}  // namespace pelmar::engine
