#include "bridge/detail/document_writer.h"

#include <QFileInfo>

#include "app/logging/log_categories.h"
#include "bridge/atomic_file.h"

namespace pelmar::detail {

namespace {

// The engine's write callback record followed by the file it writes to.
struct FileWriter : FPDF_FILEWRITE {
    AtomicFile* file = nullptr;
};

int write_block(FPDF_FILEWRITE* self, const void* data, unsigned long size) {
    auto* writer = static_cast<FileWriter*>(self);
    return writer->file->write(static_cast<const char*>(data), qint64(size)) ? 1 : 0;
}

}  // namespace

bool write_document(FPDF_DOCUMENT document, const QString& path, QString* reason) {
    if (!document || !is_file_path(path)) return false;
    AtomicFile file(path);
    FileWriter writer;
    writer.version = 1;
    writer.WriteBlock = &write_block;
    writer.file = &file;
    if (file.open() && FPDF_SaveAsCopy(document, &writer, FPDF_NO_INCREMENTAL) && file.commit()) return true;
    const QString why = file.error_string();
    qCWarning(bridge_log()) << "[PdfiumBridge] writing" << path
                            << "failed:" << (why.isEmpty() ? "engine refused" : why);
    if (reason) *reason = why;
    file.discard();
    return false;
}

bool is_plain_file_name(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(u'\0'));
}

bool is_file_path(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(u'\0')) && !path.endsWith(QLatin1Char('/')) &&
           is_plain_file_name(QFileInfo(path).fileName());
}

}  // namespace pelmar::detail
