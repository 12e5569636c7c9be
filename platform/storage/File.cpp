#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    int fd;
    do {
        fd = open(path, O_RDONLY | O_CLOEXEC);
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
