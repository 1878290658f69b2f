#pragma once

#include "brain/tagging/inspector_reader.h"
#include "brain/tagging/inspector_workers.h"

#include <functional>

// The interpreter side of the inspector reader: starting the interpreter when nothing has, then the Python
// support module's half (inspector_python_api.h) for every section that holds the interpreter lock and the
// bounded shutdown of reads in flight. Nothing here loads that module except a call that needs Python to run.
// Internal to the reader.
namespace pelmar::brain::tagging::inspector_python {

// Runs the module's page count and extraction and converts the items; nodes come back in the module's order.
InspectorResult extract(const QString& pdf_path);
// Imports pdf_inspector; false when the interpreter cannot start or the import fails.
bool module_imports();
InspectorReader::Availability availability();
QString module_version();
QString last_start_error();
// Whether an interpreter runs in this process (started by the program or a reader); starts nothing.
bool interpreter_running();
// The worker program of the parallel read: the imported pdf_inspector's file when the module speaks the
// worker protocol, and the interpreter program of the embedded interpreter's own version. Asked once per
// process; empty (not usable) for a module without the protocol or without that program.
InspectorWorkerModule worker_module();
int reads_in_flight();

}  // namespace pelmar::brain::tagging::inspector_python

namespace pelmar::brain::tagging::inspector_python {

// Runs `wait` with the interpreter lock let go when the calling thread holds it (the main thread before it
// released the lock after start-up), so that threads the wait is for can take the lock and finish.
void without_interpreter_lock(const std::function<void()>& wait);

}  // namespace pelmar::brain::tagging::inspector_python
