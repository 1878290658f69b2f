#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>

namespace pelmar::detail {

// Whether a page of the document can hold an annotation at all, told from the files its pages came from
// without loading a page. Loading a page to count its annotations parses its content, and on a page of large
// pictures that reads megabytes; a document whose files name no annotation list needs none of it. Answers
// "none" only when sure: every file read, none naming /Annots or an object stream (a compressed object may be
// a page holding one), and no annotation made since. Thread-safe; the first ask after an open or an import
// reads the files, so ask it holding no lock and off the window's thread.
class AnnotationFiles {
public:
    // The document is now `path` alone (empty: none, so nothing is vouched for).
    void reset(const QString& path);
    // Pages of `path` joined the document.
    void add(const QString& path);
    // An annotation was made in the document: from now on it may hold some whatever its files say.
    void annotation_made();
    // True when no page can hold an annotation. Reads the files not read yet; a file that cannot be read, or
    // an open or import meanwhile, answers false.
    bool none();

    // Whether the PDF bytes may give a page an annotation list: they name /Annots or /ObjStm, in any
    // spelling the format allows (a name may write any character as #xx).
    static bool may_hold_annotations(const QByteArray& pdf);

private:
    QMutex mutex_;
    QStringList unread_;
    bool annotated_ = true;  // a file may hold annotations, one was made, or no document is open
    quint64 generation_ = 0;
};

}  // namespace pelmar::detail
