#pragma once

#include "brain/tagging/inspector_reader.h"

#include <functional>

// The inspector reader's half of the Python support module (see support/python/python_support.h): every section that
// holds the interpreter lock, and the bounded shutdown of reads in flight. Both sides include this header; the
// program starts the interpreter (PythonRuntime) before it asks for anything that needs one.
namespace pelmar::brain::tagging {

class InspectorPython {
public:
    // Whether an interpreter runs in this process; starts nothing.
    virtual bool interpreter_running() const = 0;
    // Whether the interpreter is being (or has been) finalised: nothing may enter Python any more.
    virtual bool closing() const = 0;
    // Reads that have entered an interpreter section (waiting for the lock or running).
    virtual int reads_in_flight() const = 0;
    // Runs `wait` with the interpreter lock let go when the calling thread holds it.
    virtual void without_interpreter_lock(const std::function<void()>& wait) = 0;

    // The calls below need a running interpreter. Logs the interpreter's version, once the program started it.
    virtual void log_started() = 0;
    // The module's page count and extraction, items converted, into `result` (nodes in the module's order,
    // errors as texts). False, with `result` untouched, when finalisation has begun.
    virtual bool extract(const QString& pdf_path, InspectorResult& result) = 0;
    // Whether pdf_inspector imports.
    virtual bool module_imports() = 0;
    // Fills the version and module fields of `a` (python_initialized is the caller's); false when finalisation
    // has begun.
    virtual bool availability(InspectorReader::Availability& a) = 0;
    // pdf_inspector.__version__, or empty.
    virtual QString module_version() = 0;
    // The parallel read's worker program (see inspector_python.h).
    virtual InspectorWorkerModule worker_module() = 0;

protected:
    ~InspectorPython() = default;  // the module's own object, for the life of the process
};

// The module's entry point for this half, found by name: extern "C" InspectorPython* pelmar_inspector_python().
inline constexpr char kInspectorPythonEntry[] = "pelmar_inspector_python";

}  // namespace pelmar::brain::tagging
