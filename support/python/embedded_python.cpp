/*
 * Owns an interpreter that a separately loaded support module creates. Construction loads the
 * module and starts the interpreter or throws, so a finished object holds one and release_lock()
 * needs no null check.
 */
#include "support/python/embedded_python.h"

#include "support/python/python_support.h"
#include "support/python/python_support_loader.h"

#include <stdexcept>

namespace pelmar::app {

struct EmbeddedPython::Impl {
    std::unique_ptr<PythonInterpreter> interpreter;
};

EmbeddedPython::EmbeddedPython(const QString& module_dir) : impl_(std::make_unique<Impl>()) {
    QString error;
    PythonSupport* support = PythonSupportLoader::api<PythonSupport>(kPythonSupportEntry, &error);
    if (support) impl_->interpreter = support->start(module_dir, &error);
    // Covers both failures: without a support module start() is not called, and error still holds
    // the loader's reason.
    if (!impl_->interpreter) throw std::runtime_error(error.toStdString());
}

EmbeddedPython::~EmbeddedPython() = default;  // the interpreter takes the lock back and finalises

void EmbeddedPython::release_lock() {
    impl_->interpreter->release_lock();
}

bool EmbeddedPython::running() {
    // No module loaded: nothing in this process can have started an interpreter.
    const PythonSupport* support = PythonSupportLoader::loaded_api<PythonSupport>(kPythonSupportEntry);
    return support && support->running();
}

QString EmbeddedPython::shipped_module_dir() {
    const QString dir = PythonSupportLoader::executable_dir();
    // Appending to an empty folder would give "/python", a path at the filesystem root.
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/python");
}

}  // namespace pelmar::app
