/*
 * Seals byte arrays with AES-256-GCM into self-describing blobs and opens them again. A blob is
 * the magic, version, algorithm, two zero bytes, the IV, the tag and then the ciphertext.
 * encrypt_blob draws an IV, builds the header and lets encrypt_raw do the cipher work;
 * decrypt_blob checks the header, cuts the parts out and hands them to decrypt_raw. Both sides
 * bind the header and the caller's place to the tag as additional data, so the same place must be
 * given to open a blob. Failures return an empty array and report through the ok flag or the error
 * code.
 */
#include "core/persistent/crypto/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "support/logging/log_categories.h"

namespace pelmar::core::persistent::crypto {
namespace {

// Four characters with no terminating zero, so each use has to pass the length.
constexpr char kMagic[4] = {'P', 'L', 'M', 'R'};
constexpr char kVersion = Crypto::kVersion;
constexpr char kAlgorithm = 1;

// What the tag covers besides the ciphertext: the header up to the tag, then the place.
QByteArray additional_data(const QByteArray& header, const QByteArray& place) {
    // encrypt_blob passes a header that still lacks its tag and decrypt_blob passes the whole
    // blob; cutting at the tag offset gives both the same bytes. The header part has a fixed
    // length, so the place can follow without a separator.
    return header.left(Crypto::kTagOffset) + place;
}

// The header checks in their order (length, magic, version, algorithm); Ok when all hold.
CryptoError header_error(const QByteArray& blob, char version) {
    // The length test comes first because the byte reads below need a complete header.
    if (blob.size() < Crypto::kHeaderSize) return CryptoError::HeaderTooShort;
    if (!blob.startsWith(QByteArray::fromRawData(kMagic, 4))) return CryptoError::BadMagic;
    if (blob.at(4) != version) return CryptoError::UnsupportedVersion;
    if (blob.at(5) != kAlgorithm) return CryptoError::UnknownAlgorithm;
    return CryptoError::Ok;
}

// Feeds the additional data into a cipher context whose key and IV are loaded; false when OpenSSL refuses.
template <typename Update>
bool feed_aad(EVP_CIPHER_CTX* ctx, const QByteArray& aad, Update update) {
    if (aad.isEmpty()) return true;
    int len = 0;
    // A null output pointer tells OpenSSL that the input is additional data, to be authenticated
    // but not encrypted. The encrypt and decrypt update functions share this signature, so one
    // helper serves both.
    return update(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                  static_cast<int>(aad.size())) == 1;
}

void log_openssl_error(const char* label) {
    // Takes the oldest entry off this thread's OpenSSL error queue; later entries stay queued.
    const unsigned long code = ERR_get_error();
    if (code != 0) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        qCWarning(lcCrypto()) << label << "— OpenSSL:" << text;
    } else {
        qCWarning(lcCrypto()) << label << "— no OpenSSL error info";
    }
}

// Frees the context, and the key material loaded in it, on every early return of the raw
// functions.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// data() detaches a shared array, so writing through this pointer leaves other copies untouched.
// The const overload below does not detach.
unsigned char* bytes(QByteArray& a) {
    return reinterpret_cast<unsigned char*>(a.data());
}
const unsigned char* bytes(const QByteArray& a) {
    return reinterpret_cast<const unsigned char*>(a.constData());
}

// Every blob buffer is at most a cache file; OpenSSL's update takes an int length.
int block_size() {
    // GCM works as a stream mode, for which OpenSSL reports a block size of 1, so output buffers
    // get one spare byte.
    return EVP_CIPHER_get_block_size(EVP_aes_256_gcm());
}

}  // namespace

const QLoggingCategory& lcCrypto() {
    return persistent_log("crypto");
}

void Crypto::wipe(QByteArray& buffer) {
    // OPENSSL_cleanse is not optimised away as a plain memset could be. data() detaches first, so
    // if the array is shared only this object's own copy is zeroed. The size does not change.
    if (!buffer.isEmpty()) OPENSSL_cleanse(buffer.data(), static_cast<size_t>(buffer.size()));
}

QByteArray Crypto::encrypt_blob(const QByteArray& plaintext, const QByteArray& key, const QByteArray& place,
                                bool* ok) {
    // Set to false up front so that each early return reports failure; only the end of the
    // function sets it to true.
    if (ok) *ok = false;
    if (key.size() != kKeySize) {
        qCWarning(lcCrypto()) << "encrypt_blob: bad key size";
        return {};
    }
    // Each blob needs a fresh IV: using one twice with the same key breaks both the secrecy and
    // the authentication of GCM.
    QByteArray iv = random_bytes(kIvSize);
    if (iv.size() != kIvSize) {
        qCWarning(lcCrypto()) << "encrypt_blob: RNG failed";
        return {};
    }
    QByteArray blob;
    blob.reserve(kHeaderSize + plaintext.size());
    blob.append(kMagic, 4);
    blob.append(kVersion).append(kAlgorithm).append('\0').append('\0');
    blob.append(iv);
    QByteArray tag;
    bool raw_ok = false;
    // The blob ends right after the IV at this point. The tag cannot be part of the additional
    // data because it exists only once encryption has finished.
    const QByteArray ciphertext = encrypt_raw(plaintext, key, iv, tag, &raw_ok, additional_data(blob, place));
    if (!raw_ok || tag.size() != kTagSize) {
        wipe(iv);
        return {};
    }
    // The tag completes the fixed-size header, and readers take everything after it as ciphertext.
    // GCM adds no padding, so 100 bytes of plaintext make a blob of kHeaderSize + 100 bytes.
    blob.append(tag).append(ciphertext);
    wipe(iv);
    wipe(tag);
    if (ok) *ok = true;
    return blob;
}

QByteArray Crypto::encrypt_raw(const QByteArray& plaintext, const QByteArray& key, const QByteArray& iv,
                               QByteArray& tag, bool* ok, const QByteArray& aad) {
    tag.clear();
    // Empty plaintext encrypts successfully to an empty array, so callers must look at ok and not
    // at the returned size.
    if (ok) *ok = false;
    // OpenSSL gets bare pointers for key and IV and reads the cipher's fixed lengths from them, so
    // a short array would be read past its end.
    if (key.size() != kKeySize) {
        qCWarning(lcCrypto()) << "encrypt_raw: bad key size" << key.size() << "expected" << kKeySize;
        return {};
    }
    if (iv.size() != kIvSize) {
        qCWarning(lcCrypto()) << "encrypt_raw: bad IV size" << iv.size() << "expected" << kIvSize;
        return {};
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        qCWarning(lcCrypto()) << "encrypt_raw: EVP_CIPHER_CTX_new failed";
        return {};
    }
    // Initialisation takes two calls: this one selects the cipher, and a later one loads key and
    // IV. The IV length has to be set between them, before the IV is read.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) {
        log_openssl_error("EVP_EncryptInit_ex (init)");
        return {};
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1) {
        log_openssl_error("EVP_CIPHER_CTX_ctrl (IVLEN)");
        return {};
    }
    if (EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1) {
        log_openssl_error("EVP_EncryptInit_ex (key/iv)");
        return {};
    }
    // Additional data must go in before the first byte of plaintext.
    if (!feed_aad(ctx.get(), aad, EVP_EncryptUpdate)) {
        log_openssl_error("EVP_EncryptUpdate (aad)");
        return {};
    }
    QByteArray out(plaintext.size() + block_size(), Qt::Uninitialized);
    int len = 0;
    if (EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(plaintext),
                          static_cast<int>(plaintext.size())) != 1) {
        log_openssl_error("EVP_EncryptUpdate");
        return {};
    }
    int final_len = 0;
    // For GCM this writes no further bytes but completes the tag, which can be fetched only
    // afterwards.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + len, &final_len) != 1) {
        log_openssl_error("EVP_EncryptFinal_ex");
        return {};
    }
    out.resize(len + final_len);
    // The tag needs its full size before the call, because OpenSSL writes straight into the
    // buffer.
    tag.resize(kTagSize);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, bytes(tag)) != 1) {
        log_openssl_error("EVP_CIPHER_CTX_ctrl (GET_TAG)");
        tag.clear();
        return {};
    }
    if (ok) *ok = true;
    return out;
}

QByteArray Crypto::decrypt_blob(const QByteArray& blob, const QByteArray& key, const QByteArray& place,
                                CryptoError* error) {
    // Stays Ok on success. A blob of empty plaintext also decrypts to an empty array, so this code
    // is what tells success from failure.
    if (error) *error = CryptoError::Ok;
    auto fail = [error](CryptoError code) {
        if (error) *error = code;
        return QByteArray();
    };
    if (const CryptoError header = header_error(blob, kVersion); header != CryptoError::Ok)
        return fail(header);
    // The additional data is rebuilt from the blob itself and the caller's place. A changed header
    // byte before the tag, or a blob presented under another place, therefore ends in AuthFailed.
    return decrypt_raw(blob.mid(kHeaderSize), key, blob.mid(kIvOffset, kIvSize),
                       blob.mid(kTagOffset, kTagSize), error, additional_data(blob, place));
}

QByteArray Crypto::decrypt_version1_blob(const QByteArray& blob, const QByteArray& key, CryptoError* error) {
    if (error) *error = CryptoError::Ok;
    auto fail = [error](CryptoError code) {
        if (error) *error = code;
        return QByteArray();
    };
    // Uses the same offsets as the current format but takes no place, so success says nothing
    // about where the blob was meant to be stored.
    if (const CryptoError header = header_error(blob, 1); header != CryptoError::Ok) return fail(header);
    return decrypt_raw(blob.mid(kHeaderSize), key, blob.mid(kIvOffset, kIvSize),
                       blob.mid(kTagOffset, kTagSize), error);
}

QByteArray Crypto::decrypt_raw(const QByteArray& ciphertext, const QByteArray& key, const QByteArray& iv,
                               const QByteArray& tag, CryptoError* error, const QByteArray& aad) {
    if (error) *error = CryptoError::Ok;
    auto fail = [error](CryptoError code) {
        if (error) *error = code;
        return QByteArray();
    };
    // Wrong sizes are reported as DecryptFailed; AuthFailed is kept for a tag that does not match.
    if (key.size() != kKeySize) {
        qCWarning(lcCrypto()) << "decrypt_raw: bad key size";
        return fail(CryptoError::DecryptFailed);
    }
    if (iv.size() != kIvSize) {
        qCWarning(lcCrypto()) << "decrypt_raw: bad IV size";
        return fail(CryptoError::DecryptFailed);
    }
    if (tag.size() != kTagSize) {
        qCWarning(lcCrypto()) << "decrypt_raw: bad tag size";
        return fail(CryptoError::DecryptFailed);
    }
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return fail(CryptoError::DecryptFailed);
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1) {
        log_openssl_error("EVP_DecryptInit_ex (init)");
        return fail(CryptoError::DecryptFailed);
    }
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvSize, nullptr) != 1) {
        log_openssl_error("EVP_CIPHER_CTX_ctrl (IVLEN)");
        return fail(CryptoError::DecryptFailed);
    }
    if (EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(iv)) != 1) {
        log_openssl_error("EVP_DecryptInit_ex (key/iv)");
        return fail(CryptoError::DecryptFailed);
    }
    if (!feed_aad(ctx.get(), aad, EVP_DecryptUpdate)) {
        log_openssl_error("EVP_DecryptUpdate (aad)");
        return fail(CryptoError::DecryptFailed);
    }
    // What is written here is unverified plaintext until the final call accepts the tag, so each
    // later failure wipes it before returning.
    QByteArray out(ciphertext.size() + block_size(), Qt::Uninitialized);
    int len = 0;
    if (EVP_DecryptUpdate(ctx.get(), bytes(out), &len, bytes(ciphertext),
                          static_cast<int>(ciphertext.size())) != 1) {
        log_openssl_error("EVP_DecryptUpdate");
        wipe(out);
        return fail(CryptoError::DecryptFailed);
    }
    QByteArray expected_tag = tag;  // OpenSSL's ctrl takes a non-const pointer
    // The expected tag may be set after the ciphertext was fed in, but must be there before the
    // final call, which compares it.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(expected_tag)) != 1) {
        log_openssl_error("EVP_CIPHER_CTX_ctrl (SET_TAG)");
        wipe(out);
        return fail(CryptoError::DecryptFailed);
    }
    int final_len = 0;
    // Fails if the key, IV, ciphertext, tag or additional data differs from what was used for
    // encryption; the cipher cannot tell which one.
    if (EVP_DecryptFinal_ex(ctx.get(), bytes(out) + len, &final_len) != 1) {
        qCWarning(lcCrypto()) << "decrypt_raw: GCM auth failed (wrong key or tampered)";
        wipe(out);
        return fail(CryptoError::AuthFailed);
    }
    out.resize(len + final_len);
    return out;
}

bool Crypto::is_valid_blob(const QByteArray& blob) {
    // Looks at the header only and needs no key, so a true result does not mean the blob will
    // decrypt.
    return header_error(blob, kVersion) == CryptoError::Ok;
}

QByteArray Crypto::peek_iv(const QByteArray& blob) {
    // A blob of another version fails the check and gives an empty array, as does one that is too
    // short.
    return is_valid_blob(blob) ? blob.mid(kIvOffset, kIvSize) : QByteArray();
}

QByteArray Crypto::peek_tag(const QByteArray& blob) {
    return is_valid_blob(blob) ? blob.mid(kTagOffset, kTagSize) : QByteArray();
}

QByteArray Crypto::random_bytes(int n) {
    if (n <= 0) return {};
    QByteArray out(n, Qt::Uninitialized);
    // Only 1 means success. On failure the result is empty, so callers detect it by size, as
    // encrypt_blob does with its IV.
    if (RAND_bytes(bytes(out), n) != 1) {
        log_openssl_error("RAND_bytes");
        wipe(out);
        return {};
    }
    return out;
}

QByteArray Crypto::random_key() {
    // Empty when the generator fails; both raw functions then refuse it for its size.
    return random_bytes(kKeySize);
}

const char* Crypto::error_string(CryptoError error) {
    // With no default case, compilers can warn when a new enumerator lacks a text.
    switch (error) {
        case CryptoError::Ok:
            return "OK";
        case CryptoError::BadMagic:
            return "Bad magic bytes";
        case CryptoError::UnsupportedVersion:
            return "Unsupported version";
        case CryptoError::UnknownAlgorithm:
            return "Unknown algorithm";
        case CryptoError::HeaderTooShort:
            return "Header too short";
        case CryptoError::AuthFailed:
            return "Authentication failed (wrong key or tampered)";
        case CryptoError::EncryptFailed:
            return "Encryption failed";
        case CryptoError::DecryptFailed:
            return "Decryption failed";
        case CryptoError::OutOfMemory:
            return "Out of memory";
    }
    return "Unknown error";
}

}  // namespace pelmar::core::persistent::crypto
