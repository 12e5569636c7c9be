// SPDX-License-Identifier: MIT
// Reads a file's resource block: the one appended after its content or, where there is
// none, the one in its ELF section (see ResourceFormat.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ResourceFormat.h"
#include "SupportDefs.h"

namespace BPrivate {

class ResourceFile {
public:
    ResourceFile();

    // Reads the block of the file at `path`, or of the open file `fd`, from the disk: only
    // the trailer, the ELF headers where the file has no trailer, and the block are read,
    // never the rest of the file. Returns B_OK, or
    // B_ENTRY_NOT_FOUND for a file without a block, B_BAD_DATA for a damaged block, or the
    // error of reading the file; ErrorText() then says what is wrong.
    status_t Load(const char* path);
    status_t Load(int fd);
    // The same for a whole file image in memory.
    status_t Parse(const void* image, size_t size);
    void Unset();

    status_t InitCheck() const { return fStatus; }
    // Why the last Load or Parse failed, or "" after a success.
    const std::string& ErrorText() const { return fError; }

    // The resources in the order of the block; empty unless InitCheck() is B_OK.
    const std::vector<ResourceEntry>& Entries() const { return fEntries; }
    const ResourceEntry* Find(uint32 type, int32 id) const;
    const ResourceEntry* Find(uint32 type, const char* name) const;

    // Where the file's own content ends: the start of its resource block, or its size
    // when it has none. A trailer that is there but does not describe a block inside the
    // file gives B_BAD_DATA, so that a writer never guesses where the content ends.
    static status_t FindContentEnd(int fd, uint64* end, std::string* error);

private:
    struct Trailer {
        uint32 checksum = 0;
        uint64 blockOffset = 0;
        uint64 blockLength = 0;
    };

    // Reads the block of an image of `fileSize` bytes that `read` reads from.
    status_t LoadImage(
        const std::function<status_t(uint64, uint8*, size_t)>& read, uint64 fileSize);
    // `tail` holds the last `tailLength` bytes of a file of `fileSize` bytes.
    static status_t ParseTrailer(const uint8* tail, size_t tailLength, uint64 fileSize,
        Trailer* trailer, std::string* error);
    status_t ParseBlock(const uint8* block, size_t length, const Trailer& trailer);
    status_t Fail(status_t status, std::string error);

    std::vector<ResourceEntry> fEntries;
    std::string fError;
    status_t fStatus;
};

} // namespace BPrivate
