// SPDX-License-Identifier: MIT
#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "BootVolume.h"
#include "ErrnoStatus.h"

using BPrivate::StatusForErrno;

BFile::BFile(const char* path, uint32 openMode)
    : fFd(-1)
    , fStatus(B_NO_INIT)
{
    SetTo(path, openMode);
}

BFile::~BFile()
{
    Unset();
}

status_t BFile::SetTo(const char* path, uint32 openMode)
{
    Unset();
    if (!path || !path[0] || openMode != B_READ_ONLY) {
        fStatus = B_BAD_VALUE;
        return fStatus;
    }
    // A file under /boot is the one in the old platform's boot volume (BootVolume.h).
    const std::string mapped = BPrivate::map_boot_path(path);
    // Never waiting in open: a pipe in a file's place would otherwise hold the caller
    // until someone writes to it. What is no regular file is refused below.
    int fd;
    do {
        fd = open(mapped.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        fStatus = StatusForErrno(errno);
        return fStatus;
    }
    struct stat info;
    status_t status = B_OK;
    if (fstat(fd, &info) != 0)
        status = StatusForErrno(errno);
    else if (S_ISDIR(info.st_mode))
        status = B_IS_A_DIRECTORY;
    else if (!S_ISREG(info.st_mode))
        status = B_BAD_TYPE;
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        status = StatusForErrno(errno);
    if (status != B_OK) {
        close(fd);
        fStatus = status;
        return status;
    }
    fFd = fd;
    fStatus = B_OK;
    return B_OK;
}

void BFile::Unset()
{
    if (fFd >= 0)
        close(fFd);
    fFd = -1;
    fStatus = B_NO_INIT;
}
