/*
 * Decides from the code of CryptoKey::load whether a document's cache opens with its stored key,
 * gets a new key or stays closed. Failures leave through one helper that logs the reason and
 * returns a result with an empty key. `created` is set only after the new key has been stored.
 */
#include "core/persistent/crypto/document_key.h"

#include "core/persistent/crypto/crypto.h"
#include "core/persistent/crypto/crypto_key.h"
#include "core/persistent/storage/doc_cache_paths.h"

namespace pelmar::core::persistent::crypto {
namespace {

DocumentKeyResult failure(const QString& reason) {
    DocumentKeyResult result;
    result.error = reason;
    qCWarning(lcKey()) << "obtain:" << reason;
    return result;
}

QString reason(const char* prefix, CryptoKeyError code) {
    return QStringLiteral("%1: %2").arg(QLatin1String(prefix), QLatin1String(CryptoKey::error_string(code)));
}

}  // namespace

DocumentKeyResult DocumentKey::obtain(const QString& doc_hash) {
    using storage::DocCachePaths;
    if (!DocCachePaths::is_valid_hash(doc_hash)) return failure(QStringLiteral("invalid doc_hash"));
    // Asked separately so that `no_key_store` can be set. If the service disappears after this
    // test, load reports it as an ordinary load failure and the flag stays false.
    if (!CryptoKey::is_keychain_available()) {
        DocumentKeyResult none =
            failure(QStringLiteral("OS keychain unavailable — persistent cache disabled"));
        none.no_key_store = true;
        return none;
    }

    CryptoKeyError code = CryptoKeyError::Ok;
    DocumentKeyResult result;
    result.key = CryptoKey::load(doc_hash, &code);
    if (code == CryptoKeyError::Ok) return result;
    Crypto::wipe(result.key);
    result.key.clear();
    if (code != CryptoKeyError::KeyNotFound) return failure(reason("key load failed", code));

    // Generated before any file is deleted, so a failed generator leaves the old cache files in
    // place.
    QByteArray key = CryptoKey::create_for(doc_hash);
    if (key.size() != Crypto::kKeySize) {
        Crypto::wipe(key);
        return failure(QStringLiteral("key generation failed"));
    }
    // Files written under a key that is gone can never be read again; clearing them now keeps the new cache
    // from meeting them as damage later.
    if (!DocCachePaths::remove_document(doc_hash) || !DocCachePaths::remove_annotations(doc_hash))
        qCWarning(lcKey()) << "obtain: old cache files of doc" << doc_hash.left(12) << "not fully removed";
    // A key that could not be stored is given up: files written under it would be unreadable once
    // the process ends.
    code = CryptoKey::store(doc_hash, key);
    if (code != CryptoKeyError::Ok) {
        Crypto::wipe(key);
        return failure(reason("key store failed", code));
    }
    result.key = key;
    result.created = true;
    return result;
}

}  // namespace pelmar::core::persistent::crypto
