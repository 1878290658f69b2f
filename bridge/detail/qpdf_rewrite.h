#pragma once

#include <QList>
#include <QMutex>
#include <QString>

#include <functional>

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

// Writes the pages `pages` (0-based, in order, repeats allowed) of the PDF at `source` to a new file at `out`
// in the process, as the qpdf program's "--empty --pages" does (no object streams): pages keep their boxes,
// inherited entries and annotations key for key, form fields come with their widgets (a repeated page's
// fields are renamed), and everything an annotation refers to is copied along. The library writes into a
// private folder; the result is put at `out` atomically once `check` (when given: a last look at the complete
// copy beside `out`, by a path that opens it) answers no reason. Reasons of a failure: "the PDF library cannot
// be loaded: <why>", "qpdf could not copy the pages: <its words>", "cannot write the file: <system text>", or
// the check's reason; empty on success.
QString copy_pages_with_qpdf(const QString& source, const QList<int>& pages, const QString& out,
                             const std::function<QString(const QString&)>& check = {});

// Puts `copy` (written in full) over the file it is for, keeping that file's permissions: under
// saved_files_mutex(), and only while `still_current` (when given) answers true. True when replaced.
bool put_copy_in_place(RewriteCopy& copy, const QString& path, const std::function<bool()>& still_current);

// Held while a saved file is put in place: by a document's save for its write, by a rewrite for its check and
// rename. A rewrite running beside the window then never puts its copy over a file saved after the one it
// read.
QMutex& saved_files_mutex();

}  // namespace pelmar::detail
