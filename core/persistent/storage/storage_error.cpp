/*
 * Turns an errno value passed in by the caller into a storage code; the global errno is not read
 * here, so callers must capture it before another call changes it.
 */
#include "core/persistent/storage/storage_error.h"

#include <cerrno>

namespace pelmar::core::persistent::storage {

StorageError storage_error_from_errno(int error_number, StorageError when_zero) {
    switch (error_number) {
        case 0:
            // Passing Ok as the fallback still gives IoError, so a failure cannot turn into
            // success.
            return when_zero == StorageError::Ok ? StorageError::IoError : when_zero;
        case EPERM:
        case EACCES:
        case EROFS:
            return StorageError::PermissionDenied;
        case ENOSPC:
            return StorageError::DiskFull;
        default:
            return StorageError::IoError;
    }
}

}  // namespace pelmar::core::persistent::storage
