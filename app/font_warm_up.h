#pragma once

#include <thread>

namespace pelmar::app {

// Reads the system's font configuration (fontconfig's config files and font caches, 10-20 ms) on a worker
// thread while the GUI thread makes the application object, so the window's first text finds it ready.
// fontconfig's start-up is thread-safe: a reader that comes first simply does the work itself. wait() blocks
// until the worker is done (at once when it is); the destructor waits too. Make it before the QApplication;
// call wait() before anything draws or measures text.
class FontWarmUp {
public:
    FontWarmUp();
    ~FontWarmUp();
    FontWarmUp(const FontWarmUp&) = delete;
    FontWarmUp& operator=(const FontWarmUp&) = delete;

    void wait();

private:
    std::thread worker_;
};

}  // namespace pelmar::app
