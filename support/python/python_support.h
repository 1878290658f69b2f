#pragma once

#include <QString>
#include <memory>

// The interpreter half of the Python support module (pelmar_python_support.so), the only code of the program
// that links libpython: the program loads it on first need (PythonSupportLoader) instead of mapping and
// relocating the interpreter at every start. Both sides include this header; the module gets no program state
// across it, only these calls.
namespace pelmar::app {

// A running interpreter; destroying it takes the interpreter lock back on the calling thread and finalises.
class PythonInterpreter {
public:
    virtual ~PythonInterpreter() = default;
    // Lets other threads run Python; a second call does nothing.
    virtual void release_lock() = 0;
};

class PythonSupport {
public:
    // Whether an interpreter runs in this process, whoever started it.
    virtual bool running() const = 0;
    // Starts the interpreter the safe way (see EmbeddedPython) with `module_dir` first on the module path;
    // null with the reason in `error` when it cannot be prepared or started, or already runs.
    virtual std::unique_ptr<PythonInterpreter> start(const QString& module_dir, QString* error) = 0;

protected:
    ~PythonSupport() = default;  // the module's own object, for the life of the process
};

// The module's entry point for this half, found by name: extern "C" PythonSupport* pelmar_python_support().
inline constexpr char kPythonSupportEntry[] = "pelmar_python_support";

}  // namespace pelmar::app
