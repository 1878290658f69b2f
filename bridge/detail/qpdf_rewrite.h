#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelmar {
class RewriteCopy;
}

namespace pelmar::detail {

// The qpdf program: Debian's /usr/bin/qpdf (or, for a test, the program the environment variable
// PELMAR_QPDF_PROGRAM names); empty when it is not an executable file. Never looked up on the search path.
QString qpdf_program();

// Rewrites the PDF at `path` in qpdf's QDF form without object streams: `program` runs with an argument
// vector (no shell; "--" before the paths) writing a new file with a random name beside `path` (a RewriteCopy,
// bridge/atomic_file.h), which then replaces `path` by rename, keeping its permissions. On a non-zero exit, a crash or a time-out the output is
// removed and `path` is left as it was. True when replaced. `options`, when given, replace the QDF ones.
// `still_current`, when given, is asked just before the rename with saved_files_mutex() held: false leaves
// `path` as it is (a later save replaced the file the rewrite read).
bool rewrite_with_qpdf(const QString& program, const QString& path, int timeout_ms = 30000,
                       const QStringList& options = {}, const std::function<bool()>& still_current = {});

// Runs `program` with `options`, then "--", `input` and `output` (an argument vector, no shell): why it did
// not write `output` cleanly (a time-out, a crash, any non-zero exit, warnings included), or an empty string.
QString run_qpdf(const QString& program, const QString& input, const QString& output,
                 const QStringList& options, int timeout_ms = 30000);

// Writes the pages `pages` (0-based, in order, repeats allowed) of the PDF at `source` to a new file at `out`
// with the qpdf program ("--empty --pages", no object streams): pages keep their boxes, inherited entries and
// annotations key for key, form fields come with their widgets (a repeated page's fields are renamed), and
// everything an annotation refers to is copied along. qpdf writes into a private folder; the result is put at
// `out` atomically once `check` (when given: a last look at the complete copy beside `out`, by a path that
// opens it) answers no reason. Reasons of a failure: "qpdf is missing", "qpdf could not copy the pages: <its
// words>", "cannot write the file: <system text>", or the check's reason; empty on success.
QString copy_pages_with_qpdf(const QString& program, const QString& source, const QList<int>& pages,
                             const QString& out, const std::function<QString(const QString&)>& check = {},
                             int timeout_ms = 120000);

// Puts `copy` (written in full) over the file it is for, keeping that file's permissions: under
// saved_files_mutex(), and only while `still_current` (when given) answers true. True when replaced.
bool put_copy_in_place(RewriteCopy& copy, const QString& path, const std::function<bool()>& still_current);

// Held while a saved file is put in place: by a document's save for its write, by a rewrite for its check and
// rename. A rewrite running beside the window then never puts its copy over a file saved after the one it
// read.
QMutex& saved_files_mutex();

}  // namespace pelmar::detail
