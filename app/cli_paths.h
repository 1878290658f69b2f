#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace pelmar::app {

// The check every path to be opened at start-up or through the single-instance channel must pass: an existing
// regular file (a symbolic link counts by its target) whose suffix, the text after the last dot, is "pdf" in
// any case. Returns the file's absolute path, a relative `arg` being resolved against the current working
// folder; returns an empty string for anything else (empty text, missing file, folder, "x.pdf.txt"). Logs
// "[CLI-W] not a file:" or "[CLI-W] not a PDF:" on brain_log when `log` is true.
QString checked_pdf_path(const QString& arg, bool log = false);

// The file-system path an argument's bytes name, as text the rest of the program can use. Bytes that decode
// to text and encode back unchanged are simply decoded. A name that is not valid in the system's encoding (a
// file called "caf\xe9.pdf" on a UTF-8 system) has no such text: it gets a private alias, a symbolic link
// with a readable name in the user's own folder (see single_instance_folder) that points at the real file, so
// opening and saving through the alias reach the file itself. When no alias can be made, the lossy decoding
// is returned (it names no file, and the usual "not a file" warning follows).
QString file_system_path(const QByteArray& bytes);

// file_system_path of argv[0] .. argv[argc - 1].
QStringList file_system_arguments(int argc, char** argv);

// The PDF paths among `args`, in order, as absolute paths; index 0 (the program itself) is never considered.
// Duplicates stay. Logs each argument and the result on brain_log at info level.
QStringList collect_cli_pdfs(const QStringList& args);

}  // namespace pelmar::app
