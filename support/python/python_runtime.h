#pragma once

#include <QString>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pelmar::app {

// The program's embedded interpreter, started when a feature first needs it rather than before the window:
// the first caller of ensure_started() starts it (the safe way, see EmbeddedPython) on a thread of its own,
// which also finalises it in stop(), so start and finalisation always happen on one thread whichever thread
// asked first. That caller's thread also loads the Python support module (PythonSupportLoader), so the program
// neither maps nor relocates libpython before a feature needs it. Nothing holds the interpreter lock between
// calls; every call into Python takes it for just that call.
//
// Threads: every member may be called from any thread. ensure_started() blocks its caller while the
// interpreter starts (tens of milliseconds); stop() blocks until finalisation is done, so background work that
// uses Python must be joined first. An interpreter started by someone else (a test's EmbeddedPython) is used
// as it is and never finalised here.
class PythonRuntime {
public:
    static PythonRuntime& instance();
    ~PythonRuntime();
    PythonRuntime(const PythonRuntime&) = delete;
    PythonRuntime& operator=(const PythonRuntime&) = delete;

    // True once the interpreter runs; false with the reason in `error` (if given) when it cannot start or was
    // stopped. A failed start is not tried again.
    bool ensure_started(QString* error = nullptr);
    // Finalises the interpreter this object started and ends its thread; later starts fail. Does nothing when
    // it never started.
    void stop();

private:
    PythonRuntime() = default;
    void run();

    enum class State { Idle, Starting, Running, Failed, Stopped };
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    bool stop_requested_ = false;
    QString error_;
    std::thread thread_;
};

}  // namespace pelmar::app
