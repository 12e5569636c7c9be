// SPDX-License-Identifier: MIT
// A regular file opened for reading. The storage kit's readers (the resource block of an
// executable, for BAppFileInfo and BResources) read it through its descriptor.
#pragma once

#include "StorageDefs.h"
#include "SupportDefs.h"

class BFile {
public:
    // See SetTo().
    BFile(const char* path, uint32 openMode);
    ~BFile();

    BFile(const BFile&) = delete;
    BFile& operator=(const BFile&) = delete;

    // Opens `path` for reading; `openMode` must be B_READ_ONLY. Directories are refused
    // with B_IS_A_DIRECTORY, anything else that is no regular file (a pipe, a device) with
    // B_BAD_TYPE; opening never waits. Closes whatever was open before.
    status_t SetTo(const char* path, uint32 openMode);
    // Closes the file.
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // The descriptor of the open file (-1 when closed), for the storage kit's own readers.
    int _FileDescriptor() const { return fFd; }

private:
    int fFd;
    status_t fStatus;
};
