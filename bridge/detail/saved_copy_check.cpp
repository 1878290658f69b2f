#include "bridge/detail/saved_copy_check.h"

#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>

#include "support/logging/log_categories.h"

namespace pelmar::detail {

namespace {

struct Reading {
    QString failure;  // qpdf's words for the first thing it could not read, or its first warning
    int pages = 0;
};

// Reads every object and every stream's bytes of the PDF at `path` as qpdf does, with or without its repairs.
// Without them any warning counts as a failure; with them only what qpdf gives up on.
Reading read_all(const QString& path, bool repair) {
    Reading out;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.setAttemptRecovery(repair);
        pdf.processFile(QFile::encodeName(path).constData(), "");
        out.pages = int(QPDFPageDocumentHelper(pdf).getAllPages().size());
        // Each stream's bytes as stored, decrypted: what cannot be read shows as an exception or a warning.
        for (QPDFObjectHandle& object : pdf.getAllObjects())
            if (object.isStream()) object.getRawStreamData();
        if (!repair && pdf.anyWarnings())
            out.failure = QString::fromStdString(pdf.getWarnings().front().getMessageDetail());
    } catch (const QPDFExc& e) {
        out.failure = QString::fromStdString(e.getMessageDetail());
    } catch (const std::exception& e) {
        out.failure = QString::fromLocal8Bit(e.what());
        if (out.failure.isEmpty()) out.failure = QStringLiteral("unknown error");
    }
    return out;
}

}  // namespace

QString saved_copy_problem(const QString& copy, const QString& original, int pages) {
    const QString unreadable =
        QStringLiteral("the written copy cannot be read back, the file was left as it was: ");
    Reading written = read_all(copy, false);
    if (!written.failure.isEmpty()) {
        // A file that was damaged when it came may keep its damage (an update after its bytes cannot mend
        // it): the copy must then read as well as qpdf's repairs read it. A sound file's copy must be sound.
        if (!QFileInfo::exists(original) || read_all(original, false).failure.isEmpty())
            return unreadable + written.failure;
        qCWarning(bridge_log()) << "[PdfiumBridge] the saved copy keeps the damage of" << original << ":"
                                << written.failure;
        written = read_all(copy, true);
        if (!written.failure.isEmpty()) return unreadable + written.failure;
    }
    if (written.pages != pages)
        return QStringLiteral("the written copy has %1 pages, not %2; the file was left as it was")
            .arg(written.pages)
            .arg(pages);
    return {};
}

}  // namespace pelmar::detail
