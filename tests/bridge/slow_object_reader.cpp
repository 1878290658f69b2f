// A stand-in for the module that reads a file's objects: it passes every call on to the program's own module,
// holds the opening of a file whose name holds "slow-read" for five seconds, as the first read of a very
// large file is held up, cannot open a file whose name holds "unreadable", and fails the rewrite of a saved
// copy of a file whose name holds "unsettled", as a PDF library that cannot read or write the copy would. A
// copy of the pages, or a rewrite in QDF form, of a file whose name holds "uncopyable" fails after writing
// part of its output. The repaired copy or the QDF rewrite of a file is held, once written, for as long as a
// file of its name with ".held" added stands beside it (two minutes at most; a repair given up goes at
// once), as a long run over a large file holds. For tests of what the window shows while a file's facts are
// still being read or a file is repaired, and of a save or a copy that cannot be done. While the variable
// PELMAR_COPIES_LOG names a file, each copy of pages adds to it a line naming the file it was taken from, and
// each opening of a file to copy pages from a line "opened " and its name, for tests of how many copies of a
// document a writing of several files makes and how often it is read.
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QElapsedTimer>
#include <QThread>

#include <dlfcn.h>

#include "bridge/detail/object_reader.h"

namespace {

using pelmar::detail::ObjectFile;
using pelmar::detail::ObjectReader;
using pelmar::detail::PagesOf;
using pelmar::detail::PageSource;

constexpr char kSlowMarker[] = "slow-read";
constexpr int kHeldSeconds = 5;
constexpr char kUnreadableMarker[] = "unreadable";
constexpr char kUnsettledMarker[] = "unsettled";
constexpr char kUncopyableMarker[] = "uncopyable";
constexpr int kLongestHoldMs = 120000;
constexpr int kHoldBeatMs = 50;

// The name a path shows the program's files by: a name of a descriptor stands for the file it opened.
QString named(const QString& path) {
    const QString target = QFile::symLinkTarget(path);
    return target.isEmpty() ? path : target;
}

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

ObjectFile* held(const QString& path, bool whole, QString* error) {
    if (named(path).contains(QLatin1String(kSlowMarker))) QThread::sleep(kHeldSeconds);
    if (named(path).contains(QLatin1String(kUnreadableMarker))) {
        if (error) *error = QStringLiteral("made unreadable");
        return nullptr;
    }
    if (!real_reader()) {
        if (error) *error = QStringLiteral("the reading module is missing");
        return nullptr;
    }
    return whole ? real_reader()->open_whole(path, error) : real_reader()->open(path, error);
}

ObjectFile* open(const QString& path, QString* error) {
    return held(path, false, error);
}

ObjectFile* open_whole(const QString& path, QString* error) {
    return held(path, true, error);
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

QByteArray json_entries(ObjectFile* file, const std::vector<std::pair<int, int>>& ids, bool stream_data) {
    return real_reader()->json_entries(file, ids, stream_data);
}

QByteArray json_header(ObjectFile* file) {
    return real_reader()->json_header(file);
}

std::vector<std::pair<int, int>> annotated_objects(ObjectFile* file,
                                                   const std::vector<std::pair<int, int>>& unlike) {
    return real_reader()->annotated_objects(file, unlike);
}

std::vector<std::pair<int, int>> unlike_objects(ObjectFile* file, const std::vector<std::pair<int, int>>& ids,
                                                ObjectFile* other, bool rounding) {
    return real_reader()->unlike_objects(file, ids, other, rounding);
}

QString write_updated(const QString& input, const QString& update, const QString& output) {
    if (named(input).contains(QLatin1String(kUnsettledMarker)))
        return QStringLiteral("qpdf failed: made to fail");
    if (!real_reader()) return QStringLiteral("the reading module is missing");
    return real_reader()->write_updated(input, update, output);
}

std::vector<pelmar::detail::PlainObject> plain_offsets(ObjectFile* file) {
    return real_reader()->plain_offsets(file);
}

// A failed writing of a file named for it: part of the output written, and a reason.
bool made_to_fail(const QString& input, const QString& output) {
    if (!named(input).contains(QLatin1String(kUncopyableMarker))) return false;
    QFile partial(output);
    if (partial.open(QIODevice::WriteOnly | QIODevice::Truncate)) partial.write("%PDF-1.7\npartial");
    return true;
}

// Waits while the file's hold stands beside it; false when `given_up` said so first.
bool held_while_asked(const QString& input, const std::function<bool()>& given_up) {
    const QString hold = named(input) + QStringLiteral(".held");
    QElapsedTimer waited;
    waited.start();
    while (QFile::exists(hold) && waited.elapsed() < kLongestHoldMs) {
        if (given_up && given_up()) return false;
        QThread::msleep(kHoldBeatMs);
    }
    return true;
}

// Adds `line` to the file PELMAR_COPIES_LOG names, when it names one.
void log_line(const QByteArray& line) {
    const QString log = qEnvironmentVariable("PELMAR_COPIES_LOG");
    if (log.isEmpty()) return;
    QFile file(log);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(line + '\n');
}

// The name each open source of copies was opened by.
QMutex sources_mutex;
QHash<PageSource*, QString> source_names;

QString name_of(PageSource* source) {
    QMutexLocker lock(&sources_mutex);
    return source_names.value(source);
}

PageSource* open_pages(const QString& input, QString* error) {
    log_line("opened " + named(input).toUtf8());
    if (!real_reader()) {
        if (error) *error = QStringLiteral("the reading module is missing");
        return nullptr;
    }
    PageSource* source = real_reader()->open_pages(input, error);
    QMutexLocker lock(&sources_mutex);
    if (source) source_names.insert(source, input);
    return source;
}

QString copy_pages(const std::vector<PagesOf>& parts, const QString& output, int* page_count) {
    for (const PagesOf& part : parts) {
        const QString input = name_of(part.source);
        log_line(named(input).toUtf8());
        if (made_to_fail(input, output)) return QStringLiteral("made to fail");
    }
    return real_reader()->copy_pages(parts, output, page_count);
}

void close_pages(PageSource* source) {
    {
        QMutexLocker lock(&sources_mutex);
        source_names.remove(source);
    }
    real_reader()->close_pages(source);
}

QString write_repaired(const QString& input, const QString& output, const std::function<bool()>& given_up,
                       bool* mended) {
    if (!real_reader()) return QStringLiteral("the reading module is missing");
    const QString problem = real_reader()->write_repaired(input, output, given_up, mended);
    if (!problem.isEmpty()) return problem;
    return held_while_asked(input, given_up) ? QString() : QStringLiteral("given up");
}

QString write_qdf(const QString& input, const QString& output) {
    if (made_to_fail(input, output)) return QStringLiteral("made to fail");
    if (!real_reader()) return QStringLiteral("the reading module is missing");
    const QString problem = real_reader()->write_qdf(input, output);
    held_while_asked(input, {});
    return problem;
}

const ObjectReader kSlowReader{
    &open,           &open_whole,    &close,       &trailer,           &object,
    &stream_data,    &json_entries,  &json_header, &annotated_objects, &unlike_objects,
    &write_updated,  &plain_offsets, &open_pages,  &copy_pages,        &close_pages,
    &write_repaired, &write_qdf};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ObjectReader* pelmar_object_reader() {
    return &kSlowReader;
}
