#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <cstdint>

// The codec of the cache's encrypted blob: a 36-byte header ("PLMR", version 2, algorithm 1, two reserved
// zero bytes, the 12-byte IV at 8 and the 16-byte GCM tag at 20) followed by the AES-256-GCM ciphertext
// at 36. The tag covers the ciphertext and, as additional data, the first 20 header bytes (everything but the
// tag) followed by the blob's place: a byte string the caller names the blob by (the file reader uses the
// file's place in the cache, which holds document, store and page). A blob moved to another place, or with
// any header byte changed, fails authentication. Version 1 blobs (whose header was not authenticated) are
// refused as UnsupportedVersion, so their owners treat them as missing and write them again.
//
// Threads and ownership: every operation is static and stateless (each call makes and frees its own cipher
// context; OpenSSL's error queue is per thread), so any thread may call it at any time. Results are plain
// byte strings owned by the caller. The key is given on every call and never kept.
namespace pelmar::core::persistent::crypto {

enum class CryptoError : std::uint8_t {
    Ok = 0,
    BadMagic = 1,
    UnsupportedVersion = 2,
    UnknownAlgorithm = 3,
    HeaderTooShort = 4,
    AuthFailed = 5,
    EncryptFailed = 6,
    DecryptFailed = 7,
    OutOfMemory = 8,
};

// "pelmar.persistent.crypto"; every message of the codec is a warning here.
const QLoggingCategory& lcCrypto();

class Crypto {
public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 12;
    static constexpr int kTagSize = 16;
    static constexpr int kHeaderSize = 36;
    static constexpr int kIvOffset = 8;
    static constexpr int kTagOffset = 20;
    static constexpr char kVersion = 2;

    // Encrypts `plaintext` into a whole blob under a fresh random IV, bound to `place` (may be empty). Empty
    // on failure (key not 32 bytes, no randomness, cipher failure); `ok` (may be null) is false then and true
    // only on success. An empty plaintext gives a 36-byte blob.
    static QByteArray encrypt_blob(const QByteArray& plaintext, const QByteArray& key,
                                   const QByteArray& place, bool* ok = nullptr);
    static QByteArray encrypt_blob(const QByteArray& plaintext, const QByteArray& key, bool* ok = nullptr) {
        return encrypt_blob(plaintext, key, QByteArray(), ok);
    }

    // Checks the header (length, magic, version, algorithm, in that order) and decrypts with the header and
    // `place` as additional data. Returns the plaintext, or empty with the failure's code in `error` (may be
    // null; set to Ok first): a blob made for another place, or with a changed byte anywhere, is AuthFailed.
    // Never returns partial or unauthenticated plaintext. Pitfall: an empty result with Ok is the legitimate
    // empty plaintext.
    static QByteArray decrypt_blob(const QByteArray& blob, const QByteArray& key, const QByteArray& place,
                                   CryptoError* error = nullptr);
    static QByteArray decrypt_blob(const QByteArray& blob, const QByteArray& key,
                                   CryptoError* error = nullptr) {
        return decrypt_blob(blob, key, QByteArray(), error);
    }

    // Decrypts a version 1 blob (header checked by value, only the ciphertext authenticated). Only for a file
    // that holds the user's own work and must survive the format change; caches refuse version 1. Codes as
    // decrypt_blob; a blob of any other version is UnsupportedVersion.
    static QByteArray decrypt_version1_blob(const QByteArray& blob, const QByteArray& key,
                                            CryptoError* error = nullptr);

    // Bare AES-256-GCM: ciphertext of the same length as the plaintext, the 16-byte tag in `tag`, `aad`
    // authenticated with it (may be empty). `tag` is cleared and `ok` set false first; key must be 32 bytes
    // and IV 12 bytes.
    static QByteArray encrypt_raw(const QByteArray& plaintext, const QByteArray& key, const QByteArray& iv,
                                  QByteArray& tag, bool* ok = nullptr, const QByteArray& aad = {});
    // Bare decryption; size errors give DecryptFailed, a failed tag check (also over `aad`) AuthFailed, both
    // with an empty result.
    static QByteArray decrypt_raw(const QByteArray& ciphertext, const QByteArray& key, const QByteArray& iv,
                                  const QByteArray& tag, CryptoError* error = nullptr,
                                  const QByteArray& aad = {});

    // True for 36 bytes or more with magic, version 2 and algorithm 1; the tag is not checked.
    static bool is_valid_blob(const QByteArray& blob);
    // The IV (12 bytes at 8) and the tag (16 bytes at 20) of a blob that passes is_valid_blob, else empty.
    static QByteArray peek_iv(const QByteArray& blob);
    static QByteArray peek_tag(const QByteArray& blob);

    // n bytes from OpenSSL's generator; empty for n <= 0 (without calling it) or when it fails.
    static QByteArray random_bytes(int n);
    // 32 random bytes, or empty when the generator fails.
    static QByteArray random_key();

    static const char* error_string(CryptoError error);

    // Sets every byte of `buffer` to zero (in a way the optimiser keeps) before the caller drops it.
    static void wipe(QByteArray& buffer);
};

}  // namespace pelmar::core::persistent::crypto
