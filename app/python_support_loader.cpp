#include "app/python_support_loader.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace pelmar::app {

namespace {

constexpr char kModuleName[] = "pelmar_python_support.so";

struct LoadState {
    std::mutex mutex;
    bool tried = false;
    QString error;
    QString override_file;
    std::atomic<void*> handle{nullptr};
};

LoadState& state() {
    static LoadState s;
    return s;
}

// Beside the executable (an installed program), then where the build put it (the program and the tests run
// from the build folder).
QStringList candidates(const LoadState& s) {
    if (!s.override_file.isEmpty()) return {s.override_file};
    QStringList files;
    if (const QString dir = PythonSupportLoader::executable_dir(); !dir.isEmpty())
        files << dir + QLatin1Char('/') + QLatin1String(kModuleName);
    files << QStringLiteral(PELMAR_PYTHON_SUPPORT_PATH);
    return files;
}

// The first file that exists is the one loaded (a module that is there but cannot load is reported, not passed
// over for another build's); when none exists, the last one's reason is reported.
void load(LoadState& s) {
    const QStringList files = candidates(s);
    QString reason;
    for (const QString& file : files) {
        const bool last = &file == &files.constLast();
        if (!last && !QFile::exists(file)) continue;
        // Local: the program's symbols never resolve against the module's; the interpreter is the module's
        // own business.
        if (void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL)) {
            s.handle.store(handle);
            return;
        }
        const char* why = dlerror();
        reason = why ? QString::fromLocal8Bit(why) : file;
        break;
    }
    s.error = QStringLiteral("Python support could not be loaded: %1").arg(reason);
}

}  // namespace

void* PythonSupportLoader::entry(const char* name, QString* error) {
    LoadState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.tried) {
        s.tried = true;
        load(s);
    }
    void* handle = s.handle.load();
    if (!handle) {
        if (error) *error = s.error;
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    if (!symbol && error)
        *error = QStringLiteral("Python support could not be loaded: no entry %1").arg(QLatin1String(name));
    return symbol;
}

void* PythonSupportLoader::loaded_entry(const char* name) {
    void* handle = state().handle.load();
    return handle ? dlsym(handle, name) : nullptr;
}

QString PythonSupportLoader::executable_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? QString() : QString::fromStdString(exe.parent_path().string());
}

void PythonSupportLoader::use_module_file(const QString& path) {
    LoadState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.tried) s.override_file = path;
}

}  // namespace pelmar::app
