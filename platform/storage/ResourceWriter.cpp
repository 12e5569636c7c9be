// SPDX-License-Identifier: MIT
#include "ResourceWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ErrnoStatus.h"
#include "ResourceFile.h"

using namespace BPrivate::ResourceFormat;
using BPrivate::ResourceEntry;
using BPrivate::ResourceFile;
using BPrivate::StatusForErrno;

namespace {

// The trailer is not counted, since neither the stored block length nor kMaxBlockLength includes
// it.
uint64 EncodedLength(const std::vector<ResourceEntry>& entries)
{
    uint64 length = kBlockHeaderSize + uint64(entries.size()) * kEntrySize;
    for (const ResourceEntry& entry : entries)
        length += entry.name.size() + entry.data.size();
    return length;
}

std::string ErrnoText(const char* what, int error)
{
    return std::string(what) + ": " + strerror(error);
}

// Opens the file for writing and finds where its own content ends.
status_t OpenForUpdate(const char* path, int* fd, uint64* contentEnd, std::string* error)
{
    if (!path) {
        *error = "no file given";
        return B_BAD_VALUE;
    }
    *fd = open(path, O_RDWR | O_CLOEXEC);
    if (*fd < 0) {
        *error = ErrnoText("cannot open the file for writing", errno);
        return StatusForErrno(errno);
    }
    // On success the open descriptor goes to the caller, which has to see that it is closed; on
    // failure it is closed here.
    status_t status = ResourceFile::FindContentEnd(*fd, contentEnd, error);
    if (status != B_OK) {
        if (status == B_BAD_DATA)
            *error += "; the file is left as it is";
        close(*fd);
        *fd = -1;
    }
    return status;
}

// Takes over `fd` and closes it whether or not the earlier steps worked. The first error is the
// one reported, so a failing close does not replace it.
status_t FinishUpdate(int fd, uint64 length, std::string* error)
{
    status_t status = B_OK;
    if (ftruncate(fd, off_t(length)) != 0) {
        *error = ErrnoText("cannot set the file's length", errno);
        status = StatusForErrno(errno);
    } else if (fsync(fd) != 0) {
        *error = ErrnoText("cannot flush the file to disk", errno);
        status = StatusForErrno(errno);
    }
    if (close(fd) != 0 && status == B_OK) {
        *error = ErrnoText("cannot close the file", errno);
        status = StatusForErrno(errno);
    }
    return status;
}

} // namespace

namespace BPrivate {

status_t ResourceWriter::Add(ResourceEntry entry, std::string* error)
{
    if (!IsValidName(entry.name)) {
        *error = "the resource name \"" + entry.name + "\" is longer than "
            + std::to_string(kMaxNameLength) + " bytes or holds control characters";
        return B_BAD_VALUE;
    }
    auto existing = std::find_if(fEntries.begin(), fEntries.end(),
        [&](const ResourceEntry& e) { return e.type == entry.type && e.id == entry.id; });
    // Count and length are worked out as they would be after the change, so that a refused entry
    // leaves the list as it was. Replacing 10 bytes of data by 30 adds 30 and takes away 10, while
    // a new entry also costs 24 bytes of table.
    size_t count = fEntries.size() + (existing == fEntries.end() ? 1 : 0);
    uint64 length = EncodedLength(fEntries) + entry.name.size() + entry.data.size();
    if (existing == fEntries.end())
        length += kEntrySize;
    else
        length -= existing->name.size() + existing->data.size();
    if (count > kMaxEntries) {
        *error = "more than " + std::to_string(kMaxEntries) + " resources";
        return B_BAD_VALUE;
    }
    if (length > kMaxBlockLength) {
        *error = "the resources need more than the block's limit of "
            + std::to_string(kMaxBlockLength) + " bytes";
        return B_BAD_VALUE;
    }
    if (existing == fEntries.end())
        fEntries.push_back(std::move(entry));
    else
        *existing = std::move(entry);
    return B_OK;
}

std::vector<uint8> ResourceWriter::Encode(uint64 blockOffset) const
{
    std::vector<uint8> out;
    uint64 length = EncodedLength(fEntries);
    out.reserve(size_t(length) + kTrailerSize);
    AppendBytes(out, kBlockMagic, sizeof(kBlockMagic));
    AppendUint32(out, uint32(fEntries.size()));
    AppendUint32(out, 0);

    // Each entry's name and data follow one another in the heap, in the entries' order.
    uint32 heap = uint32(kBlockHeaderSize + fEntries.size() * kEntrySize);
    // The table comes before the heap, so offsets are computed ahead of the bytes. Two entries put
    // the heap at 16 + 2 * 24 = 64; a first name of 3 bytes with data of 5 gives the offsets 64
    // and 67, and the next name starts at 72.
    for (const ResourceEntry& entry : fEntries) {
        AppendUint32(out, entry.type);
        AppendUint32(out, uint32(entry.id));
        AppendUint32(out, heap);
        AppendUint32(out, uint32(entry.name.size()));
        heap += uint32(entry.name.size());
        AppendUint32(out, heap);
        AppendUint32(out, uint32(entry.data.size()));
        heap += uint32(entry.data.size());
    }
    // This loop must keep the order of the one above, or the offsets in the table would point at
    // the wrong bytes.
    for (const ResourceEntry& entry : fEntries) {
        AppendBytes(out, entry.name.data(), entry.name.size());
        AppendBytes(out, entry.data.data(), entry.data.size());
    }

    // Taken before the trailer is appended, because it covers the block alone.
    uint32 checksum = Crc32(out.data(), out.size());
    AppendBytes(out, kTrailerMagic, sizeof(kTrailerMagic));
    AppendUint32(out, kFormatVersion);
    AppendUint32(out, checksum);
    AppendUint64(out, blockOffset);
    AppendUint64(out, length);
    return out;
}

status_t ResourceWriter::WriteTo(const char* path, std::string* error) const
{
    int fd;
    uint64 contentEnd;
    status_t status = OpenForUpdate(path, &fd, &contentEnd, error);
    if (status != B_OK)
        return status;

    // The new block starts where an old one did, so it overwrites that one instead of piling up
    // behind it.
    std::vector<uint8> bytes = Encode(contentEnd);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pwrite(fd, bytes.data() + done, bytes.size() - done, off_t(contentEnd + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = ErrnoText("cannot write the resource block", errno);
            status = StatusForErrno(errno);
            close(fd);
            return status;
        }
        done += size_t(n);
    }
    // An old block longer than the new one leaves bytes past the new trailer; cut them off.
    return FinishUpdate(fd, contentEnd + bytes.size(), error);
}

status_t ResourceWriter::RemoveFrom(const char* path, std::string* error)
{
    int fd;
    uint64 contentEnd;
    status_t status = OpenForUpdate(path, &fd, &contentEnd, error);
    if (status != B_OK)
        return status;
    // For a file without a block this is its present length, so nothing is cut off.
    return FinishUpdate(fd, contentEnd, error);
}

} // namespace BPrivate
