// The module's side of the reading of a file's objects: qpdf reads each object when it is asked for.
#include "bridge/detail/object_reader.h"

#include <QFile>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>
#include <memory>

namespace pelmar::detail {

struct ObjectFile {
    QPDF pdf;
};

namespace {

// Direct objects nest no deeper than this in any file worth reading; deeper parts read as Null.
constexpr int kDeepest = 32;

QByteArray bytes_of(const std::string& text) {
    return QByteArray(text.data(), qsizetype(text.size()));
}

PdfValue value_of(QPDFObjectHandle object, int depth) {
    PdfValue value;
    if (depth > kDeepest) return value;
    if (object.isIndirect() && depth > 0) {
        value.kind = PdfValue::Kind::Reference;
        value.object = object.getObjectID();
        value.generation = object.getGeneration();
        return value;
    }
    if (object.isBool()) {
        value.kind = PdfValue::Kind::Boolean;
        value.number = object.getBoolValue() ? 1 : 0;
    } else if (object.isInteger()) {
        value.kind = PdfValue::Kind::Number;
        value.number = double(object.getIntValue());
    } else if (object.isReal()) {
        value.kind = PdfValue::Kind::Number;
        value.number = object.getNumericValue();
    } else if (object.isName()) {
        value.kind = PdfValue::Kind::Name;
        value.text = bytes_of(object.getName()).mid(1);
    } else if (object.isString()) {
        value.kind = PdfValue::Kind::String;
        value.text = bytes_of(object.getStringValue());
        value.unicode = QString::fromStdString(object.getUTF8Value());
    } else if (object.isArray()) {
        value.kind = PdfValue::Kind::Array;
        for (QPDFObjectHandle& item : object.getArrayAsVector())
            value.items.push_back(value_of(item, depth + 1));
    } else if (object.isDictionary() || object.isStream()) {
        value.kind = object.isStream() ? PdfValue::Kind::Stream : PdfValue::Kind::Dictionary;
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        for (auto& [key, item] : dictionary.getDictAsMap()) {
            if (item.isNull()) continue;  // an entry whose value is null is no entry
            value.keys.push_back(bytes_of(key).mid(1));
            value.items.push_back(value_of(item, depth + 1));
        }
    }
    return value;
}

ObjectFile* open(const QString& path, QString* error) {
    auto file = std::make_unique<ObjectFile>();
    try {
        file->pdf.setSuppressWarnings(true);
        file->pdf.processFile(QFile::encodeName(path).constData(), "");
        return file.release();
    } catch (const QPDFExc& e) {
        if (error) *error = QString::fromStdString(e.getMessageDetail());
    } catch (const std::exception& e) {
        if (error) *error = QString::fromLocal8Bit(e.what());
    }
    return nullptr;
}

void close(ObjectFile* file) {
    delete file;
}

PdfValue trailer(ObjectFile* file) {
    try {
        return value_of(file->pdf.getTrailer(), 0);
    } catch (const std::exception&) {
        return {};
    }
}

PdfValue object(ObjectFile* file, int number, int generation) {
    if (number <= 0 || generation < 0) return {};
    try {
        return value_of(file->pdf.getObjectByID(number, generation), 0);
    } catch (const std::exception&) {
        return {};
    }
}

QByteArray stream_data(ObjectFile* file, int number, int generation, bool* decoded) {
    *decoded = false;
    if (number <= 0 || generation < 0) return {};
    try {
        QPDFObjectHandle stream = file->pdf.getObjectByID(number, generation);
        if (!stream.isStream()) return {};
        // Throws when a filter is left that the generalized level does not undo.
        const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_generalized);
        *decoded = true;
        return QByteArray(reinterpret_cast<const char*>(data->getBuffer()), qsizetype(data->getSize()));
    } catch (const std::exception&) {
        return {};
    }
}

const ObjectReader kReader{&open, &close, &trailer, &object, &stream_data};

}  // namespace

}  // namespace pelmar::detail

extern "C" __attribute__((visibility("default"))) const pelmar::detail::ObjectReader* pelmar_object_reader() {
    return &pelmar::detail::kReader;
}
