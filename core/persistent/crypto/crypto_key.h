#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <cstdint>

// The program's face of the OS key store: one entry per document under the service "pelmar", with the
// document hash (64 hex characters) as the account and the 32 raw key bytes as the secret. On this platform
// the store is the desktop's Secret Service (libsecret); there is no fallback that keeps keys in a file, and
// a build with PELMAR_HAS_KEYCHAIN=0 reports the store as unavailable.
//
// Threads and ownership: static operations without state of their own, meant for the GUI thread (cache open,
// quota eviction). Without a reachable Secret Service every call answers "unavailable" quickly instead of
// waiting. Keys are returned by value; callers wipe them (Crypto::wipe) when done.
namespace pelmar::core::persistent::crypto {

enum class CryptoKeyError : std::uint8_t {
    Ok = 0,
    KeychainUnavailable = 1,
    KeyNotFound = 2,
    KeyAlreadyExists = 3,
    InvalidKey = 4,
    KeychainWriteFailed = 5,
    KeychainReadFailed = 6,
    KeychainDeleteFailed = 7,
};

// "pelmar.persistent.crypto.key".
const QLoggingCategory& lcKey();

class CryptoKey {
public:
    // True when the Secret Service answers on the session bus.
    static bool is_keychain_available();
    // True when an entry for the hash exists; false for an invalid hash, a missing entry or any failure, so
    // callers that must tell "missing" from "failed" use load() and its code instead.
    static bool exists(const QString& doc_hash);
    // The 32 stored bytes with Ok; otherwise empty with InvalidKey (bad hash), KeychainUnavailable,
    // KeyNotFound (no entry), or KeychainReadFailed (the service failed, or the entry does not hold exactly
    // 32 bytes).
    static QByteArray load(const QString& doc_hash, CryptoKeyError* error = nullptr);
    // Writes (or overwrites) the entry. InvalidKey for a bad hash or a key that is not 32 bytes.
    static CryptoKeyError store(const QString& doc_hash, const QByteArray& key);
    // Ok once no entry for the hash remains (also when there was none).
    static CryptoKeyError remove(const QString& doc_hash);
    // Ok once no entry of the service remains.
    static CryptoKeyError remove_all();
    // A fresh random 32-byte key for the hash, or empty for a bad hash or a failed generator. Stores nothing.
    static QByteArray create_for(const QString& doc_hash);

    static QString service_name();
    static const char* error_string(CryptoKeyError error);
};

}  // namespace pelmar::core::persistent::crypto
