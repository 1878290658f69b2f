/*
 * Tells whether a document can hold annotations by scanning the bytes of its files, and remembers
 * the outcome. Every change to the document raises a generation number under the mutex. The scan
 * runs on a copy of the file list with the mutex released, and its finding is kept only if that
 * number hasn't moved.
 */
#include "bridge/detail/annotation_files.h"

#include <QFile>

#include "bridge/detail/pdf_names.h"

namespace pelmar::detail {

bool AnnotationFiles::may_hold_annotations(const QByteArray& pdf) {
    return any_name(
        pdf, 6, [](std::string_view name, std::string_view) { return name == "Annots" || name == "ObjStm"; });
}

void AnnotationFiles::reset(const QString& path) {
    QMutexLocker lock(&mutex_);
    ++generation_;
    unread_.clear();
    annotated_ = path.isEmpty();
    if (!path.isEmpty()) unread_.append(path);
}

void AnnotationFiles::add(const QString& path) {
    QMutexLocker lock(&mutex_);
    ++generation_;
    unread_.append(path);
}

void AnnotationFiles::annotation_made() {
    QMutexLocker lock(&mutex_);
    ++generation_;
    annotated_ = true;
}

bool AnnotationFiles::none() {
    QStringList files;
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex_);
        if (annotated_) return false;
        if (unread_.isEmpty()) return true;
        files = unread_;
        generation = generation_;
    }
    bool annotated = false;
    for (const QString& path : files) {
        QFile file(path);
        // A file that cannot be read now cannot be vouched for.
        if (!file.open(QIODevice::ReadOnly)) {
            annotated = true;
            break;
        }
        // The mapping belongs to file and pdf only points into it, so pdf must not outlive this
        // turn of the loop.
        uchar* bytes = file.size() > 0 ? file.map(0, file.size()) : nullptr;
        const QByteArray pdf =
            bytes ? QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), file.size())
                  : file.readAll();
        annotated = may_hold_annotations(pdf);
        if (annotated) break;
    }
    QMutexLocker lock(&mutex_);
    if (generation != generation_) return false;
    // A yes stays until the next reset, even when it came from a file that couldn't be opened.
    if (annotated)
        annotated_ = true;
    else
        unread_.clear();
    return !annotated_;
}

}  // namespace pelmar::detail
