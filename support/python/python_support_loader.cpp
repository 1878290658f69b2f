/*
 * Forwards the module calls to one LoadableModule shared by the whole process, so whichever
 * feature asks first, later callers meet the same module and the same load result.
 */
#include "support/python/python_support_loader.h"

#include "support/loadable/loadable_module.h"

namespace pelmar::app {

namespace {

LoadableModule& module() {
    static LoadableModule python_support(QStringLiteral("pelmar_python_support.so"),
                                         QStringLiteral(PELMAR_PYTHON_SUPPORT_PATH));
    return python_support;
}

}  // namespace

void* PythonSupportLoader::entry(const char* name, QString* error) {
    QString reason;
    void* symbol = module().entry(name, &reason);
    // The caller's `error` may be null and is written only on failure; after a success it keeps
    // its old text.
    if (!symbol && error) *error = QStringLiteral("Python support could not be loaded: %1").arg(reason);
    return symbol;
}

void* PythonSupportLoader::loaded_entry(const char* name) {
    return module().loaded_entry(name);
}

QString PythonSupportLoader::executable_dir() {
    return LoadableModule::executable_dir();
}

void PythonSupportLoader::use_module_file(const QString& path) {
    module().use_module_file(path);
}

}  // namespace pelmar::app
