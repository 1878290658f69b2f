/*
 * Checks the signatures in a PDF file. verify_signatures reads the whole file into memory, lets
 * qpdf find the signature fields and passes each signed one to check_field. That rebuilds the
 * signed bytes from the raw file, not from parsed objects, and has check_detached compare them
 * with the stored signature. A bad signature is reported in its own record, while a file that
 * cannot be read or parsed fails the whole outcome.
 */
#include "tools/signature/signature_verifier.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFAcroFormDocumentHelper.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>

#include "tools/signature/cms_support.h"

namespace pelmar {

namespace {

using cms::tr;

// A missing key reads as a null object, so it gives an empty string here.
QString utf8_of(QPDFObjectHandle value) {
    return value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
}

// The bytes a signature's /ByteRange names, or nothing when the ranges do not lie within the file in order.
std::optional<QByteArray> signed_bytes(const QByteArray& file, QPDFObjectHandle range, qint64* end) {
    if (!range.isArray() || range.getArrayNItems() % 2 != 0 || range.getArrayNItems() == 0) return std::nullopt;
    QByteArray bytes;
    qint64 previous_end = 0;
    for (int i = 0; i < range.getArrayNItems(); i += 2) {
        QPDFObjectHandle start = range.getArrayItem(i), length = range.getArrayItem(i + 1);
        if (!start.isInteger() || !length.isInteger()) return std::nullopt;
        const qint64 s = start.getIntValue(), n = length.getIntValue();
        // Each range must start at or after the end of the one before. In a file of 350 bytes, [0
        // 100 300 50] joins bytes 0 to 99 and 300 to 349 and sets `end` to 350; a second start of
        // 90 would be refused.
        if (s < previous_end || n < 0 || s + n > file.size()) return std::nullopt;
        bytes += file.mid(s, n);
        previous_end = s + n;
    }
    *end = previous_end;
    return bytes;
}

DocumentSignature check_field(QPDFFormFieldObjectHelper& field, const QByteArray& file) {
    DocumentSignature signature;
    signature.field = QString::fromStdString(field.getFullyQualifiedName());
    QPDFObjectHandle value = field.getValue();
    signature.reason = utf8_of(value.getKey("/Reason"));
    signature.signed_at = parse_pdf_date(utf8_of(value.getKey("/M")));
    qint64 end = 0;
    const std::optional<QByteArray> bytes = signed_bytes(file, value.getKey("/ByteRange"), &end);
    QPDFObjectHandle contents = value.getKey("/Contents");
    if (!bytes || !contents.isString()) {
        signature.status = SignatureStatus::Invalid;
        signature.detail = tr("The signature names no valid part of the file");
        signature.signer = utf8_of(value.getKey("/Name"));
        return signature;
    }
    const std::string der = contents.getStringValue();
    // DER holds zero bytes, so the length is passed along instead of relying on a terminator.
    const cms::CmsCheck check = cms::check_detached(QByteArray(der.data(), qsizetype(der.size())), *bytes);
    signature.status = check.status;
    signature.detail = check.detail;
    // /Name is only text in the dictionary, so the certificate's name goes first.
    signature.signer = check.signer.isEmpty() ? utf8_of(value.getKey("/Name")) : check.signer;
    // Bytes past the last range are not covered by the signature. If 200 bytes were appended to a
    // signed file of 1000, `end` is 1000 and the size 1200, so Valid is downgraded; the other
    // results stay as they are.
    if (signature.status == SignatureStatus::Valid && end != file.size()) {
        signature.status = SignatureStatus::ChangedAfterSigning;
        signature.detail = tr("The document was changed after it was signed");
    }
    return signature;
}

}  // namespace

QDateTime parse_pdf_date(const QString& text) {
    // Everything after the year is optional, and text after the match is ignored.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^D?:?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?(\d{2})?([Zz+\-])?(\d{2})?'?(\d{2})?'?)"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch()) return {};
    // Missing parts take the earliest value: "D:2024" is midnight on 1 January 2024.
    auto part = [&m](int i, int fallback) { return m.captured(i).isEmpty() ? fallback : m.captured(i).toInt(); };
    const QDate date(part(1, 0), part(2, 1), part(3, 1));
    const QTime time(part(4, 0), part(5, 0), part(6, 0));
    // Catches digits that fit the pattern but name no real day, such as 20240230.
    if (!date.isValid() || !time.isValid()) return {};
    int offset = 0;
    const QString sign = m.captured(7);
    if (sign == QLatin1String("+") || sign == QLatin1String("-")) {
        // In seconds: -05'30' gives (5 * 60 + 30) * 60 = 19800, negated. With Z or no sign the
        // offset stays 0, which is UTC.
        offset = (part(8, 0) * 60 + part(9, 0)) * 60 * (sign == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, QTimeZone(offset));
}

VerificationOutcome verify_signatures(const QString& path) {
    VerificationOutcome outcome;
    QFile file(path);
    if (!file.exists()) {
        outcome.error = tr("%1 does not exist").arg(path);
        return outcome;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.error = tr("%1 cannot be read: %2").arg(path, file.errorString());
        return outcome;
    }
    const QByteArray bytes = file.readAll();
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this buffer without copying it, so `bytes` must outlive `pdf`.
        pdf.processMemoryFile(path.toStdString().c_str(), bytes.constData(), size_t(bytes.size()));
        QPDFAcroFormDocumentHelper form(pdf);
        for (QPDFFormFieldObjectHelper& field : form.getFormFields()) {
            // A signature field that nobody has signed yet has no dictionary as its value.
            if (field.getFieldType() != "/Sig" || !field.getValue().isDictionary()) continue;
            outcome.signatures.append(check_field(field, bytes));
        }
    } catch (const std::exception& e) {
        outcome.error = tr("%1 is not a readable PDF file").arg(path);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

}  // namespace pelmar
