#include "support/python/python_runtime.h"

#include <exception>

#include "support/python/embedded_python.h"
#include "support/python/python_support.h"
#include "support/python/python_support_loader.h"
#include "support/logging/startup_trace.h"

namespace pelmar::app {

PythonRuntime& PythonRuntime::instance() {
    static PythonRuntime runtime;
    return runtime;
}

PythonRuntime::~PythonRuntime() {
    stop();
}

bool PythonRuntime::ensure_started(QString* error) {
    std::unique_lock lock(mutex_);
    if (state_ == State::Idle) {
        if (EmbeddedPython::running()) return true;
        // The module that holds the interpreter is loaded by the thread that first needs it; a module that
        // cannot be loaded fails the start with the loader's reason.
        if (!PythonSupportLoader::entry(kPythonSupportEntry, &error_)) {
            state_ = State::Failed;
        } else {
            state_ = State::Starting;
            thread_ = std::thread([this] { run(); });
        }
    }
    changed_.wait(lock, [this] { return state_ != State::Starting; });
    if (state_ == State::Running) return true;
    if (error) *error = state_ == State::Stopped ? QStringLiteral("the interpreter was shut down") : error_;
    return false;
}

void PythonRuntime::stop() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return state_ != State::Starting; });
    stop_requested_ = true;
    if (state_ != State::Failed) state_ = State::Stopped;
    changed_.notify_all();
    lock.unlock();
    if (thread_.joinable()) thread_.join();
}

void PythonRuntime::run() {
    try {
        EmbeddedPython python(EmbeddedPython::shipped_module_dir());
        python.release_lock();
        startup_trace::mark("interpreter started");
        std::unique_lock lock(mutex_);
        state_ = State::Running;
        changed_.notify_all();
        changed_.wait(lock, [this] { return stop_requested_; });
        lock.unlock();
        // `python` goes here: the lock is taken back on this thread and the interpreter finalised.
    } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        state_ = State::Failed;
        error_ = QString::fromUtf8(e.what());
        changed_.notify_all();
    }
}

}  // namespace pelmar::app
