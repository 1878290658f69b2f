#include "bridge/detail/source_files.h"

#include <QFile>

#include <algorithm>
#include <optional>

#include "bridge/detail/object_stream.h"
#include "bridge/detail/pdf_names.h"
#include "bridge/detail/photo_page.h"

namespace pelmar::detail {

namespace {

// The longest key either question looks for (Encrypt; the masks' keys): a longer name is passed over after
// its first bytes, which on photograph data, where names run long, halves the search.
constexpr size_t kLongestKey = std::max<size_t>(7, PhotoFiles::kLongestMaskKey);

// How many bytes a file's object streams may inflate to in all, per byte of the file: their objects are text
// that deflates to a quarter or so.
constexpr qsizetype kInflatedPerByte = 16;

// What a pass over one file's names tells about annotations: a list named outright, or the object streams in
// which a page naming one may be packed, searched once the pass is over.
class AnnotationNames {
public:
    explicit AnnotationNames(const QByteArray& pdf) : pdf_(pdf) {}

    // Takes the pass's next name; true once the file names an annotation list outright.
    bool visit(std::string_view name, std::string_view after) {
        if (name == "Annots")
            listed_ = true;
        else if (name == "ObjStm")
            streams_.append(pdf_.size() - qsizetype(after.size()));
        else if (name == "Encrypt")
            encrypted_ = true;
        return listed_;
    }

    // After a whole pass: whether the file may hold an annotation list, in its own bytes or in an object
    // stream. The streams are inflated one at a time; one that cannot be read for sure, or any in an
    // encrypted file (its streams are encrypted), may hold one.
    bool may_hold() const {
        if (listed_) return true;
        if (streams_.isEmpty()) return false;
        if (encrypted_) return true;
        // A file packing a hundredfold of itself (many small streams that each inflate far) is not worth
        // the time: past a few times its size in all, it may hold one.
        qsizetype budget = std::max(ObjectStream::kMostInflated, kInflatedPerByte * pdf_.size());
        return std::ranges::any_of(streams_, [&](qsizetype at) {
            const std::optional<QByteArray> objects = ObjectStream::objects_at(pdf_, at, budget);
            if (!objects) return true;
            budget -= objects->size();
            return any_name(*objects, kLongestKey,
                            [](std::string_view name, std::string_view) { return name == "Annots"; });
        });
    }

private:
    const QByteArray& pdf_;
    bool listed_ = false;
    bool encrypted_ = false;
    QList<qsizetype> streams_;  // where each /ObjStm name ends
};

}  // namespace

bool SourceFiles::may_hold_annotations(const QByteArray& pdf) {
    AnnotationNames names(pdf);
    any_name(pdf, kLongestKey,
             [&](std::string_view name, std::string_view after) { return names.visit(name, after); });
    return names.may_hold();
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
        AnnotationNames annotations(pdf);
        const bool stopped = any_name(pdf, kLongestKey, [&](std::string_view name, std::string_view after) {
            found[kAnnotations] = annotations.visit(name, after) || found[kAnnotations];
            found[kMasks] = found[kMasks] || PhotoFiles::masks_pictures(name, after);
            return found[asked];
        });
        if (stopped) break;
        found[kAnnotations] = found[kAnnotations] || annotations.may_hold();
        read_whole.append(path);
        if (found[asked]) break;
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
