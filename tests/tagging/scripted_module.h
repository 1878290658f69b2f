#pragma once

// pybind11 first: Python's headers use the word "slots", which Qt defines as a macro.
#include <pybind11/embed.h>

#include <QString>
#include <memory>

#include "app/embedded_python.h"
#include "tests/support/test_env.h"

// The embedded interpreter of an inspector test, started as the program starts it but with the test-only
// module folder (tests/tagging/scripted_python) or the shipped one first; the main thread gives the lock up
// at once, as the program does after start-up.
namespace pelmar::test {

inline QString scripted_module_dir() {
    return source_dir() + QStringLiteral("/tests/tagging/scripted_python");
}

inline QString shipped_module_dir() {
    return binary_dir() + QStringLiteral("/bin/python");
}

inline std::unique_ptr<app::EmbeddedPython> start_python(const QString& module_dir) {
    auto python = std::make_unique<app::EmbeddedPython>(module_dir);
    python->release_lock();
    return python;
}

// Runs Python statements with `m` bound to the pdf_inspector module, taking the lock for the call.
inline void script(const QString& code) {
    pybind11::gil_scoped_acquire gil;
    pybind11::exec(("import pdf_inspector as m\n" + code).toStdString());
}

}  // namespace pelmar::test
