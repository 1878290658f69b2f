#pragma once

#include <QString>
#include <QStringList>

namespace pelmar::detail {

// The qpdf program: "qpdf" beside the running program when it exists there, else Debian's /usr/bin/qpdf;
// empty when neither exists.
QString qpdf_program();

// Rewrites the PDF at `path` in qpdf's QDF form without object streams: `program` runs with an argument
// vector (no shell; "--" before the paths) writing a new file with a random name beside `path`, which then
// replaces `path` by rename, keeping its permissions. On a non-zero exit, a crash or a time-out the output is
// removed and `path` is left as it was. True when replaced. `options`, when given, replace the QDF ones.
bool rewrite_with_qpdf(const QString& program, const QString& path, int timeout_ms = 30000,
                       const QStringList& options = {});

}  // namespace pelmar::detail
