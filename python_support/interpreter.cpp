// pybind11 (through Python's headers) first: they use the word "slots", which Qt's headers define as a macro.
#include <pybind11/embed.h>

#include "support/python/python_support.h"

#include <QDir>

#include <dlfcn.h>
#include <optional>
#include <stdexcept>

namespace py = pybind11;

namespace pelmar::python_support {

namespace {

void check(PyStatus status, PyConfig& config) {
    if (!PyStatus_Exception(status)) return;
    PyConfig_Clear(&config);
    throw std::runtime_error(status.err_msg ? status.err_msg : "cannot prepare the Python interpreter");
}

// The program loads this module (and with it libpython) with its symbols kept local, but the standard library's
// extension modules (_json, _hashlib, ...) are not linked to libpython and expect its symbols in the global
// scope, as a python program would have them: libpython is made global before the interpreter imports any.
void make_interpreter_symbols_global() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) == 0 || !info.dli_fname)
        throw std::runtime_error("cannot find the Python library");
    // RTLD_NOLOAD: only the library already loaded is touched; the handle is kept for the process.
    if (!dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL)) {
        const char* why = dlerror();
        throw std::runtime_error(why ? why : "cannot make the Python library's symbols global");
    }
}

class Interpreter final : public app::PythonInterpreter {
public:
    explicit Interpreter(const QString& module_dir) {
        make_interpreter_symbols_global();
        PyConfig config;
        // Isolated: environment ignored, no user site folder, safe_path (no script or working folder on
        // sys.path), and Python's own signal handlers left out (a Qt program would never run them, and Ctrl+C
        // must still work).
        PyConfig_InitIsolatedConfig(&config);
        check(PyConfig_SetBytesString(&config, &config.home, PELMAR_PYTHON_HOME), config);
        interpreter_.emplace(&config, 0, nullptr, false);
        // A relative folder would be looked up from the working folder, which is exactly what must not happen.
        if (QDir::isAbsolutePath(module_dir))
            py::module_::import("sys").attr("path").attr("insert")(0, QDir::cleanPath(module_dir).toStdString());
    }
    ~Interpreter() override {
        released_.reset();     // take the lock back on this thread
        interpreter_.reset();  // finalise
    }

    void release_lock() override {
        if (!released_) released_.emplace();
    }

private:
    std::optional<py::scoped_interpreter> interpreter_;
    std::optional<py::gil_scoped_release> released_;
};

class Support final : public app::PythonSupport {
public:
    bool running() const override { return Py_IsInitialized() != 0; }

    std::unique_ptr<app::PythonInterpreter> start(const QString& module_dir, QString* error) override {
        try {
            return std::make_unique<Interpreter>(module_dir);
        } catch (const std::exception& e) {
            if (error) *error = QString::fromUtf8(e.what());
            return nullptr;
        }
    }
};

}  // namespace

}  // namespace pelmar::python_support

extern "C" __attribute__((visibility("default"))) pelmar::app::PythonSupport* pelmar_python_support() {
    static pelmar::python_support::Support support;
    return &support;
}
