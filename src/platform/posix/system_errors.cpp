/*
 * Two switches turn an errno into an error code, each with a default, so even 0 gives an error:
 * call them only after a failure.
 */
#include "platform/posix/system_errors.h"

#include <cerrno>

#include "platform/services/error_code.h"

namespace pyx {

int16_t FileErrorCode(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return error::kFileNotFound;
    case ENOSPC:
    case EDQUOT: return error::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS: return error::kPermissionDenied;
    case EMFILE:
    case ENFILE: return error::kTooManyFiles;
    // Some part of the path is not a folder, so the path is at fault.
    case ENOTDIR: return error::kPathNotFound;
    case EISDIR:
    case ELOOP:
    case ETXTBSY: return error::kPathFileAccessError;
    case ENAMETOOLONG: return error::kBadFileName;
    case ENOMEM: return error::kOutOfMemory;
    case EIO:
    default: return error::kDeviceIoError;
  }
}

int16_t ProgramErrorCode(int errnoValue) {
  switch (errnoValue) {
    case ENOENT: return error::kFileNotFound;
    case EMFILE:
    case ENFILE: return error::kTooManyFiles;
    case ENOMEM: return error::kOutOfMemory;
    // EACCES ends here, whereas FileErrorCode makes it kPermissionDenied.
    default: return error::kPathFileAccessError;
  }
}

}  // namespace pyx
