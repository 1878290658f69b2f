/*
 * Signs a PDF by appending an incremental update, so the original bytes stay as they are.
 * sign_document loads the file and the identity, then uses qpdf only to read the structure and to
 * print the objects that must change. The update is put together in memory with blanks for the
 * byte ranges and the signature. The ranges are filled in first, then everything outside the
 * signature's gap is signed, and last the signature goes into the gap without moving another byte.
 * The target is written only after all of this has succeeded.
 */
#include "tools/signature/signature_writer.h"

#include <QDateTime>
#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <map>
#include <memory>

#include "bridge/atomic_file.h"
#include "tools/signature/cms_support.h"

namespace pelmar {

namespace {

using cms::tr;

// Room for the DER signature: a certificate chain of a few certificates fits with ample margin.
constexpr int kSignatureBytes = 16384;
// Width of each number of the /ByteRange placeholder, filled in once the offsets are known.
constexpr int kRangeDigits = 10;

// A PDF text string in UTF-16BE hex form, so no character needs escaping.
QByteArray pdf_text(const QString& text) {
    // FEFF is the byte order mark, so "A" becomes <FEFF0041>. A character beyond 16 bits arrives
    // as two QChars, which are already its surrogate pair.
    QByteArray hex = "<FEFF";
    for (QChar c : text) hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

QByteArray pdf_date(const QDateTime& when) {
    // Converted to UTC first, which is what makes the fixed +00'00' correct.
    return "(D:" + when.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + "+00'00')";
}

QByteArray ref(int object) {
    // Generation 0, as for the objects this update creates.
    return QByteArray::number(object) + " 0 R";
}

QByteArray ref(const QPDFObjGen& og) {
    return QByteArray::number(og.getObj()) + ' ' + QByteArray::number(og.getGen()) + " R";
}

// A dictionary's own entries as PDF text, with `replaced` entries (full value text) taking the place of or
// joining the original ones.
QByteArray dictionary_text(QPDFObjectHandle dict, const std::map<std::string, QByteArray>& replaced) {
    QByteArray text = "<<";
    for (auto [key, value] : dict.getDictAsMap()) {
        // Skipped here and written below, so that a key does not occur twice.
        if (replaced.count(key)) continue;
        // Names are unparsed again to escape special characters. An indirect value prints as a
        // reference such as "12 0 R", so it stays shared and is not copied in.
        text += ' ' + QByteArray::fromStdString(QPDFObjectHandle::newName(key).unparse()) + ' ' +
                QByteArray::fromStdString(value.unparse());
    }
    for (const auto& [key, value] : replaced) text += ' ' + QByteArray::fromStdString(key) + ' ' + value;
    return text + " >>";
}

// An array's items as PDF text with `extra` appended.
QByteArray array_text(QPDFObjectHandle array, const QByteArray& extra) {
    QByteArray text = "[";
    // A missing or non-array value leaves an array that holds just `extra`.
    if (array.isArray()) {
        for (QPDFObjectHandle& item : array.getArrayAsVector()) text += ' ' + QByteArray::fromStdString(item.unparse());
    }
    return text + ' ' + extra + " ]";
}

// The offset the file's last "startxref" names; -1 when there is none.
qint64 last_xref_offset(const QByteArray& file) {
    const qsizetype at = file.lastIndexOf("startxref");
    if (at < 0) return -1;
    bool ok = false;
    // Skips the nine letters of the keyword. simplified() turns "\n1234\n%%EOF\n" into "1234
    // %%EOF", whose first word is the offset.
    const qint64 offset = file.mid(at + 9, 32).simplified().split(' ').value(0).toLongLong(&ok);
    return ok ? offset : -1;
}

// The new and rewritten objects of the update, in the order they are written.
struct UpdateObject {
    QPDFObjGen id;
    QByteArray body;
};

}  // namespace

SigningOutcome sign_document(const SigningRequest& request) {
    SigningOutcome outcome;
    QFile source(request.source);
    if (!source.open(QIODevice::ReadOnly)) {
        outcome.error = tr("%1 cannot be read: %2").arg(request.source, source.errorString());
        return outcome;
    }
    const QByteArray original = source.readAll();
    QFile certificate_file(request.pkcs12_path);
    if (!certificate_file.open(QIODevice::ReadOnly)) {
        outcome.error = tr("The certificate file %1 cannot be read").arg(request.pkcs12_path);
        return outcome;
    }
    const cms::LoadedIdentity loaded = cms::load_pkcs12(certificate_file.readAll(), request.password);
    if (!loaded.identity) {
        outcome.error = loaded.error;
        return outcome;
    }
    // Takes ownership at once, so that each return below frees the private key.
    const std::unique_ptr<cms::Identity, cms::IdentityDeleter> identity(loaded.identity);
    outcome.signer = loaded.subject;

    const qint64 previous_xref = last_xref_offset(original);
    QList<UpdateObject> objects;
    QByteArray trailer_extra;
    int size = 0;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile(request.source.toStdString().c_str(), original.constData(), size_t(original.size()));
        if (pdf.isEncrypted()) {
            outcome.error = tr("Encrypted documents cannot be signed here");
            return outcome;
        }
        // A warning can mean that qpdf repaired the structure in memory. The update points into
        // the original bytes through /Prev, so the two have to agree.
        if (previous_xref < 0 || pdf.anyWarnings()) {
            outcome.error = tr("The document is damaged; save it again before signing");
            return outcome;
        }
        QPDFObjectHandle trailer = pdf.getTrailer();
        size = int(trailer.getKey("/Size").getIntValueAsInt());
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (request.page < 0 || request.page >= int(pages.size())) {
            outcome.error = tr("The document has no page %1").arg(request.page + 1);
            return outcome;
        }
        // /Size is one above the highest object number, so these numbers are free. With /Size 40
        // the value is object 40, the field object 41, and the new trailer says 42.
        const int value_id = size, field_id = size + 1;
        QPDFObjectHandle page = pages[size_t(request.page)].getObjectHandle();
        QPDFObjectHandle root = trailer.getKey("/Root");
        const QByteArray field_ref = ref(field_id);

        // Must stay first: its body is set through objects[0] and its position is read from
        // offsets.first().
        objects.append({QPDFObjGen(value_id, 0), {}});  // the signature value, made below
        // The empty rectangle keeps the field invisible on the page. Its name contains the object
        // number, so signing the result again gives a different name.
        objects.append({QPDFObjGen(field_id, 0),
                        "<< /Type /Annot /Subtype /Widget /FT /Sig /F 132 /Rect [0 0 0 0] /T " +
                            pdf_text(QStringLiteral("Signature%1").arg(field_id)) + " /V " + ref(value_id) +
                            " /P " + ref(page.getObjGen()) + " >>"});

        QPDFObjectHandle form = root.getKey("/AcroForm");
        auto form_text = [&](QPDFObjectHandle dict) {
            return dictionary_text(dict, {{"/Fields", array_text(dict.getKey("/Fields"), field_ref)},
                                          {"/SigFlags", "3"}});
        };
        // Only the object that holds the form is rewritten, under its own number. A form that is
        // direct or absent belongs to the root, so then the root is rewritten with the form inside
        // it.
        if (form.isIndirect() && form.isDictionary()) {
            objects.append({form.getObjGen(), form_text(form)});
        } else {
            const QByteArray direct = form.isDictionary() ? form_text(form)
                                                          : "<< /Fields [ " + field_ref + " ] /SigFlags 3 >>";
            objects.append({root.getObjGen(), dictionary_text(root, {{"/AcroForm", direct}})});
        }
        QPDFObjectHandle annots = page.getKey("/Annots");
        // The same choice for the annotations: a separate array is rewritten alone, otherwise the
        // page itself is.
        if (annots.isIndirect() && annots.isArray()) {
            objects.append({annots.getObjGen(), array_text(annots, field_ref)});
        } else {
            objects.append({page.getObjGen(), dictionary_text(page, {{"/Annots", array_text(annots, field_ref)}})});
        }
        // Readers start from the newest trailer, so it has to repeat these entries. Encrypted
        // files were refused above, so there is no /Encrypt entry to carry over.
        trailer_extra = " /Root " + ref(root.getObjGen());
        if (trailer.hasKey("/Info")) trailer_extra += " /Info " + QByteArray::fromStdString(trailer.getKey("/Info").unparse());
        if (trailer.hasKey("/ID")) trailer_extra += " /ID " + QByteArray::fromStdString(trailer.getKey("/ID").unparse());
    } catch (const std::exception&) {
        outcome.error = tr("%1 is not a readable PDF file").arg(request.source);
        return outcome;
    }

    // The signature value with placeholders for its byte ranges and its contents.
    const QByteArray range_placeholder = "/ByteRange [0 " + QByteArray(kRangeDigits, ' ') + ' ' +
                                         QByteArray(kRangeDigits, ' ') + ' ' + QByteArray(kRangeDigits, ' ') + ']';
    // Each signature byte takes two hex digits, so the gap holds 32768 zeros.
    objects[0].body = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached " + range_placeholder +
                      " /Contents <" + QByteArray(kSignatureBytes * 2, '0') + "> /M " +
                      pdf_date(QDateTime::currentDateTimeUtc()) + " /Name " + pdf_text(outcome.signer) +
                      (request.reason.isEmpty() ? QByteArray() : " /Reason " + pdf_text(request.reason)) + " >>";

    QByteArray file = original;
    if (!file.endsWith('\n')) file += '\n';
    QList<QPair<QPDFObjGen, qint64>> offsets;
    for (const UpdateObject& object : objects) {
        // Taken before the object is appended, since the table must point at the first digit of
        // its number.
        offsets.append({object.id, file.size()});
        file += QByteArray::number(object.id.getObj()) + ' ' + QByteArray::number(object.id.getGen()) + " obj\n" +
                object.body + "\nendobj\n";
    }
    const qint64 xref_at = file.size();
    file += "xref\n";
    for (const auto& [id, offset] : offsets) {
        // Each object gets a subsection of its own, so the numbers need not be consecutive. An
        // entry must be exactly 20 bytes, line end included: offset 51234 gives "0000051234 00000
        // n" and two end characters.
        file += QByteArray::number(id.getObj()) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') + ' ' +
                QByteArray::number(id.getGen()).rightJustified(5, '0') + " n\r\n";
    }
    // /Prev leads to the earlier table, where objects that did not change are still found.
    file += "trailer\n<< /Size " + QByteArray::number(size + 2) + trailer_extra + " /Prev " +
            QByteArray::number(previous_xref) + " >>\nstartxref\n" + QByteArray::number(xref_at) + "\n%%EOF\n";

    // Fill in the byte ranges: everything but the contents' hex string, delimiters included in the gap.
    const qsizetype value_at = offsets.first().second;
    // The search starts at the new value so that an older signature in the original is not
    // matched. The length leaves out the "<", so the result points at that bracket.
    const qsizetype contents_start = file.indexOf("/Contents <", value_at) + qsizetype(qstrlen("/Contents "));
    // The 2 stands for the brackets. A start of 60000 gives an end of 92770, and in a file of
    // 93500 bytes the last range is 730 long.
    const qsizetype contents_end = contents_start + kSignatureBytes * 2 + 2;
    const qsizetype range_at = file.indexOf(range_placeholder, value_at);
    // Padded to the placeholder's exact length; otherwise the offsets already written would shift.
    QByteArray ranges = "/ByteRange [0 " + QByteArray::number(contents_start).leftJustified(kRangeDigits, ' ') + ' ' +
                        QByteArray::number(contents_end).leftJustified(kRangeDigits, ' ') + ' ' +
                        QByteArray::number(file.size() - contents_end).leftJustified(kRangeDigits, ' ') + ']';
    file.replace(range_at, range_placeholder.size(), ranges);

    // Taken only after the ranges are filled in, because they are part of what is signed.
    const QByteArray signed_bytes = file.left(contents_start) + file.mid(contents_end);
    QString error;
    const QByteArray der = cms::sign_detached(*identity, signed_bytes, &error);
    if (der.isEmpty()) {
        outcome.error = error;
        return outcome;
    }
    // A longer signature would overwrite the closing bracket and the signed bytes after it.
    if (der.size() > kSignatureBytes) {
        outcome.error = tr("The signature is too large for the space reserved for it");
        return outcome;
    }
    const QByteArray hex = der.toHex().toUpper();
    // Starts just past the "<". Zeros left over stay as padding, and since the gap is not signed,
    // filling it does not disturb the signature.
    file.replace(contents_start + 1, hex.size(), hex);

    QString reason;
    if (!write_file_atomically(request.target, file, &reason)) {
        outcome.error = tr("%1 could not be written: %2").arg(request.target, reason);
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

}  // namespace pelmar
