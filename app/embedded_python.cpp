// pybind11 (through Python's headers) first: they use the word "slots", which Qt's headers define as a macro.
#include <pybind11/embed.h>

#include "app/embedded_python.h"

#include <QDir>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace py = pybind11;

namespace pelmar::app {

struct EmbeddedPython::Impl {
    std::optional<py::scoped_interpreter> interpreter;
    std::optional<py::gil_scoped_release> released;
};

namespace {

void check(PyStatus status, PyConfig& config) {
    if (!PyStatus_Exception(status)) return;
    PyConfig_Clear(&config);
    throw std::runtime_error(status.err_msg ? status.err_msg : "cannot prepare the Python interpreter");
}

}  // namespace

EmbeddedPython::EmbeddedPython(const QString& module_dir) : impl_(std::make_unique<Impl>()) {
    PyConfig config;
    // Isolated: environment ignored, no user site folder, safe_path (no script or working folder on sys.path),
    // and Python's own signal handlers left out (a Qt program would never run them, and Ctrl+C must still work).
    PyConfig_InitIsolatedConfig(&config);
    check(PyConfig_SetBytesString(&config, &config.home, PELMAR_PYTHON_HOME), config);
    impl_->interpreter.emplace(&config, 0, nullptr, false);
    // A relative folder would be looked up from the working folder, which is exactly what must not happen.
    if (QDir::isAbsolutePath(module_dir))
        py::module_::import("sys").attr("path").attr("insert")(0, QDir::cleanPath(module_dir).toStdString());
}

EmbeddedPython::~EmbeddedPython() {
    impl_->released.reset();     // take the lock back on this thread
    impl_->interpreter.reset();  // finalise
}

void EmbeddedPython::release_lock() {
    if (!impl_->released) impl_->released.emplace();
}

bool EmbeddedPython::running() {
    return Py_IsInitialized() != 0;
}

QString EmbeddedPython::shipped_module_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return QString::fromStdString((exe.parent_path() / "python").string());
}

}  // namespace pelmar::app
