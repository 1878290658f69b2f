/*
 * Turns a document's inspector nodes into compact JSON and back. The writer leaves out optional
 * node fields that hold their default and the reader fills a missing key with that same default,
 * so the two node converters have to change together. Decoding checks the JSON syntax, the root
 * type and the version, in that order, before it looks at any node, and each refusal returns an
 * entry whose ok flag is still false.
 */
#include "brain/tagging/inspector_cache_file.h"

#include "support/logging/log_categories.h"
#include "brain/tagging/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelmar::brain::tagging {

namespace {

using namespace json_fields;

QJsonObject node_to_json(const InspectorNode& node) {
    QJsonObject object;
    object.insert(QLatin1String("text"), node.text);
    object.insert(QLatin1String("page"), node.page);
    QJsonObject box;
    box.insert(QLatin1String("x"), number(node.bbox.x()));
    box.insert(QLatin1String("y"), number(node.bbox.y()));
    box.insert(QLatin1String("w"), number(node.bbox.width()));
    box.insert(QLatin1String("h"), number(node.bbox.height()));
    object.insert(QLatin1String("bbox"), box);
    write_flag_if_true(object, "is_bold", node.is_bold);
    write_flag_if_true(object, "is_italic", node.is_italic);
    // A size of zero or below is dropped and comes back as 0.0, the reader's default for a missing
    // key.
    if (node.font_size > 0) object.insert(QLatin1String("font_size"), number(node.font_size));
    write_text_if_set(object, "font_family", node.font_family);
    if (node.block_hint != 0) object.insert(QLatin1String("block_hint"), int(node.block_hint));
    // A confidence of 1.0 or more is left out and reads back as exactly 1.0, while 0.85 is written
    // and survives.
    if (node.confidence < 1.0) object.insert(QLatin1String("confidence"), number(node.confidence));
    if (node.source_index >= 0) object.insert(QLatin1String("source_index"), node.source_index);
    return object;
}

InspectorNode node_from_json(const QJsonObject& object) {
    InspectorNode node;
    node.text = read_text(object, "text");
    node.page = read_int(object, "page", 0);
    const QJsonObject box = read_object(object, "bbox");
    node.bbox = QRectF(read_double(box, "x", 0.0), read_double(box, "y", 0.0), read_double(box, "w", 0.0),
                       read_double(box, "h", 0.0));
    node.is_bold = read_bool(object, "is_bold", false);
    node.is_italic = read_bool(object, "is_italic", false);
    node.font_size = read_double(object, "font_size", 0.0);
    node.font_family = read_text(object, "font_family");
    // The mask keeps the low eight bits, so a stored number outside the byte range wraps: 259
    // becomes 3.
    node.block_hint = std::uint8_t(read_int(object, "block_hint", 0) & 0xff);
    node.confidence = read_double(object, "confidence", 1.0);
    node.source_index = read_int(object, "source_index", -1);
    return node;
}

}  // namespace

QByteArray InspectorCacheFile::encode(const QString& doc_hash, const InspectorNodes& nodes, int page_count,
                                      qint64 created_ms) {
    QJsonObject root;
    root.insert(QLatin1String("version"), kVersion);
    root.insert(QLatin1String("doc_hash"), doc_hash);
    root.insert(QLatin1String("page_count"), page_count);
    root.insert(QLatin1String("created_ms"), created_ms);
    root.insert(QLatin1String("node_count"), int(nodes.size()));
    QJsonArray array;
    for (const InspectorNode& node : nodes) array.append(node_to_json(node));
    root.insert(QLatin1String("nodes"), array);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

InspectorCacheFile::DecodedEntry InspectorCacheFile::deserialize(const QByteArray& bytes) {
    DecodedEntry entry;
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        qCWarning(ui_log) << "[InspectorCache] JSON parse error:" << parse_error.errorString();
        return entry;
    }
    if (!document.isObject()) {
        qCWarning(ui_log).noquote() << "[InspectorCache] JSON root is not object";
        return entry;
    }
    const QJsonObject root = document.object();
    // A missing version reads as 0 and therefore counts as a mismatch. Of the three refusals this
    // one alone sets version_mismatch, so a caller can tell another format from damaged bytes.
    if (read_int(root, "version", 0) != kVersion) {
        entry.version_mismatch = true;
        return entry;
    }
    entry.page_count = read_int(root, "page_count", 0);
    const QJsonArray array = read_array(root, "nodes");
    entry.nodes.reserve(array.size());
    // Every element gives a node, even one that is not an object: the reader takes what the writer wrote.
    for (const QJsonValue& element : array) entry.nodes.append(node_from_json(element.toObject()));
    // An empty node list counts as no answer: what encode() writes for zero nodes decodes with ok
    // false, although page_count is filled in.
    entry.ok = !entry.nodes.isEmpty();
    return entry;
}

}  // namespace pelmar::brain::tagging
