#pragma once

#include <QString>

#include "support/loadable/loadable_module.h"

// Loads the Python support module (see python_support.h) once, on first need, from beside the executable and
// else from where the build put it, and keeps it loaded for the life of the process (the interpreter it holds
// may run until exit).
//
// Threads: any; the first caller loads, the others wait for it.
namespace pelmar::app {

class PythonSupportLoader {
public:
    // Loads the module if nothing has, then returns its entry point `name` (a function of no arguments that
    // returns the module's object). Null with "Python support could not be loaded: <reason>" in `error` when
    // the module or the entry is missing; a failed load is not tried again.
    static void* entry(const char* name, QString* error);
    // The entry point when the module is loaded already; null otherwise. Never loads.
    static void* loaded_entry(const char* name);

    // The entry's object, typed: `Api* (*)()` called once found.
    template <typename Api>
    static Api* api(const char* name, QString* error) {
        return LoadableModule::call<Api>(entry(name, error));
    }
    template <typename Api>
    static Api* loaded_api(const char* name) {
        return LoadableModule::call<Api>(loaded_entry(name));
    }

    // The folder of the running executable; empty when it cannot be read.
    static QString executable_dir();

    // Tests only: the one file to load instead of the usual places; no effect once a load was tried.
    static void use_module_file(const QString& path);
};

}  // namespace pelmar::app
