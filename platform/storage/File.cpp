#include "File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ErrnoStatus.h"

using BPrivate::StatusForErrno;

namespace {

constexpr uint32 kAccessMask = 0x0003;

// Repeats one read or write call until `size` bytes have moved, the file ends, or it
// fails: `step(done)` moves what is left after `done` bytes. An error after some bytes
// have moved reports those bytes; an error before any reports its status.
template <typename Step> ssize_t transfer(size_t size, Step step)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? ssize_t(done) : ssize_t(StatusForErrno(errno));
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}

} // namespace

BFile::BFile()
    : fFd(-1)
    , fMode(0)
    , fStatus(B_NO_INIT)
{
}

BFile::BFile(const char* path, uint32 openMode)
    : fFd(-1)
    , fMode(0)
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
    uint32 access = openMode & kAccessMask;
    if (!path || !path[0] || access == kAccessMask) {
        fStatus = B_BAD_VALUE;
        return fStatus;
    }
    int flags = O_CLOEXEC;
    flags |= access == B_WRITE_ONLY ? O_WRONLY : access == B_READ_WRITE ? O_RDWR : O_RDONLY;
    if (openMode & B_CREATE_FILE)
        flags |= O_CREAT;
    if (openMode & B_ERASE_FILE)
        flags |= O_TRUNC;
    // Failing if the file exists only means something when a new file is to be made.
    if (openMode & B_FAIL_IF_EXISTS)
        flags |= O_CREAT | O_EXCL;
    if (openMode & B_OPEN_AT_END)
        flags |= O_APPEND;

    int fd;
    do {
        fd = open(path, flags, 0666);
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
    fMode = openMode;
    fStatus = B_OK;
    return B_OK;
}

void BFile::Unset()
{
    if (fFd >= 0)
        close(fFd);
    fFd = -1;
    fMode = 0;
    fStatus = B_NO_INIT;
}

bool BFile::IsReadable() const
{
    uint32 access = fMode & kAccessMask;
    return fFd >= 0 && (access == B_READ_ONLY || access == B_READ_WRITE);
}

bool BFile::IsWritable() const
{
    uint32 access = fMode & kAccessMask;
    return fFd >= 0 && (access == B_WRITE_ONLY || access == B_READ_WRITE);
}

ssize_t BFile::Read(void* buffer, size_t size)
{
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsReadable())
        return B_NOT_ALLOWED;
    return transfer(size,
        [&](size_t done) { return read(fFd, static_cast<uint8*>(buffer) + done, size - done); });
}

ssize_t BFile::ReadAt(off_t position, void* buffer, size_t size)
{
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsReadable())
        return B_NOT_ALLOWED;
    if (position < 0)
        return B_BAD_VALUE;
    return transfer(size, [&](size_t done) {
        return pread(fFd, static_cast<uint8*>(buffer) + done, size - done, position + off_t(done));
    });
}

ssize_t BFile::Write(const void* buffer, size_t size)
{
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsWritable())
        return B_NOT_ALLOWED;
    return transfer(size, [&](size_t done) {
        return write(fFd, static_cast<const uint8*>(buffer) + done, size - done);
    });
}

ssize_t BFile::WriteAt(off_t position, const void* buffer, size_t size)
{
    if (fFd < 0)
        return B_NO_INIT;
    if (!IsWritable())
        return B_NOT_ALLOWED;
    if (position < 0)
        return B_BAD_VALUE;
    return transfer(size, [&](size_t done) {
        return pwrite(
            fFd, static_cast<const uint8*>(buffer) + done, size - done, position + off_t(done));
    });
}

off_t BFile::Seek(off_t position, uint32 seekMode)
{
    if (fFd < 0)
        return B_NO_INIT;
    if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
        return B_BAD_VALUE;
    off_t result = lseek(fFd, position, int(seekMode));
    return result < 0 ? off_t(StatusForErrno(errno)) : result;
}

off_t BFile::Position() const
{
    if (fFd < 0)
        return B_NO_INIT;
    off_t result = lseek(fFd, 0, SEEK_CUR);
    return result < 0 ? off_t(StatusForErrno(errno)) : result;
}

status_t BFile::GetSize(off_t* size) const
{
    if (!size)
        return B_BAD_VALUE;
    if (fFd < 0)
        return B_NO_INIT;
    struct stat info;
    if (fstat(fFd, &info) != 0)
        return StatusForErrno(errno);
    *size = info.st_size;
    return B_OK;
}

status_t BFile::SetSize(off_t size)
{
    if (fFd < 0)
        return B_NO_INIT;
    if (size < 0)
        return B_BAD_VALUE;
    return ftruncate(fFd, size) == 0 ? B_OK : StatusForErrno(errno);
}
