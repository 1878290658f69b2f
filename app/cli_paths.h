#pragma once

#include <QString>
#include <QStringList>

namespace pelmar::app {

// The check every path to be opened at start-up or through the single-instance channel must pass: an existing
// regular file (a symbolic link counts by its target) whose suffix, the text after the last dot, is "pdf" in any
// case. Returns the file's absolute path, a relative `arg` being resolved against the current working folder;
// returns an empty string for anything else (empty text, missing file, folder, "x.pdf.txt").
// Logs "[CLI-W] not a file:" or "[CLI-W] not a PDF:" on brain_log when `log` is true.
QString checked_pdf_path(const QString& arg, bool log = false);

// The PDF paths among `args`, in order, as absolute paths; index 0 (the program itself) is never considered.
// Duplicates stay. Logs each argument and the result on brain_log at info level.
QStringList collect_cli_pdfs(const QStringList& args);

}  // namespace pelmar::app
