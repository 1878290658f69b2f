#include "brain/tagging/structure_cache_file.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/block_record_serializer.h"
#include "brain/tagging/json_text_writer.h"
#include "core/persistent/storage/doc_cache_paths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelmar::brain::tagging {

namespace {

constexpr int kFormatVersion = 1;
// Fast (level 1): higher levels gain a few per cent of the size for several times the time.
constexpr int kCompressionLevel = 1;
constexpr char kPackedMark = '\0';

// qCompress's form after the mark: the expanded length in four bytes, big-endian, then the zlib stream. zlib
// never expands more than about 1032 times, so a longer claim is damage and nothing is allocated for it.
QByteArray expand(const QByteArray& packed) {
    constexpr qsizetype kHeader = 5;
    if (packed.size() < kHeader) return {};
    const auto byte = [&packed](int i) { return quint32(quint8(packed.at(i))); };
    const qint64 claimed = qint64(byte(1) << 24 | byte(2) << 16 | byte(3) << 8 | byte(4));
    if (claimed > qint64(packed.size() - kHeader) * 1100 + 64) return {};
    return qUncompress(reinterpret_cast<const uchar*>(packed.constData()) + 1, packed.size() - 1);
}

}  // namespace

QString StructureCacheFile::cache_directory() {
    const QString root = core::persistent::storage::DocCachePaths::base_root();
    if (root.isEmpty()) return QString();
    return QDir(root).filePath(QStringLiteral("structure_cache"));
}

QString StructureCacheFile::cache_file_path(const QString& doc_hash) {
    const QString directory = cache_directory();
    if (directory.isEmpty() || doc_hash.isEmpty()) return QString();
    return QDir(directory).filePath(doc_hash + QStringLiteral(".structure.json.enc"));
}

QByteArray StructureCacheFile::encode(const StructureCacheContent& content) {
    QJsonObject root;
    root.insert(QStringLiteral("v"), kFormatVersion);
    root.insert(QStringLiteral("doc_hash"), content.doc_hash);
    root.insert(QStringLiteral("page_count"), content.page_count);
    root.insert(QStringLiteral("next_id"), content.next_id);
    root.insert(QStringLiteral("saved_ms"), content.saved_ms);
    root.insert(QStringLiteral("count"), int(content.records.size()));
    // Tens of thousands of records in one QJsonArray cost time that grows with the square of their number
    // (each nested object is copied into the array's storage), and even one QJsonObject per record costs
    // several times what writing the text does; the records are written as text and the array spliced into
    // the root's text.
    root.insert(QStringLiteral("records"), QJsonArray());
    QByteArray records;
    JsonTextWriter writer(&records);
    writer.begin_array();
    for (const BlockRecord& record : content.records) BlockRecordSerializer::write(writer, record);
    writer.end_array();
    QByteArray out = QJsonDocument(root).toJson(QJsonDocument::Compact);
    static const QByteArray kEmpty = QByteArrayLiteral("\"records\":[]");
    out.replace(out.indexOf(kEmpty) + kEmpty.size() - 2, 2, records);
    return out;
}

QByteArray StructureCacheFile::pack(const QByteArray& json) {
    return kPackedMark + qCompress(json, kCompressionLevel);
}

bool StructureCacheFile::decode(const QByteArray& plaintext, StructureCacheContent* content, QString* error) {
    QByteArray expanded;
    if (plaintext.startsWith(kPackedMark)) {
        expanded = expand(plaintext);
        if (expanded.isEmpty()) {
            if (error) *error = QStringLiteral("the compressed content does not expand");
            return false;
        }
    }
    QJsonParseError parse_error;
    const QJsonDocument document =
        QJsonDocument::fromJson(expanded.isEmpty() ? plaintext : expanded, &parse_error);
    expanded.fill('\0');  // the plain blocks leave no copy behind
    if (parse_error.error != QJsonParseError::NoError) {
        if (error) *error = parse_error.errorString();
        return false;
    }
    const QJsonObject root = document.object();  // an array document gives an empty object
    const int version = root.value(QStringLiteral("v")).toInt(0);
    if (version != kFormatVersion) {
        qCWarning(ui_log()) << "[StructureStore] version mismatch:" << version << "!=" << kFormatVersion;
    }

    StructureCacheContent read;
    read.doc_hash = root.value(QStringLiteral("doc_hash")).toString();
    read.page_count = root.value(QStringLiteral("page_count")).toInt(0);
    read.next_id = root.value(QStringLiteral("next_id")).toInt(1);
    read.saved_ms = root.value(QStringLiteral("saved_ms")).toInteger(0);
    const QJsonArray records = root.value(QStringLiteral("records")).toArray();
    for (const QJsonValue& element : records) {
        BlockRecord record = BlockRecordSerializer::from_json(element.toObject());
        if (record.id > 0) read.records.append(std::move(record));
    }
    if (content) *content = std::move(read);
    return true;
}

}  // namespace pelmar::brain::tagging
