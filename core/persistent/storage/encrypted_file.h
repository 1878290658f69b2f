#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>

#include "core/persistent/storage/storage_error.h"

// Reads and writes files that each hold one encrypted blob under one 32-byte key. Every store of the cache,
// the structure store's cache file and the inspector cache go through it; none of them touches the cipher.
// Each blob is bound to its place (place_of): the file's path below the application data folder, which names
// the document (its hash), the store (its folder) and the page or name (the file name). A file copied or
// moved to another place, even within one document's folder, fails authentication like a damaged one, so a
// store never serves one page's data for another. Files are written 0600 in 0700 folders.
//
// Threads and ownership: an object holds only its copy of the key and is cheap; make one per call. Any
// thread. Two concurrent writes to one path each commit their own atomic save (the later wins); a concurrent
// reader sees the old or the new complete file, never a mixture.
namespace pelmar::core::persistent::storage {

// "pelmar.persistent.storage.file".
const QLoggingCategory& lcEF();

class EncryptedFile {
public:
    // A key that is not 32 bytes is kept (with a warning) and makes every later write and read fail.
    explicit EncryptedFile(const QByteArray& key);
    ~EncryptedFile();
    EncryptedFile(const EncryptedFile&) = delete;
    EncryptedFile& operator=(const EncryptedFile&) = delete;

    void set_key(const QByteArray& key);
    bool is_key_valid() const;

    // Encrypts for the file's place and replaces the file atomically (temporary file beside it, mode 0600,
    // renamed on commit); creates the parent folder (private) when missing. On any failure the previous file
    // is left exactly as it was. Codes: EncryptFailed (bad key or cipher), IoError (empty path, folder, or
    // errno without a specific meaning), PermissionDenied, DiskFull.
    StorageError write(const QString& path, const QByteArray& plaintext);
    // write() for data that can always be made again (a cache page): the same atomic replacement, without
    // waiting for the disk. After a crash the file may be old, empty or cut short; any of these fails to
    // decrypt and is read as a miss, never as wrong data.
    StorageError write_unsynced(const QString& path, const QByteArray& plaintext);

    // Loads and decrypts. Empty with a non-Ok code on failure: NotFound (empty path or no file, no message),
    // PermissionDenied / IoError / ReadFailed (open), ReadFailed (empty file or bad header), DecryptFailed
    // (wrong key, altered file, a file made for another place, or a key that is not 32 bytes); a file of an
    // older blob version is ReadFailed. Pitfall: an empty result with Ok is a file
    // that holds an empty plaintext. Never changes the file.
    QByteArray read(const QString& path, StorageError* error = nullptr) const;

    // read(), but a file of the first blob version (written before blobs were bound to their place) is read
    // too. Only for a file of the user's own work, one per document, that a later write turns into the
    // current version; never for a cache.
    QByteArray read_accepting_version1(const QString& path, StorageError* error = nullptr) const;

    // Encrypts into `temp_path`, flushes it to the device and renames it over `path` in one step, so a
    // failure (a temporary file on another file system, for one) leaves the old target intact. The temporary
    // file is removed on failure.
    StorageError write_with_temp(const QString& path, const QString& temp_path, const QByteArray& plaintext);

    // What a blob at `path` is bound to: the cleaned path relative to the application data folder
    // ("cache/annotations/HASH/page_00001.json.enc"), or the absolute cleaned path for a file outside it.
    static QByteArray place_of(const QString& path);

    static bool exists(const QString& path);
    static bool remove(const QString& path);
    static qint64 file_size(const QString& path);
    static QByteArray read_raw(const QString& path);

private:
    // The blob to write at `path`, its folder made; empty with `error` set when there is none.
    QByteArray sealed_for(const QString& path, const QByteArray& plaintext, StorageError* error) const;

    QByteArray key_;
};

}  // namespace pelmar::core::persistent::storage
