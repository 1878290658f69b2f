#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

#include "bridge/detail/object_reader.h"

namespace pelmar {
class RewriteCopy;
}

namespace pelmar::detail {

// Rewrites the PDF at `path` in qpdf's QDF form without object streams, in the process with the PDF library
// (object_reader.h): the new file, written beside `path` under a random name (a RewriteCopy,
// bridge/atomic_file.h), then replaces `path` by rename, keeping its permissions. When the library cannot
// write it, or warns, the copy is removed and `path` is left as it was. True when replaced. `still_current`,
// when given, is asked just before the rename with saved_files_mutex() held: false leaves `path` as it is (a
// later save replaced the file the rewrite read).
bool rewrite_with_qpdf(const QString& path, const std::function<bool()>& still_current = {});

// The files of pages taken from the PDF at one path, in the process with the PDF library (object_reader.h),
// which opens the PDF at the first file and keeps it open for the others: a book is read once for all its
// files, not once for each. Used by one thread at a time.
class PageCopier {
public:
    explicit PageCopier(QString source);
    ~PageCopier();
    PageCopier(const PageCopier&) = delete;
    PageCopier& operator=(const PageCopier&) = delete;

    // Writes the pages `pages` (0-based, in order, repeats allowed) of the source to a new file at `out`, as
    // the qpdf program's "--empty --pages" does (no object streams): pages keep their boxes, inherited
    // entries and annotations key for key, form fields come with their widgets (a repeated page's fields
    // are renamed), and everything an annotation refers to is copied along. The library writes into a
    // private folder; the result is put at `out` atomically once `check` (when given: a last look at the
    // complete copy beside `out`, by a path that opens it) answers no reason. Reasons of a failure: "the PDF
    // library cannot be loaded: <why>", "qpdf could not copy the pages: <its words>" (the same words for
    // every file when the source cannot be read), "cannot write the file: <system text>", or the check's
    // reason; empty on success. `out` is left as it was on failure.
    QString copy(const QList<int>& pages, const QString& out,
                 const std::function<QString(const QString&)>& check = {});

private:
    // The bytes of the pages `pages` as the library writes them, in `bytes`: why not, or an empty string.
    QString copied_pages(const QList<int>& pages, QByteArray& bytes);

    QString source_;
    const ObjectReader* reader_ = nullptr;
    PageSource* opened_ = nullptr;
    QString unopened_;  // why the source could not be opened, once it was tried
};

// Writes every page of the readable files of `inputs`, file after file, to a new file at `out`, in the
// process with the PDF library, copied as PageCopier copies pages (annotations, form fields and the form's
// defaults come along); a file that cannot be read is left out. Holds no lock of the engine's. The new file
// is put at `out` atomically once it reads back with all its pages; `out` is left as it was otherwise. Why
// nothing was written ("none of the files can be read", "qpdf could not copy the pages: <its words>", "cannot
// write the file: <system text>", or the read-back's reason), or an empty string; `pages` (when given) gets
// the number of pages written.
QString merge_pages(const QStringList& inputs, const QString& out, int* pages = nullptr);

// Puts `copy` (written in full) over the file it is for, keeping that file's permissions: under
// saved_files_mutex(), and only while `still_current` (when given) answers true. True when replaced.
bool put_copy_in_place(RewriteCopy& copy, const QString& path, const std::function<bool()>& still_current);

// Held while a saved file is put in place: by a document's save for its write, by a rewrite for its check and
// rename. A rewrite running beside the window then never puts its copy over a file saved after the one it
// read.
QMutex& saved_files_mutex();

}  // namespace pelmar::detail
