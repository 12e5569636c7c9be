// SPDX-License-Identifier: MIT
#include "ErrnoStatus.h"

#include <cerrno>

namespace BPrivate {

// The value comes as an argument so that a caller can convert it before a cleanup call such as
// close() changes errno, as BFile::SetTo does.
status_t StatusForErrno(int error)
{
    switch (error) {
    case 0:
        return B_OK;
    case ENOENT:
        return B_ENTRY_NOT_FOUND;
    case EACCES:
    case EPERM:
        return B_PERMISSION_DENIED;
    case EEXIST:
        return B_FILE_EXISTS;
    case ENOTDIR:
        return B_NOT_A_DIRECTORY;
    case EISDIR:
        return B_IS_A_DIRECTORY;
    case ENOTEMPTY:
        return B_DIRECTORY_NOT_EMPTY;
    case ENAMETOOLONG:
        return B_NAME_TOO_LONG;
    // An exhausted quota counts as a full device.
    case ENOSPC:
    case EDQUOT:
        return B_DEVICE_FULL;
    case EROFS:
        return B_READ_ONLY_DEVICE;
    case EMFILE:
    case ENFILE:
        return B_NO_MORE_FDS;
    case ELOOP:
        return B_LINK_LIMIT;
    case ENOMEM:
        return B_NO_MEMORY;
    case EINVAL:
    case EBADF:
        return B_BAD_VALUE;
    case EBUSY:
    case ETXTBSY:
        return B_BUSY;
    case EIO:
        return B_IO_ERROR;
    // Opening a socket, for example, fails with ENXIO and ends up here.
    default:
        return B_FILE_ERROR;
    }
}

} // namespace BPrivate
