#pragma once

// pybind11 first: Python's headers use the word "slots", which Qt defines as a macro.
#include <pybind11/embed.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <memory>

#include "support/python/embedded_python.h"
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

// Reads a boolean attribute of pdf_inspector (the scripted module's STARTED, for one).
inline bool module_flag(const char* name) {
    pybind11::gil_scoped_acquire gil;
    return pybind11::module_::import("pdf_inspector").attr(name).cast<bool>();
}

// A small file in `dir` for the scripted module to be asked about: it never opens it, but the reader checks
// that it exists and hashes it. Empty on a write failure.
inline QString stand_in_file(const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write("%PDF stand-in " + name.toUtf8()) <= 0) return {};
    return path;
}

}  // namespace pelmar::test
