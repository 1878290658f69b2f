/*
 * Finds a shared module on disk, loads it with dlopen and looks up its entry points by name. The
 * first entry() call runs load() under the mutex, which leaves either a handle or an error text;
 * later calls reuse that outcome. loaded_entry() takes no lock and reads just the atomic handle.
 */
#include "support/loadable/loadable_module.h"

#include <QFile>
#include <QStringList>

#include <dlfcn.h>
#include <filesystem>
#include <utility>

namespace pelmar {

LoadableModule::LoadableModule(QString file_name, QString build_path)
    : file_name_(std::move(file_name)), build_path_(std::move(build_path)) {}

// The first file that exists is the one loaded (a module that is there but cannot load is reported, not passed
// over for another build's); when none exists, the last one's reason is reported.
void LoadableModule::load() {
    QStringList files;
    if (!override_file_.isEmpty()) {
        files << override_file_;
    } else {
        if (const QString dir = executable_dir(); !dir.isEmpty()) files << dir + QLatin1Char('/') + file_name_;
        files << build_path_;
    }
    for (const QString& file : files) {
        // Compares addresses, not text, so when both paths are equal the first is still not taken
        // for the last.
        const bool last = &file == &files.constLast();
        if (!last && !QFile::exists(file)) continue;
        if (void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL)) {
            // Stored only after dlopen succeeded: loaded_entry() reads it without the mutex and so
            // sees either null or a handle that dlsym accepts.
            handle_.store(handle);
            return;
        }
        const char* why = dlerror();
        error_ = why ? QString::fromLocal8Bit(why) : file;
        return;
    }
}

void* LoadableModule::entry(const char* name, QString* error) {
    std::lock_guard lock(mutex_);
    if (!tried_) {
        tried_ = true;
        load();
    }
    void* handle = handle_.load();
    if (!handle) {
        if (error) *error = error_;
        return nullptr;
    }
    void* symbol = dlsym(handle, name);
    if (!symbol && error) *error = QStringLiteral("no entry %1").arg(QLatin1String(name));
    return symbol;
}

void* LoadableModule::loaded_entry(const char* name) const {
    void* handle = handle_.load();
    return handle ? dlsym(handle, name) : nullptr;
}

void LoadableModule::use_module_file(const QString& path) {
    std::lock_guard lock(mutex_);
    if (!tried_) override_file_ = path;
}

QString LoadableModule::executable_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? QString() : QString::fromStdString(exe.parent_path().string());
}

}  // namespace pelmar
