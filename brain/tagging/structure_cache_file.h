#pragma once

#include "brain/tagging/block_record.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The plaintext of a structure cache file and where the file lives. One file per document,
// "<app data>/structure_cache/<doc hash>.structure.json.enc", an encrypted blob (EncryptedFile) whose
// plaintext is one compact JSON object: "v" (1), "doc_hash", "page_count", "next_id", "saved_ms", "count" and
// "records" (the block JSON form of every record), compressed by pack(); files of earlier versions hold the
// JSON text itself, and decode() reads both. The store encrypts and decrypts; this class only names the
// file and turns the content into bytes and back. Stateless; any thread.
namespace pelmar::brain::tagging {

struct StructureCacheContent {
    QString doc_hash;
    int page_count = 0;
    int next_id = 1;
    qint64 saved_ms = 0;
    // In file order. decode() keeps only records whose id is above 0; a later record with the id of an
    // earlier one is kept too, and the reader of the list lets it win.
    QList<BlockRecord> records;
};

class StructureCacheFile {
public:
    // "structure_cache" in the application data folder; empty when the platform has none.
    static QString cache_directory();
    // The document's file in cache_directory(); empty when that folder or the hash is empty. The hash is used
    // unchanged.
    static QString cache_file_path(const QString& doc_hash);

    // The compact JSON text of `content` ("count" is the number of records).
    static QByteArray encode(const StructureCacheContent& content);

    // The JSON text compressed (zlib), behind a leading NUL byte that no JSON text starts with. A book's
    // blocks repeat their member names and many values, so this takes the file to about a sixth.
    static QByteArray pack(const QByteArray& json);

    // Reads any bytes: pack()'s form or the JSON text itself. A packed form that does not expand is damage
    // and fails like text that is not JSON. Text that is not JSON gives false with the parser's message in
    // `error` and leaves `content` alone. Otherwise true: a document that is not an object reads as an empty
    // object, a missing "page_count" as 0, "next_id" as 1, a missing or non-array "records" as no records; a
    // "v" other than 1 only draws a warning. "doc_hash", "saved_ms" and "count" are informational and not
    // checked.
    static bool decode(const QByteArray& plaintext, StructureCacheContent* content, QString* error);
};

}  // namespace pelmar::brain::tagging
