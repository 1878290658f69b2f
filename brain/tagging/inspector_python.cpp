/*
 * Gives the reader its access to Python while keeping the support module optional. Calls that need
 * Python go through started(), which brings up the interpreter and then the module, once per
 * process after the first success; status queries use loaded() and start nothing. A null module
 * becomes an error text or a neutral value, and a refusal by a closing interpreter becomes the
 * reader's "Cancelled" text.
 */
#include "brain/tagging/inspector_python.h"

#include "support/python/python_runtime.h"
#include "support/python/python_support_loader.h"
#include "brain/tagging/inspector_python_api.h"

#include <QMutex>
#include <QMutexLocker>
#include <optional>

namespace pelmar::brain::tagging::inspector_python {

namespace {

using app::PythonSupportLoader;

// Process-wide start state; never held while the interpreter lock is taken, except around the start itself.
struct StartState {
    // Held for the whole first start, so threads arriving together wait for one attempt instead of
    // each making their own.
    QMutex mutex;
    QString last_error;
    bool initialized = false;
};

StartState& start_state() {
    static StartState s;
    return s;
}

// The module's half when it is loaded already; null otherwise (then no interpreter can run either).
InspectorPython* loaded() {
    return PythonSupportLoader::loaded_api<InspectorPython>(kInspectorPythonEntry);
}

QString cancelled() {
    return InspectorReader::error_string(InspectorReader::Error::Cancelled);
}

// The module's half with the program's interpreter running (started now if nothing has, on its own thread,
// which also finalises it); null with the reason in `error` when it cannot run.
InspectorPython* started(QString* error) {
    // Checked before the mutex is taken, so a read that arrives during shutdown is turned away
    // without waiting or starting anything.
    if (InspectorPython* python = loaded(); python && python->closing()) {
        if (error) *error = cancelled();
        return nullptr;
    }
    StartState& st = start_state();
    QMutexLocker lock(&st.mutex);
    if (!st.initialized) {
        QString why;
        if (!app::PythonRuntime::instance().ensure_started(&why)) {
            st.last_error = QStringLiteral("Python init failed: %1").arg(why);
            if (error) *error = st.last_error;
            return nullptr;
        }
        InspectorPython* python = PythonSupportLoader::api<InspectorPython>(kInspectorPythonEntry, &why);
        if (!python) {
            st.last_error = QStringLiteral("Python init failed: %1").arg(why);
            if (error) *error = st.last_error;
            return nullptr;
        }
        // Set only after both steps succeed, so a failed start is tried again by the next call,
        // and log_started() runs once.
        st.initialized = true;
        python->log_started();
    }
    return loaded();
}

}  // namespace

InspectorResult extract(const QString& pdf_path) {
    InspectorResult result;
    result.pdf_path = pdf_path;
    InspectorPython* python = started(&result.error);
    // A false return means the module left the result untouched, so the error is filled in here;
    // other failures arrive as texts inside the result.
    if (python && !python->extract(pdf_path, result)) result.error = cancelled();
    return result;
}

bool module_imports() {
    InspectorPython* python = started(nullptr);
    return python && python->module_imports();
}

InspectorReader::Availability availability() {
    InspectorReader::Availability a;
    InspectorPython* python = started(&a.error);
    a.python_initialized = python != nullptr;
    if (python && !python->availability(a)) a.error = cancelled();
    return a;
}

QString module_version() {
    InspectorPython* python = loaded();
    return python ? python->module_version() : QString();
}

InspectorWorkerModule worker_module() {
    static QMutex mutex;
    static std::optional<InspectorWorkerModule> found;
    QMutexLocker lock(&mutex);
    if (found) return *found;
    InspectorPython* python = started(nullptr);
    // The answer is kept even when it is empty, so a failed start at this point leaves the process
    // on the in-process extraction for good. The lock is held across the start, making concurrent
    // first callers wait for the same answer.
    found = python ? python->worker_module() : InspectorWorkerModule{};
    return *found;
}

bool interpreter_running() {
    const InspectorPython* python = loaded();
    return python && python->interpreter_running();
}

QString last_start_error() {
    StartState& st = start_state();
    QMutexLocker lock(&st.mutex);
    return st.last_error;
}

int reads_in_flight() {
    const InspectorPython* python = loaded();
    return python ? python->reads_in_flight() : 0;
}

void without_interpreter_lock(const std::function<void()>& wait) {
    if (InspectorPython* python = loaded()) {
        python->without_interpreter_lock(wait);
        return;
    }
    // With no module loaded there is no interpreter lock to let go, so the wait simply runs.
    wait();
}

}  // namespace pelmar::brain::tagging::inspector_python
