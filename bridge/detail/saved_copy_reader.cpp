// The module's side of the saved copy's read-back: qpdf reads the whole file.
#include "bridge/detail/saved_copy_reader.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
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

bool is_signed(const QString& path) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData(), "");
        // A signing program may add its field to the pages only, leaving a form written in the catalog
        // itself as it was: every widget counts, listed in the form's fields or not.
        QPDFAcroFormDocumentHelper form(pdf);
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages())
            for (QPDFAnnotationObjectHelper& widget : form.getWidgetAnnotationsForPage(page)) {
                QPDFFormFieldObjectHelper field(widget.getObjectHandle());
                if (field.getFieldType() == "/Sig" && field.getValue().isDictionary()) return true;
            }
        for (QPDFFormFieldObjectHelper& field : form.getFormFields())
            if (field.getFieldType() == "/Sig" && field.getValue().isDictionary()) return true;
    } catch (const std::exception&) {
    }
    return false;
}

const SavedCopyReader kReader{&read_all, &is_signed};

}  // namespace

}  // namespace pelmar::detail

extern "C" __attribute__((visibility("default"))) const pelmar::detail::SavedCopyReader*
pelmar_saved_copy_reader() {
    return &pelmar::detail::kReader;
}
