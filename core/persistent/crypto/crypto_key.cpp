/*
 * Puts argument checks and error codes in front of the Secret Service entries that hold document
 * keys. An operation validates the hash and key length it is given, asks whether the service
 * answers, and only then calls the secret_service functions, whose outcomes it turns into
 * CryptoKeyError values. Making a key and storing it are separate steps: the result of create_for
 * lives only in memory until store succeeds. Nothing is remembered between calls, so availability
 * is asked anew each time.
 */
#include "core/persistent/crypto/crypto_key.h"

#include "support/logging/log_categories.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/doc_cache_paths.h"

#if PELMAR_HAS_KEYCHAIN
#include "core/persistent/crypto/secret_service_backend.h"
#endif

namespace pelmar::core::persistent::crypto {
namespace {

bool valid_hash(const QString& doc_hash) {
    return storage::DocCachePaths::is_valid_hash(doc_hash);
}

#if PELMAR_HAS_KEYCHAIN
// The caller supplies the code for its own kind of failure, so one mapping serves reads, writes
// and deletes: Failed with KeychainDeleteFailed gives KeychainDeleteFailed. Of the backend's calls
// only lookup answers NotFound, so store and the removals come out as Ok or as their failure code.
CryptoKeyError from_outcome(secret_service::Outcome outcome, CryptoKeyError failure) {
    switch (outcome) {
        case secret_service::Outcome::Ok:
            return CryptoKeyError::Ok;
        case secret_service::Outcome::NotFound:
            return CryptoKeyError::KeyNotFound;
        case secret_service::Outcome::Failed:
            break;
    }
    return failure;
}
#endif

}  // namespace

const QLoggingCategory& lcKey() {
    return persistent_log("crypto.key");
}

bool CryptoKey::is_keychain_available() {
#if PELMAR_HAS_KEYCHAIN
    return secret_service::available();
#else
    return false;
#endif
}

bool CryptoKey::exists(const QString& doc_hash) {
#if PELMAR_HAS_KEYCHAIN
    // The hash is tested first, so a malformed one causes no D-Bus traffic.
    if (!valid_hash(doc_hash) || !secret_service::available()) return false;
    QByteArray secret;
    const bool found = secret_service::lookup(doc_hash, &secret) == secret_service::Outcome::Ok;
    // Asking for existence fetches the real key, so this copy is zeroed before its memory is
    // released.
    Crypto::wipe(secret);
    return found;
#else
    return false;
#endif
}

QByteArray CryptoKey::load(const QString& doc_hash, CryptoKeyError* error) {
    CryptoKeyError local = CryptoKeyError::Ok;
    // `code` names the caller's variable, or the local one when `error` is null, so each path
    // below can set it without a null check. The reset to Ok keeps a value from an earlier call
    // out of this result.
    CryptoKeyError& code = error ? *error : local;
    code = CryptoKeyError::Ok;
    if (!valid_hash(doc_hash)) {
        code = CryptoKeyError::InvalidKey;
        return {};
    }
#if PELMAR_HAS_KEYCHAIN
    if (!secret_service::available()) {
        code = CryptoKeyError::KeychainUnavailable;
        return {};
    }
    QByteArray secret;
    code = from_outcome(secret_service::lookup(doc_hash, &secret), CryptoKeyError::KeychainReadFailed);
    // The backend writes `secret` only together with Ok, so there is nothing to wipe on this
    // return.
    if (code != CryptoKeyError::Ok) return {};
    if (secret.size() != Crypto::kKeySize) {
        // An entry that is not a key of ours is a read failure, never a reason to overwrite it.
        qCWarning(lcKey()) << "load: stored entry has" << secret.size() << "bytes for doc"
                           << doc_hash.left(12);
        Crypto::wipe(secret);
        code = CryptoKeyError::KeychainReadFailed;
        return {};
    }
    return secret;
#else
    code = CryptoKeyError::KeychainUnavailable;
    return {};
#endif
}

CryptoKeyError CryptoKey::store(const QString& doc_hash, const QByteArray& key) {
    if (!valid_hash(doc_hash)) {
        qCWarning(lcKey()) << "store: invalid doc_hash";
        return CryptoKeyError::InvalidKey;
    }
    // The same length that load demands: a 16-byte key is refused here instead of being stored and
    // then reported as a read failure on each later load.
    if (key.size() != Crypto::kKeySize) {
        qCWarning(lcKey()) << "store: invalid key size" << key.size();
        return CryptoKeyError::InvalidKey;
    }
#if PELMAR_HAS_KEYCHAIN
    if (!secret_service::available()) return CryptoKeyError::KeychainUnavailable;
    return from_outcome(secret_service::store(doc_hash, key), CryptoKeyError::KeychainWriteFailed);
#else
    qCWarning(lcKey()) << "store: keychain not built in (PELMAR_HAS_KEYCHAIN=0)";
    return CryptoKeyError::KeychainUnavailable;
#endif
}

CryptoKeyError CryptoKey::remove(const QString& doc_hash) {
    if (!valid_hash(doc_hash)) return CryptoKeyError::InvalidKey;
#if PELMAR_HAS_KEYCHAIN
    if (!secret_service::available()) return CryptoKeyError::KeychainUnavailable;
    return from_outcome(secret_service::clear(doc_hash), CryptoKeyError::KeychainDeleteFailed);
#else
    return CryptoKeyError::KeychainUnavailable;
#endif
}

CryptoKeyError CryptoKey::remove_all() {
#if PELMAR_HAS_KEYCHAIN
    // No hash is involved, so a reachable service is the only precondition.
    if (!secret_service::available()) return CryptoKeyError::KeychainUnavailable;
    return from_outcome(secret_service::clear_all(), CryptoKeyError::KeychainDeleteFailed);
#else
    return CryptoKeyError::KeychainUnavailable;
#endif
}

// The key is purely random and not derived from the hash, which serves only for the check and the
// log line. Two calls for the same document therefore give different keys, and a key that is not
// stored cannot be made again. The keychain is not needed here.
QByteArray CryptoKey::create_for(const QString& doc_hash) {
    if (!valid_hash(doc_hash)) {
        qCWarning(lcKey()) << "create_for: invalid doc_hash";
        return {};
    }
    QByteArray key = Crypto::random_key();
    // random_key answers a failed generator with an empty array, which this size test catches.
    if (key.size() != Crypto::kKeySize) {
        qCWarning(lcKey()) << "create_for: RNG failed";
        return {};
    }
    qCInfo(lcKey()) << "created new key for doc" << doc_hash.left(12) + QStringLiteral("...");
    return key;
}

QString CryptoKey::service_name() {
    return QStringLiteral("pelmar");
}

// The texts are string literals, so callers must not free them. DocumentKey builds them into the
// reasons it returns.
const char* CryptoKey::error_string(CryptoKeyError error) {
    switch (error) {
        case CryptoKeyError::Ok:
            return "OK";
        case CryptoKeyError::KeychainUnavailable:
            return "OS keychain unavailable";
        case CryptoKeyError::KeyNotFound:
            return "Key not found";
        case CryptoKeyError::KeyAlreadyExists:
            return "Key already exists";
        case CryptoKeyError::InvalidKey:
            return "Invalid key";
        case CryptoKeyError::KeychainWriteFailed:
            return "Keychain write failed";
        case CryptoKeyError::KeychainReadFailed:
            return "Keychain read failed";
        case CryptoKeyError::KeychainDeleteFailed:
            return "Keychain delete failed";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "Unknown error";
}

}  // namespace pelmar::core::persistent::crypto
