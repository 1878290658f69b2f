#include "bridge/detail/source_files.h"

#include <QFile>

#include <algorithm>

#include "bridge/detail/pdf_names.h"
#include "bridge/detail/photo_page.h"

namespace pelmar::detail {

namespace {

// The longest key either question looks for (Annots, ObjStm; the masks' keys): a longer name is passed over
// after its first bytes, which on photograph data, where names run long, halves the search.
constexpr size_t kLongestKey = std::max<size_t>(6, PhotoFiles::kLongestMaskKey);

}  // namespace

bool SourceFiles::names_annotation_list(std::string_view name) {
    return name == "Annots" || name == "ObjStm";
}

bool SourceFiles::may_hold_annotations(const QByteArray& pdf) {
    return any_name(pdf, kLongestKey,
                    [](std::string_view name, std::string_view) { return names_annotation_list(name); });
}

void SourceFiles::reset(const QString& path) {
    QMutexLocker lock(&mutex_);
    ++generation_;
    for (Answer& answer : answers_) {
        answer.unread.clear();
        answer.found = path.isEmpty();
        if (!path.isEmpty()) answer.unread.append(path);
    }
}

void SourceFiles::add(const QString& path) {
    QMutexLocker lock(&mutex_);
    ++generation_;
    for (Answer& answer : answers_) answer.unread.append(path);
}

void SourceFiles::annotation_made() {
    QMutexLocker lock(&mutex_);
    answers_[kAnnotations].found = true;
}

bool SourceFiles::annotations_absent() {
    return none_found(kAnnotations);
}

bool SourceFiles::pictures_unmasked() {
    return none_found(kMasks);
}

bool SourceFiles::pictures_known_unmasked() {
    QMutexLocker lock(&mutex_);
    return !answers_[kMasks].found && answers_[kMasks].unread.isEmpty();
}

bool SourceFiles::none_found(Question asked) {
    QMutexLocker read_lock(&reading_);
    QStringList files;
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex_);
        if (answers_[asked].found) return false;
        if (answers_[asked].unread.isEmpty()) return true;
        files = answers_[asked].unread;
        generation = generation_;
    }
    bool found[kQuestions] = {};
    QStringList read_whole;
    for (const QString& path : files) {
        QFile file(path);
        // A file that cannot be read now cannot be vouched for.
        if (!file.open(QIODevice::ReadOnly)) {
            found[asked] = true;
            break;
        }
        uchar* bytes = file.size() > 0 ? file.map(0, file.size()) : nullptr;
        const QByteArray pdf =
            bytes ? QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), file.size())
                  : file.readAll();
        const bool stopped = any_name(pdf, kLongestKey, [&](std::string_view name, std::string_view after) {
            found[kAnnotations] = found[kAnnotations] || names_annotation_list(name);
            found[kMasks] = found[kMasks] || PhotoFiles::masks_pictures(name, after);
            return found[asked];
        });
        if (stopped) break;
        read_whole.append(path);
    }
    QMutexLocker lock(&mutex_);
    if (generation != generation_) return false;
    for (int question = 0; question < kQuestions; ++question) {
        Answer& answer = answers_[question];
        answer.found = answer.found || found[question];
        for (const QString& path : read_whole) answer.unread.removeOne(path);
    }
    return !answers_[asked].found;
}

}  // namespace pelmar::detail
