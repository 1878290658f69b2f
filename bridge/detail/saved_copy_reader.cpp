// The module's side of the saved copy's read-back: qpdf reads the whole file.
#include "bridge/detail/saved_copy_reader.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>

namespace pelmar::detail {

namespace {

PdfReadBack read_all(const QString& path, bool repair) {
    PdfReadBack out;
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

const SavedCopyReader kReader{&read_all};

}  // namespace

}  // namespace pelmar::detail

extern "C" __attribute__((visibility("default"))) const pelmar::detail::SavedCopyReader*
pelmar_saved_copy_reader() {
    return &pelmar::detail::kReader;
}
