/*
 * Encrypts data into files and reads it back, binding each blob to the path it is stored under.
 * The write functions share one pattern: check key and path, make the folder, encrypt, fill a
 * temporary file, then rename it over the target, so nothing touches the old file before the new
 * one is complete. They differ in who names the temporary file and in whether the data is flushed
 * to the device first. Reading repeats the same binding through place_of(), so writer and reader
 * must derive the same place from a path. System errors are turned into storage codes from errno,
 * which is cleared before a call and copied before anything is logged.
 */
#include "core/persistent/storage/encrypted_file.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/logging/log_categories.h"
#include "core/persistent/crypto/crypto.h"
#include "core/persistent/storage/doc_cache_paths.h"
#include "core/persistent/storage/private_paths.h"

namespace pelmar::core::persistent::storage {
namespace {

using crypto::Crypto;
using crypto::CryptoError;

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The path is made absolute first, so a bare file name resolves to the current directory instead
// of an empty folder name.
bool ensure_parent_dir(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    if (make_private_folder(dir)) return true;
    qCWarning(lcEF()) << "cannot create parent dir:" << dir;
    return false;
}

// Folds the cipher's success flag into the result: an empty blob means failure, and the callers
// test for just that.
QByteArray encrypt(const QByteArray& plaintext, const QByteArray& key, const QString& path) {
    bool ok = false;
    QByteArray blob = Crypto::encrypt_blob(plaintext, key, EncryptedFile::place_of(path), &ok);
    return ok ? blob : QByteArray();
}

}  // namespace

const QLoggingCategory& lcEF() {
    return persistent_log("storage.file");
}

EncryptedFile::EncryptedFile(const QByteArray& key) : key_(key) {
    if (key_.size() != Crypto::kKeySize)
        qCWarning(lcEF()) << "constructed with wrong-size key:" << key_.size() << "bytes (expected"
                          << Crypto::kKeySize << ")";
}

EncryptedFile::~EncryptedFile() {
    Crypto::wipe(key_);
}

// A key of the wrong size still replaces the old one, so later reads and writes fail instead of
// going on with the previous key.
void EncryptedFile::set_key(const QByteArray& key) {
    if (key.size() != Crypto::kKeySize) qCWarning(lcEF()) << "set_key: wrong size" << key.size();
    Crypto::wipe(key_);
    key_ = key;
}

bool EncryptedFile::is_key_valid() const {
    return key_.size() == Crypto::kKeySize;
}

// The key and path are checked before the folder is made, so a call refused for either leaves no
// new directory behind. `error` is written only on failure; callers start it at Ok and take an
// empty blob as the sign to return it.
QByteArray EncryptedFile::sealed_for(const QString& path, const QByteArray& plaintext, StorageError* error) const {
    if (!is_key_valid()) {
        qCWarning(lcEF()) << "write: invalid key size";
        *error = StorageError::EncryptFailed;
        return {};
    }
    if (path.isEmpty()) {
        qCWarning(lcEF()) << "write: empty path";
        *error = StorageError::IoError;
        return {};
    }
    if (!ensure_parent_dir(path)) {
        *error = StorageError::IoError;
        return {};
    }
    const QByteArray blob = encrypt(plaintext, key_, path);
    if (blob.isEmpty()) {
        qCWarning(lcEF()) << "write: encryption failed for" << path;
        *error = StorageError::EncryptFailed;
    }
    return blob;
}

StorageError EncryptedFile::write(const QString& path, const QByteArray& plaintext) {
    StorageError error = StorageError::Ok;
    const QByteArray blob = sealed_for(path, plaintext, &error);
    if (blob.isEmpty()) return error;
    QSaveFile file(path);
    errno = 0;
    // Unbuffered, so a failing write reports its own errno here instead of surfacing later at commit.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int err = errno;
        qCWarning(lcEF()) << "write: cannot open" << path << "errno =" << err << std::strerror(err);
        return storage_error_from_errno(err, StorageError::IoError);
    }
    // The temporary file would otherwise take the old file's mode, or the default one for a new file.
    if (!file.setPermissions(kOwnerOnly)) {
        qCWarning(lcEF()) << "write: cannot make" << path << "private";
        // Drops the temporary file, so the target keeps its old content. The mode is set before
        // the first byte is written, so the blob never lies in a file with wider permissions.
        file.cancelWriting();
        return StorageError::PermissionDenied;
    }
    // A short write need not set errno. Clearing it keeps an older call's value from being
    // reported as this one's cause; with 0 the fallback code applies.
    errno = 0;
    const qint64 written = file.write(blob);
    if (written != blob.size()) {
        const int err = errno;
        qCWarning(lcEF()) << "write: short write on" << path << "wrote" << written << "of" << blob.size()
                          << "errno =" << err;
        file.cancelWriting();
        return storage_error_from_errno(err, StorageError::IoError);
    }
    errno = 0;
    // The rename happens here, and until it succeeds a reader still finds the previous file under
    // `path`.
    if (!file.commit()) {
        const int err = errno;
        qCWarning(lcEF()) << "write: commit failed on" << path << "errno =" << err;
        return storage_error_from_errno(err, StorageError::IoError);
    }
    return StorageError::Ok;
}

StorageError EncryptedFile::write_unsynced(const QString& path, const QByteArray& plaintext) {
    StorageError error = StorageError::Ok;
    const QByteArray blob = sealed_for(path, plaintext, &error);
    if (blob.isEmpty()) return error;
    // A fresh name beside the file, made 0600 by QTemporaryFile; removed again unless the rename succeeds.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    errno = 0;
    if (!temp.open()) {
        const int err = errno;
        qCWarning(lcEF()) << "write: cannot open a temporary beside" << path << "errno =" << err;
        return storage_error_from_errno(err, StorageError::IoError);
    }
    errno = 0;
    // This file is buffered, so write() can accept all bytes before they reach the system. The
    // flush brings out a full disk here, before the rename could put a truncated file in place.
    if (temp.write(blob) != blob.size() || !temp.flush()) {
        const int err = errno;
        qCWarning(lcEF()) << "write: short write beside" << path << "errno =" << err;
        return storage_error_from_errno(err, StorageError::IoError);
    }
    temp.close();
    errno = 0;
    // The system call is used because QFile::rename() refuses to overwrite an existing file, and
    // replacing one is the normal case here.
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        const int err = errno;
        qCWarning(lcEF()) << "write: cannot rename into" << path << "errno =" << err;
        return storage_error_from_errno(err, StorageError::IoError);
    }
    // The temporary name no longer exists after the rename. With auto-removal left on, the
    // destructor would still try to delete that name, which another writer could have taken by
    // then.
    temp.setAutoRemove(false);
    return StorageError::Ok;
}

QByteArray EncryptedFile::read(const QString& path, StorageError* error) const {
    StorageError local = StorageError::Ok;
    // Binds to the caller's variable or to a local one, so the code below can set a result without
    // testing for null each time.
    StorageError& code = error ? *error : local;
    code = StorageError::Ok;
    // Checked before the file is looked up, so a bad key gives DecryptFailed even where no file
    // exists.
    if (!is_key_valid()) {
        qCWarning(lcEF()) << "read: invalid key size";
        code = StorageError::DecryptFailed;
        return {};
    }
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        code = StorageError::NotFound;
        return {};
    }
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        const int err = errno;
        qCWarning(lcEF()) << "read: cannot open" << path << "errno =" << err;
        code = storage_error_from_errno(err, StorageError::ReadFailed);
        return {};
    }
    const QByteArray blob = file.readAll();
    file.close();
    if (blob.isEmpty()) {
        qCWarning(lcEF()) << "read: empty file" << path;
        code = StorageError::ReadFailed;
        return {};
    }
    // The header is tested apart from decryption so that the two failures get different codes;
    // read_accepting_version1() relies on ReadFailed here to know that an older format is worth
    // trying.
    if (!Crypto::is_valid_blob(blob)) {
        qCWarning(lcEF()) << "read: invalid blob header" << path;
        code = StorageError::ReadFailed;
        return {};
    }
    CryptoError crypto_error = CryptoError::Ok;
    // The place is computed from the path being read, not taken from the file, so a blob written
    // for page_00001 fails when it is found under page_00002.
    QByteArray plaintext = Crypto::decrypt_blob(blob, key_, place_of(path), &crypto_error);
    if (crypto_error != CryptoError::Ok) {
        qCWarning(lcEF()) << "read: decrypt failed on" << path << "errno =" << static_cast<int>(crypto_error)
                          << Crypto::error_string(crypto_error);
        code = StorageError::DecryptFailed;
        return {};
    }
    return plaintext;
}

QByteArray EncryptedFile::read_accepting_version1(const QString& path, StorageError* error) const {
    StorageError code = StorageError::Ok;
    QByteArray plaintext = read(path, &code);
    // DecryptFailed does not lead here: a current blob with a wrong key or place stays refused.
    // ReadFailed also covers an empty or unopenable file; the second attempt then fails as well
    // and the first code stands.
    if (code == StorageError::ReadFailed && is_key_valid()) {
        const QByteArray blob = read_raw(path);
        CryptoError crypto_error = CryptoError::Ok;
        plaintext = Crypto::decrypt_version1_blob(blob, key_, &crypto_error);
        if (crypto_error == CryptoError::Ok) {
            qCInfo(lcEF()) << "read a first-version blob" << path << "; the next write upgrades it";
            code = StorageError::Ok;
        }
    }
    if (error) *error = code;
    return plaintext;
}

// The caller chooses the temporary name, and whatever that file held is truncated. Both paths must
// be on one file system, since rename(2) cannot cross between two.
StorageError EncryptedFile::write_with_temp(const QString& path, const QString& temp_path,
                                            const QByteArray& plaintext) {
    if (!is_key_valid()) return StorageError::EncryptFailed;
    if (path.isEmpty() || temp_path.isEmpty() || !ensure_parent_dir(path) || !ensure_parent_dir(temp_path))
        return StorageError::IoError;
    // Encrypted for `path`, not `temp_path`: the file is read under its final name, and a blob
    // bound to the temporary one would fail there.
    const QByteArray blob = encrypt(plaintext, key_, path);
    if (blob.isEmpty()) return StorageError::EncryptFailed;
    QFile temp(temp_path);
    errno = 0;
    // Unbuffered, so the bytes have already left Qt when fsync() runs; data still in a Qt buffer
    // would not be covered by it.
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        const int err = errno;
        qCWarning(lcEF()) << "write_with_temp: cannot open temp" << temp_path;
        return storage_error_from_errno(err, StorageError::IoError);
    }
    if (!temp.setPermissions(kOwnerOnly)) {
        temp.close();
        QFile::remove(temp_path);
        return StorageError::PermissionDenied;
    }
    errno = 0;
    if (temp.write(blob) != blob.size()) {
        const int err = errno;
        temp.close();
        QFile::remove(temp_path);
        return storage_error_from_errno(err, StorageError::IoError);
    }
    ::fsync(temp.handle());
    temp.close();
    // rename(2) replaces the target in one step; deleting the target first would lose it whenever the rename
    // then failed (another file system, a full directory).
    if (::rename(QFile::encodeName(temp_path).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp_path);
        return StorageError::IoError;
    }
    return StorageError::Ok;
}

// Being relative to the data folder, the place survives a move of that whole folder. cleanPath()
// works on the text alone and does not resolve symbolic links, so one file reached through two
// different paths has two places.
QByteArray EncryptedFile::place_of(const QString& path) {
    if (path.isEmpty()) return {};
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString base = QDir::cleanPath(DocCachePaths::base_root());
    // The added slash keeps a sibling out: with base "/data/app", "/data/app2/x" does not match
    // and keeps its absolute path, while "/data/app/text/x" becomes "text/x".
    if (!base.isEmpty() && file.startsWith(base + QLatin1Char('/')))
        return file.mid(base.size() + 1).toUtf8();
    return file.toUtf8();
}

bool EncryptedFile::exists(const QString& path) {
    return !path.isEmpty() && QFileInfo::exists(path);
}

// A file that is already absent counts as removed, so false means that one exists and could not be
// deleted.
bool EncryptedFile::remove(const QString& path) {
    if (!exists(path)) return true;
    return QFile::remove(path);
}

// Gives -1 for an empty path, a missing file or a folder, which keeps these apart from an empty
// file's 0. The size is that of the encrypted blob, not of the plaintext.
qint64 EncryptedFile::file_size(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() ? info.size() : -1;
}

// Returns the stored bytes still encrypted. An empty result does not tell a missing or unreadable
// file from an empty one.
QByteArray EncryptedFile::read_raw(const QString& path) {
    if (path.isEmpty()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

}  // namespace pelmar::core::persistent::storage
