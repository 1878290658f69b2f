#pragma once

#include "brain/tagging/block_record_serializer.h"
#include "brain/tagging/structure_cache_file.h"
#include "core/persistent/storage/encrypted_file.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Cache files the structure store tests start from, written straight through EncryptedFile with a key made
// here, so no test needs the key store.
namespace pelmar::test {

inline QByteArray test_key(char fill = 'k') {
    return QByteArray(32, fill);
}

inline QString test_hash(char fill = 'a') {
    return QString(64, QLatin1Char(fill));
}

// Encrypts `root` as the document's structure cache file.
inline bool write_cache_json(const QString& hash, const QJsonObject& root,
                             const QByteArray& key = test_key()) {
    using core::persistent::storage::EncryptedFile;
    using core::persistent::storage::StorageError;
    return EncryptedFile(key).write(brain::tagging::StructureCacheFile::cache_file_path(hash),
                                    QJsonDocument(root).toJson(QJsonDocument::Compact)) == StorageError::Ok;
}

inline QJsonObject cache_json(const QJsonArray& records, int version = 1) {
    return QJsonObject{{QStringLiteral("v"), version},      {QStringLiteral("doc_hash"), test_hash()},
                       {QStringLiteral("page_count"), 3},   {QStringLiteral("next_id"), 20},
                       {QStringLiteral("saved_ms"), 1000},  {QStringLiteral("count"), records.size()},
                       {QStringLiteral("records"), records}};
}

}  // namespace pelmar::test
