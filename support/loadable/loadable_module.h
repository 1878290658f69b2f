#pragma once

#include <QString>

#include <atomic>
#include <mutex>

namespace pelmar {

// A part of the program built as a module of its own (a shared object with a few C entry points), loaded the
// first time something needs it, from beside the executable (an installed program) and else from where the build
// put it (the program and the tests run from the build folder). It stays loaded for the life of the process:
// what it started may run until exit. The module is loaded local, so the program's symbols never resolve
// against the module's.
//
// Threads: any; the first caller loads, the others wait for it. A failed load is not tried again.
class LoadableModule {
public:
    LoadableModule(QString file_name, QString build_path);
    LoadableModule(const LoadableModule&) = delete;
    LoadableModule& operator=(const LoadableModule&) = delete;

    // Loads the module if no call has tried yet, then returns its entry point `name`; null with the reason (the
    // loader's own words, or "no entry <name>") in `error` when the module or the entry is missing.
    void* entry(const char* name, QString* error);
    // The entry point when the module is loaded already; null otherwise. Never loads.
    void* loaded_entry(const char* name) const;

    // The object an entry of the form `Api* (*)()` returns.
    template <typename Api>
    Api* api(const char* name, QString* error) {
        return call<Api>(entry(name, error));
    }
    template <typename Api>
    Api* loaded_api(const char* name) const {
        return call<Api>(loaded_entry(name));
    }
    // What an entry point of the form `Api* (*)()` returns; null for a null entry.
    template <typename Api>
    static Api* call(void* entry) {
        auto* function = reinterpret_cast<Api* (*)()>(entry);
        return function ? function() : nullptr;
    }

    // Tests only: the one file to load instead of the usual places; no effect once a load was tried.
    void use_module_file(const QString& path);

    // The folder of the running executable; empty when it cannot be read.
    static QString executable_dir();

private:
    void load();

    const QString file_name_;
    const QString build_path_;
    std::mutex mutex_;
    bool tried_ = false;
    QString error_;
    QString override_file_;
    std::atomic<void*> handle_{nullptr};
};

}  // namespace pelmar
