#pragma once

#include <QString>
#include <memory>

namespace pelmar::app {

// The embedded Python interpreter for the whole life of the program, started the safe way: isolated (no
// PYTHON* environment variables, no user site folder, no working folder or script folder on the module path) and
// with the program's own module folder first on sys.path, so a stray module in the working folder is never
// imported. One per process; the interpreter cannot be started twice.
//
// The main thread holds the interpreter lock from construction until release_lock(); after that every call into
// Python takes the lock for just that call. The destructor takes the lock back and finalises the interpreter, so
// background work that uses Python must be joined before it runs.
class EmbeddedPython {
public:
    // Starts the interpreter with `module_dir` first on the module path (a relative or empty folder is left out
    // rather than resolved against the working folder). Loads the Python support module if nothing has. Throws
    // std::runtime_error when that module cannot be loaded ("Python support could not be loaded: ..."), or
    // the interpreter cannot be prepared or started, or is already running.
    explicit EmbeddedPython(const QString& module_dir);
    ~EmbeddedPython();
    EmbeddedPython(const EmbeddedPython&) = delete;
    EmbeddedPython& operator=(const EmbeddedPython&) = delete;

    // Lets other threads run Python; call once, when start-up is done. A second call does nothing.
    void release_lock();

    // The module folder that ships with the program: "python" beside the executable; empty when the
    // executable's location cannot be read.
    static QString shipped_module_dir();
    // Whether an interpreter runs in this process, whoever started it.
    static bool running();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelmar::app
