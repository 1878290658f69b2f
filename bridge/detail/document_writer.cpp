/*
 * Saves an open PDF by letting the engine stream its bytes through a callback into an AtomicFile
 * beside the target, then committing that file over the target. write_engine_copy checks the
 * target and fills the file. commit_engine_copy must follow on that same file, and only after a
 * success, since until then nothing is in place. write_document runs the two in a row, and
 * check_save_target runs the same name and folder checks on a probe file that it discards.
 * Failures travel as a Status whose kind separates a bad target, a disk error and an engine
 * refusal.
 */
#include "bridge/detail/document_writer.h"

#include <QFileInfo>

#include "support/logging/log_categories.h"
#include "bridge/atomic_file.h"

namespace pelmar::detail {

namespace {

// The engine's write callback record followed by the file it writes to.
struct FileWriter : FPDF_FILEWRITE {
    // Borrowed: whoever owns the AtomicFile must keep it alive until the engine's save call
    // returns.
    AtomicFile* file = nullptr;
};

// The engine hands back the very pointer it was given, so the downcast holds only for a record
// that is a FileWriter. A 0 tells the engine that the block failed.
int write_block(FPDF_FILEWRITE* self, const void* data, unsigned long size) {
    auto* writer = static_cast<FileWriter*>(self);
    return writer->file->write(static_cast<const char*>(data), qint64(size)) ? 1 : 0;
}

// The reasons a path cannot name a file to write, whatever its folder; success when it can.
Status name_refusal(const QString& path) {
    if (!is_file_path(path)) return Failure(FailureKind::BadTarget, QStringLiteral("not a file name"));
    if (QFileInfo(path).isDir())
        return Failure(FailureKind::BadTarget, QStringLiteral("the target is a folder"));
    return success();
}

Status folder_refusal(AtomicFile& file) {
    if (file.open()) return success();
    return Failure(FailureKind::WriteFailed,
                   QStringLiteral("cannot write in the folder: ") + file.error_string());
}

}  // namespace

Status check_save_target(const QString& path) {
    const Status named = name_refusal(path);
    if (!named) return named;
    AtomicFile probe(path);
    const Status taken = folder_refusal(probe);
    probe.discard();
    return taken;
}

Status write_document(FPDF_DOCUMENT document, const QString& path, WriteMode mode,
                      const std::function<QString(const QString& written)>& check) {
    std::unique_ptr<AtomicFile> file;
    const Status written = write_engine_copy(document, path, mode, file);
    // `file` is set whenever the first half succeeded, so it is dereferenced only then.
    return written ? commit_engine_copy(*file, path, check) : written;
}

Status write_engine_copy(FPDF_DOCUMENT document, const QString& path, WriteMode mode,
                         std::unique_ptr<AtomicFile>& file) {
    if (!document) return Failure(FailureKind::NoDocument, QStringLiteral("no document is open"));
    const Status named = name_refusal(path);
    if (!named) return named;
    file = std::make_unique<AtomicFile>(path);
    const Status taken = folder_refusal(*file);
    if (!taken) return taken;
    FileWriter writer;
    writer.version = 1;
    writer.WriteBlock = &write_block;
    writer.file = file.get();
    if (FPDF_SaveAsCopy(document, &writer,
                        mode == WriteMode::Incremental ? FPDF_INCREMENTAL : FPDF_NO_INCREMENTAL))
        return success();
    // Read before the discard, so that the text is still that of the failed write.
    const QString system_text = file->error_string();
    file->discard();
    qCWarning(bridge_log()) << "[PdfiumBridge] writing" << path << "failed:"
                            << (system_text.isEmpty() ? QStringLiteral("engine refused") : system_text);
    // No system text means that no write failed, so the refusal is the engine's own and gets the
    // other kind.
    if (!system_text.isEmpty())
        return Failure(FailureKind::WriteFailed, QStringLiteral("cannot finish writing: ") + system_text);
    return Failure(FailureKind::Engine, QStringLiteral("the engine could not write the document"));
}

Status commit_engine_copy(AtomicFile& file, const QString& path,
                          const std::function<QString(const QString& written)>& check) {
    // Every write, the sync and the close are checked before the rename, so a disk that fills up on the last
    // block fails here and the old file stays as it was.
    QString refused;
    // Keeps the reason outside the commit: a failed commit with `refused` filled was stopped by
    // `check`, with it empty by the disk.
    const auto last_look = [&](const QString& copy) { return refused = check ? check(copy) : QString(); };
    if (file.commit(last_look)) return success();
    if (!refused.isEmpty()) {
        qCWarning(bridge_log()) << "[PdfiumBridge] not putting the copy over" << path << ":" << refused;
        return Failure(FailureKind::Engine, refused);
    }
    const QString system_text = file.error_string();
    file.discard();
    qCWarning(bridge_log()) << "[PdfiumBridge] writing" << path << "failed:" << system_text;
    return Failure(FailureKind::WriteFailed, QStringLiteral("cannot finish writing: ") + system_text);
}

bool is_plain_file_name(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(u'\0'));
}

// "/tmp/a.pdf" passes; "/tmp/a/" fails on its trailing slash and "/tmp/.." on its last component.
bool is_file_path(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(u'\0')) && !path.endsWith(QLatin1Char('/')) &&
           is_plain_file_name(QFileInfo(path).fileName());
}

}  // namespace pelmar::detail
