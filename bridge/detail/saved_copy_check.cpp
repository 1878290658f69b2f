#include "bridge/detail/saved_copy_check.h"

#include <QFileInfo>

#include "bridge/detail/saved_copy_reader.h"
#include "support/loadable/loadable_module.h"
#include "support/logging/log_categories.h"

namespace pelmar::detail {

namespace {

LoadableModule& reader_module() {
    static LoadableModule module(QStringLiteral("libpelmar_saved_copy_reader.so"),
                                 QStringLiteral(PELMAR_SAVED_COPY_READER_PATH));
    return module;
}

// Without its reader a copy cannot be vouched for, so it counts as unreadable: the file on disk stays.
PdfReadBack read_all(const QString& path, bool repair, qint64 from = 0) {
    QString why;
    if (const SavedCopyReader* reader =
            reader_module().api<const SavedCopyReader>(kSavedCopyReaderEntry, &why))
        return reader->read_all(path, repair, from);
    return PdfReadBack{QStringLiteral("its reader could not be loaded (%1)").arg(why), 0};
}

}  // namespace

bool file_is_signed(const QString& path) {
    QString why;
    if (const SavedCopyReader* reader =
            reader_module().api<const SavedCopyReader>(kSavedCopyReaderEntry, &why))
        return reader->is_signed(path);
    qCWarning(bridge_log()) << "[PdfiumBridge] cannot tell whether" << path << "is signed:" << why;
    return false;
}

FileSeal file_seal(const QString& path) {
    QString why;
    if (const SavedCopyReader* reader =
            reader_module().api<const SavedCopyReader>(kSavedCopyReaderEntry, &why))
        return reader->file_seal(path);
    qCWarning(bridge_log()) << "[PdfiumBridge] cannot tell how" << path << "is encrypted:" << why;
    return {};
}

QByteArray sealed(const FileSeal& seal, int number, int generation, bool stream, const QByteArray& data) {
    QString why;
    if (const SavedCopyReader* reader =
            reader_module().api<const SavedCopyReader>(kSavedCopyReaderEntry, &why))
        return reader->sealed(seal, number, generation, stream, data);
    return {};
}

QString saved_copy_problem(const QString& copy, const QString& original, int pages, qint64 read_from) {
    const QString unreadable =
        QStringLiteral("the written copy cannot be read back, the file was left as it was: ");
    PdfReadBack written = read_all(copy, false, read_from);
    if (!written.failure.isEmpty()) {
        // A file that was damaged when it came may keep its damage (an update after its bytes cannot mend
        // it): the copy must then read as well as qpdf's repairs read it. A sound file's copy must be sound.
        if (!QFileInfo::exists(original) || read_all(original, false).failure.isEmpty())
            return unreadable + written.failure;
        qCWarning(bridge_log()) << "[PdfiumBridge] the saved copy keeps the damage of" << original << ":"
                                << written.failure;
        written = read_all(copy, true, read_from);
        if (!written.failure.isEmpty()) return unreadable + written.failure;
    }
    if (written.pages != pages)
        return QStringLiteral("the written copy has %1 pages, not %2; the file was left as it was")
            .arg(written.pages)
            .arg(pages);
    return {};
}

}  // namespace pelmar::detail
