// A regular file opened for reading, writing or both.
#pragma once

#include "StorageDefs.h"
#include "SupportDefs.h"

class BFile {
public:
    // A closed file: InitCheck() is B_NO_INIT.
    BFile();
    // See SetTo().
    BFile(const char* path, uint32 openMode);
    ~BFile();

    BFile(const BFile&) = delete;
    BFile& operator=(const BFile&) = delete;

    // Opens `path` with `openMode`: one of B_READ_ONLY, B_WRITE_ONLY and B_READ_WRITE,
    // with any of B_CREATE_FILE, B_ERASE_FILE, B_FAIL_IF_EXISTS (create a new file and fail
    // if one is there) and B_OPEN_AT_END (every write goes to the end). A new file gets
    // the permissions 0666 less the umask. Directories are refused with B_IS_A_DIRECTORY.
    // Closes whatever was open before.
    status_t SetTo(const char* path, uint32 openMode);
    // Closes the file.
    void Unset();
    status_t InitCheck() const { return fStatus; }

    bool IsReadable() const;
    bool IsWritable() const;

    // Reads or writes at the current position and moves it on. The result is the number
    // of bytes done (short only at the end of the file) or a negative status; reading a
    // file opened write-only, or writing one opened read-only, gives B_NOT_ALLOWED.
    ssize_t Read(void* buffer, size_t size);
    ssize_t Write(const void* buffer, size_t size);
    // The same at `position`, leaving the current position alone.
    ssize_t ReadAt(off_t position, void* buffer, size_t size);
    ssize_t WriteAt(off_t position, const void* buffer, size_t size);
    // Moves the current position as lseek does (SEEK_SET, SEEK_CUR, SEEK_END); the result
    // is the new position or a negative status.
    off_t Seek(off_t position, uint32 seekMode);
    off_t Position() const;

    status_t GetSize(off_t* size) const;
    status_t SetSize(off_t size);

    // The descriptor of the open file (-1 when closed), for the storage kit's own readers.
    int _FileDescriptor() const { return fFd; }

private:
    int fFd;
    uint32 fMode;
    status_t fStatus;
};
