// A stand-in for the module that reads a file's objects: it passes every call on to the program's own module
// and holds the opening of a file whose name holds "slow-read" for five seconds, as the first read of a very
// large file is held up. For tests of what the window shows while a file's facts are still being read.
#include <QFile>
#include <QString>
#include <QThread>

#include <dlfcn.h>

#include "bridge/detail/object_reader.h"

namespace {

using pelmar::detail::ObjectFile;
using pelmar::detail::ObjectReader;

constexpr char kSlowMarker[] = "slow-read";
constexpr int kHeldSeconds = 5;

const ObjectReader* real_reader() {
    static const ObjectReader* reader = [] {
        void* module = dlopen(PELMAR_OBJECT_READER_PATH, RTLD_NOW | RTLD_LOCAL);
        auto* entry = module ? reinterpret_cast<const ObjectReader* (*)()>(
                                   dlsym(module, pelmar::detail::kObjectReaderEntry))
                             : nullptr;
        return entry ? entry() : nullptr;
    }();
    return reader;
}

ObjectFile* open(const QString& path, QString* error) {
    // The program reads an opened file through a name of its descriptor.
    const QString target = QFile::symLinkTarget(path);
    if ((target.isEmpty() ? path : target).contains(QLatin1String(kSlowMarker)))
        QThread::sleep(kHeldSeconds);
    if (!real_reader()) {
        if (error) *error = QStringLiteral("the reading module is missing");
        return nullptr;
    }
    return real_reader()->open(path, error);
}

void close(ObjectFile* file) {
    real_reader()->close(file);
}

pelmar::detail::PdfValue trailer(ObjectFile* file) {
    return real_reader()->trailer(file);
}

pelmar::detail::PdfValue object(ObjectFile* file, int number, int generation) {
    return real_reader()->object(file, number, generation);
}

QByteArray stream_data(ObjectFile* file, int number, int generation, bool* decoded) {
    return real_reader()->stream_data(file, number, generation, decoded);
}

const ObjectReader kSlowReader{&open, &close, &trailer, &object, &stream_data};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ObjectReader* pelmar_object_reader() {
    return &kSlowReader;
}
