// The module's side of the saved copy's read-back: qpdf reads the whole file.
#include "bridge/detail/saved_copy_reader.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFCryptoImpl.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFFormFieldObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFXRefEntry.hh>

#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <vector>

#include "bridge/detail/qpdf_file.h"

namespace pelmar::detail {

namespace {

// Whether the object `id`, as the file's cross-reference table places it, was written at or after `from`: in
// a plain place there, or in an object stream written there. An object the table does not place is.
bool written_after(const std::map<QPDFObjGen, QPDFXRefEntry>& xref, const QPDFObjGen& id, qint64 from) {
    const auto entry = xref.find(id);
    if (entry == xref.end()) return true;
    if (entry->second.getType() == 1) return entry->second.getOffset() >= from;
    if (entry->second.getType() != 2) return false;
    const auto stream = xref.find(QPDFObjGen(entry->second.getObjStreamNumber(), 0));
    return stream == xref.end() || stream->second.getType() != 1 || stream->second.getOffset() >= from;
}

PdfReadBack read_all(const QString& path, bool repair, qint64 from) {
    PdfReadBack out;
    try {
        QpdfFile file;
        QPDF& pdf = file.pdf;
        pdf.setAttemptRecovery(repair);
        file.open(path, true);
        out.pages = int(QPDFPageDocumentHelper(pdf).getAllPages().size());
        // Each stream's bytes as stored, decrypted: what cannot be read shows as an exception or a warning.
        const auto read = [](QPDFObjectHandle object) {
            if (object.isStream()) object.getRawStreamData();
        };
        if (from <= 0) {
            for (QPDFObjectHandle& object : pdf.getAllObjects()) read(object);
        } else {
            const std::map<QPDFObjGen, QPDFXRefEntry> xref = pdf.getXRefTable();
            for (const auto& [id, entry] : xref)
                if (written_after(xref, id, from)) read(pdf.getObject(id));
        }
        if (!repair && pdf.anyWarnings())
            out.failure = QString::fromStdString(pdf.getWarnings().front().getMessageDetail());
    } catch (const std::exception& e) {
        out.failure = qpdf_words(e);
        if (out.failure.isEmpty()) out.failure = QStringLiteral("unknown error");
    }
    return out;
}

// A field of type /Sig whose value is a signature dictionary, both perhaps inherited from its parents.
bool signed_field(QPDFObjectHandle node) {
    QPDFFormFieldObjectHelper field(node);
    return field.getFieldType() == "/Sig" && field.getValue().isDictionary();
}

// Whether a field of the form's field tree under `fields` is signed_field.
bool holds_signed_field(QPDFObjectHandle fields) {
    std::vector<QPDFObjectHandle> nodes;
    if (fields.isArray()) nodes = fields.getArrayAsVector();
    std::set<QPDFObjGen> walked;
    while (!nodes.empty()) {
        QPDFObjectHandle node = nodes.back();
        nodes.pop_back();
        if (!node.isDictionary() || (node.isIndirect() && !walked.insert(node.getObjGen()).second)) continue;
        if (signed_field(node)) return true;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray())
            for (QPDFObjectHandle& kid : kids.getArrayAsVector()) nodes.push_back(kid);
    }
    return false;
}

bool is_signed(const QString& path) {
    try {
        QpdfFile file;
        QPDF& pdf = file.pdf;
        file.open(path, true);
        const QByteArray& bytes = file.bytes;
        // Names are written as they are, encrypted file or not: a file without object streams that never
        // names /Sig holds no signature field, and a book of thousands of links is not read for one.
        if (!bytes.isEmpty() && !bytes.contains("/ObjStm") && !bytes.contains("/Sig")) return false;
        if (holds_signed_field(pdf.getRoot().getKey("/AcroForm").getKey("/Fields"))) return true;
        // A signing program may add its field to the pages only, leaving a form written in the catalog
        // itself as it was: every widget counts, listed in the form's fields or not.
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
            if (!annots.isArray()) continue;
            for (QPDFObjectHandle& annot : annots.getArrayAsVector())
                if (annot.isDictionary() && annot.getKey("/Subtype").isNameAndEquals("/Widget") &&
                    signed_field(annot))
                    return true;
        }
    } catch (const std::exception&) {
    }
    return false;
}

FileSeal file_seal(const QString& path) {
    FileSeal seal;
    try {
        QpdfFile file;
        QPDF& pdf = file.pdf;
        file.open(path, true);
        int R = 0, P = 0, V = 0;
        QPDF::encryption_method_e streams = QPDF::e_none, strings = QPDF::e_none, files = QPDF::e_none;
        seal.encrypted = pdf.isEncrypted(R, P, V, streams, strings, files);
        seal.R = R;
        seal.V = V;
        // Before crypt filters (V 4) every string and stream is RC4's; qpdf names no method for them.
        seal.stream_method = V < 4 ? int(QPDF::e_rc4) : int(streams);
        seal.string_method = V < 4 ? int(QPDF::e_rc4) : int(strings);
        if (seal.encrypted) {
            const std::string key = pdf.getEncryptionKey();
            seal.key = QByteArray(key.data(), qsizetype(key.size()));
        }
        seal.readable = !seal.encrypted || !seal.key.isEmpty();
    } catch (const std::exception&) {
        seal = FileSeal();
    }
    return seal;
}

QByteArray sealed(const FileSeal& seal, int number, int generation, bool stream, const QByteArray& data) {
    const int method = stream ? seal.stream_method : seal.string_method;
    if (!seal.encrypted || method == QPDF::e_none) return data;
    if (method != QPDF::e_rc4 && method != QPDF::e_aes && method != QPDF::e_aesv3) return {};
    const bool aes = method != QPDF::e_rc4;
    const std::string key = QPDF::compute_data_key(std::string(seal.key.constData(), size_t(seal.key.size())),
                                                   number, generation, aes, seal.V, seal.R);
    auto crypto = QPDFCryptoProvider::getImpl();
    const auto* key_bytes = reinterpret_cast<const unsigned char*>(key.data());
    if (!aes) {
        QByteArray out(data.size(), '\0');
        crypto->RC4_init(key_bytes, int(key.size()));
        crypto->RC4_process(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
                            reinterpret_cast<unsigned char*>(out.data()));
        crypto->RC4_finalize();
        return out;
    }
    // CBC with a random first block and padding to whole blocks, each pad byte its count.
    constexpr int kBlock = int(QPDFCryptoImpl::rijndael_buf_size);
    unsigned char vector[kBlock];
    crypto->provideRandomData(vector, kBlock);
    QByteArray out(reinterpret_cast<const char*>(vector), kBlock);
    QByteArray padded = data;
    const int pad = kBlock - int(data.size() % kBlock);
    padded.append(QByteArray(pad, char(pad)));
    crypto->rijndael_init(true, key_bytes, key.size(), true, vector);
    unsigned char in[kBlock], block[kBlock];
    for (qsizetype at = 0; at < padded.size(); at += kBlock) {
        std::memcpy(in, padded.constData() + at, kBlock);
        crypto->rijndael_process(in, block);
        out.append(reinterpret_cast<const char*>(block), kBlock);
    }
    crypto->rijndael_finalize();
    return out;
}

const SavedCopyReader kReader{&read_all, &is_signed, &file_seal, &sealed};

}  // namespace

}  // namespace pelmar::detail

extern "C" __attribute__((visibility("default"))) const pelmar::detail::SavedCopyReader*
pelmar_saved_copy_reader() {
    return &pelmar::detail::kReader;
}
