#pragma once

#include <cstdint>

// The result code shared by the cache's storage classes (encrypted files and the per-document stores). No
// text is attached; callers log the number.
namespace pelmar::core::persistent::storage {

enum class StorageError : std::uint8_t {
    Ok = 0,
    NotFound = 1,
    InvalidHash = 2,
    InvalidPage = 3,
    InvalidZoom = 4,
    IoError = 5,
    ReadFailed = 6,
    DecryptFailed = 7,
    EncryptFailed = 8,
    EncodeFailed = 9,
    DecodeFailed = 10,
    NotReady = 11,
    DiskFull = 12,
    PermissionDenied = 13,
};

// The code for a failed file operation's errno: EPERM, EACCES and EROFS give PermissionDenied, ENOSPC gives
// DiskFull, any other non-zero value IoError, and 0 (nothing recorded) gives `when_zero` (ReadFailed on read
// paths, IoError on write paths). Never Ok.
StorageError storage_error_from_errno(int error_number, StorageError when_zero);

}  // namespace pelmar::core::persistent::storage
