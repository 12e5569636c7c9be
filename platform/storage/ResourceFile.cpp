/*
 * Reads the resource block at a file's end and turns it into entries that own copies of their
 * bytes. Load and Parse first hand the last bytes to ParseTrailer, which finds and bounds the
 * block, and then the block to ParseBlock, which checks the checksum, table, ranges and keys
 * before it copies anything. Each run starts with Unset, and failures go through Fail, so entries
 * are there only after a run that succeeded. FindContentEnd stops after the trailer and serves a
 * writer that needs to know where a block belongs.
 */
#include "ResourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "ErrnoStatus.h"

using namespace BPrivate::ResourceFormat;
using BPrivate::StatusForErrno;

namespace {

// How much of the file's end is read to find the trailer. More than the trailer itself,
// so that a trailer cut short or followed by stray bytes can be told from none at all.
constexpr size_t kTailLength = 2 * kTrailerSize;

__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

std::string ErrnoText(const char* what, int error)
{
    return std::string(what) + ": " + strerror(error);
}

// Reads exactly `length` bytes at `position`; a file that ends early gives B_BAD_DATA.
status_t ReadFully(int fd, uint64 position, uint8* buffer, size_t length, std::string* error)
{
    size_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked for, so the loop goes on from `done`. It takes
        // an explicit position and leaves the descriptor's own file offset where it was, which
        // matters when the descriptor belongs to a caller.
        ssize_t n = pread(fd, buffer + done, length - done, off_t(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = ErrnoText("cannot read the file", errno);
            return StatusForErrno(errno);
        }
        if (n == 0) {
            *error = "the file became shorter while it was read";
            return B_BAD_DATA;
        }
        done += size_t(n);
    }
    return B_OK;
}

// A stretch of the block from `start` up to but not including `end`; `entry` and `what` are there
// for error messages. The 64-bit ends hold the sum of two 32-bit fields without wrapping.
struct Range {
    uint64 start;
    uint64 end;
    uint32 entry;
    const char* what;
};

} // namespace

namespace BPrivate {

ResourceFile::ResourceFile()
    : fStatus(B_NO_INIT)
{
}

void ResourceFile::Unset()
{
    fEntries.clear();
    fError.clear();
    fStatus = B_NO_INIT;
}

// Drops the entries and hands back the status, so that a caller can record a failure and return in
// one statement.
status_t ResourceFile::Fail(status_t status, std::string error)
{
    fEntries.clear();
    fError = std::move(error);
    fStatus = status;
    return status;
}

status_t ResourceFile::Load(const char* path)
{
    Unset();
    if (!path)
        return Fail(B_BAD_VALUE, "no file given");
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(StatusForErrno(errno), ErrnoText("cannot open the file", errno));
    // The nested call leaves its status and error text in this object. The descriptor is closed
    // here because Load(int) leaves it open.
    status_t status = Load(fd);
    close(fd);
    return status;
}

status_t ResourceFile::Load(int fd)
{
    Unset();
    struct stat info;
    if (fstat(fd, &info) != 0)
        return Fail(StatusForErrno(errno), ErrnoText("cannot examine the file", errno));
    if (!S_ISREG(info.st_mode))
        return Fail(B_BAD_VALUE, "not a regular file");
    uint64 fileSize = uint64(info.st_size);

    std::string error;
    uint8 tail[kTailLength];
    // A file shorter than the tail is read whole. An empty one gives a length of 0, ReadFully then
    // reads nothing, and ParseTrailer reports that there is no block.
    size_t tailLength = size_t(std::min<uint64>(fileSize, kTailLength));
    status_t status = ReadFully(fd, fileSize - tailLength, tail, tailLength, &error);
    if (status != B_OK)
        return Fail(status, error);

    Trailer trailer;
    status = ParseTrailer(tail, tailLength, fileSize, &trailer, &error);
    if (status != B_OK)
        return Fail(status, error);

    // The trailer has bounded the length, so this allocation is at most kMaxBlockLength.
    std::vector<uint8> block;
    try {
        block.resize(size_t(trailer.blockLength));
    } catch (const std::bad_alloc&) {
        return Fail(B_NO_MEMORY, "not enough memory for the resource block");
    }
    status = ReadFully(fd, trailer.blockOffset, block.data(), block.size(), &error);
    if (status != B_OK)
        return Fail(status, error);
    // `block` goes away when this returns, so ParseBlock has to copy names and data into the
    // entries.
    return ParseBlock(block.data(), block.size(), trailer);
}

status_t ResourceFile::Parse(const void* image, size_t size)
{
    Unset();
    if (!image && size > 0)
        return Fail(B_BAD_VALUE, "no data given");
    const uint8* bytes = static_cast<const uint8*>(image);
    size_t tailLength = std::min(size, kTailLength);
    Trailer trailer;
    std::string error;
    status_t status
        = ParseTrailer(bytes + size - tailLength, tailLength, uint64(size), &trailer, &error);
    if (status != B_OK)
        return Fail(status, error);
    return ParseBlock(bytes + trailer.blockOffset, size_t(trailer.blockLength), trailer);
}

status_t ResourceFile::ParseTrailer(
    const uint8* tail, size_t tailLength, uint64 fileSize, Trailer* trailer, std::string* error)
{
    if (tailLength < kTrailerSize
        || memcmp(tail + tailLength - kTrailerSize, kTrailerMagic, sizeof(kTrailerMagic)) != 0) {
        // No trailer where it belongs. One elsewhere near the end means damage, not absence.
        for (size_t at = 0; at + sizeof(kTrailerMagic) <= tailLength; at++) {
            if (memcmp(tail + at, kTrailerMagic, sizeof(kTrailerMagic)) != 0)
                continue;
            // With a tail of 64 bytes, a magic at 40 leaves 24 of the trailer's 32 bytes, so it
            // was cut short; a magic at 27 leaves room for a full trailer and 64 - 27 - 32 = 5
            // stray bytes.
            if (at + kTrailerSize > tailLength) {
                *error = Format("the resource trailer is cut short: %zu of its %zu bytes are there",
                    tailLength - at, kTrailerSize);
            } else {
                *error = Format("the resource trailer is followed by %zu stray bytes",
                    tailLength - at - kTrailerSize);
            }
            return B_BAD_DATA;
        }
        *error = "the file has no resource block";
        return B_ENTRY_NOT_FOUND;
    }

    const uint8* p = tail + tailLength - kTrailerSize;
    uint32 version = ReadUint32(p + 8);
    // These are stored before they are checked, so a caller may use `trailer` only when B_OK comes
    // back.
    trailer->checksum = ReadUint32(p + 12);
    trailer->blockOffset = ReadUint64(p + 16);
    trailer->blockLength = ReadUint64(p + 24);
    if (version != kFormatVersion) {
        *error = Format("unsupported resource format version %u (this reader knows %u)",
            unsigned(version), unsigned(kFormatVersion));
        return B_BAD_DATA;
    }
    uint64 trailerStart = fileSize - kTrailerSize;
    if (trailer->blockLength > kMaxBlockLength) {
        *error = Format("the resource block's length of %llu bytes is beyond the limit of %llu",
            (unsigned long long)trailer->blockLength, (unsigned long long)kMaxBlockLength);
        return B_BAD_DATA;
    }
    // The offset is compared first so that the subtraction cannot wrap, and no sum of the two
    // stored values is formed, which could. A file of 1000 bytes has its trailer at 968, so a
    // block at 900 must be 68 bytes long.
    if (trailer->blockOffset > trailerStart
        || trailer->blockLength != trailerStart - trailer->blockOffset) {
        *error = Format("the resource block (offset %llu, length %llu) does not end where its "
                        "trailer starts (at %llu)",
            (unsigned long long)trailer->blockOffset, (unsigned long long)trailer->blockLength,
            (unsigned long long)trailerStart);
        return B_BAD_DATA;
    }
    return B_OK;
}

status_t ResourceFile::ParseBlock(const uint8* block, size_t length, const Trailer& trailer)
{
    // The header's fields are read below at fixed places, so a shorter block must be turned away
    // first.
    if (length < kBlockHeaderSize) {
        return Fail(B_BAD_DATA,
            Format("the resource block is %zu bytes long, shorter than its header", length));
    }
    if (memcmp(block, kBlockMagic, sizeof(kBlockMagic)) != 0)
        return Fail(B_BAD_DATA, "the resource block does not start with its magic bytes");
    // A matching checksum shows that the bytes are those the trailer was made for, not that they
    // make sense, so the table is still checked below.
    uint32 checksum = Crc32(block, length);
    if (checksum != trailer.checksum) {
        return Fail(B_BAD_DATA,
            Format("the resource block's checksum is wrong (stored 0x%08x, computed 0x%08x)",
                unsigned(trailer.checksum), unsigned(checksum)));
    }
    uint32 count = ReadUint32(block + 8);
    if (ReadUint32(block + 12) != 0)
        return Fail(B_BAD_DATA, "the resource block's reserved field is not zero");
    // The sum is 64 bits wide so that a huge count cannot wrap into a small table. Two entries
    // give 16 + 2 * 24 = 64, the first offset at which the heap may start.
    uint64 tableEnd = kBlockHeaderSize + uint64(count) * kEntrySize;
    if (count > kMaxEntries || tableEnd > length) {
        return Fail(B_BAD_DATA,
            Format("the resource block claims %u entries, more than its %zu bytes can hold",
                unsigned(count), length));
    }

    // The first pass over the table only gathers and checks numbers; names and data are copied in
    // a second pass, once ranges and keys have held up.
    std::vector<Range> ranges;
    std::vector<std::pair<uint64, uint32>> keys;
    ranges.reserve(size_t(count) * 2);
    keys.reserve(count);
    for (uint32 i = 0; i < count; i++) {
        const uint8* e = block + kBlockHeaderSize + size_t(i) * kEntrySize;
        uint64 nameOffset = ReadUint32(e + 8);
        uint64 nameLength = ReadUint32(e + 12);
        uint64 dataOffset = ReadUint32(e + 16);
        uint64 dataLength = ReadUint32(e + 20);
        if (nameLength > kMaxNameLength) {
            return Fail(B_BAD_DATA,
                Format("resource %u has a name of %llu bytes, longer than %u", unsigned(i),
                    (unsigned long long)nameLength, unsigned(kMaxNameLength)));
        }
        const Range parts[2] = { { nameOffset, nameOffset + nameLength, i, "name" },
            { dataOffset, dataOffset + dataLength, i, "data" } };
        for (const Range& r : parts) {
            // An empty name or data has no bytes to read or to share with another, so its offset
            // is not checked.
            if (r.start == r.end)
                continue;
            if (r.start < tableEnd || r.end > length) {
                return Fail(B_BAD_DATA,
                    Format("the %s of resource %u (offset %llu, length %llu) lies outside the "
                           "block's heap (%llu to %zu)",
                        r.what, unsigned(i), (unsigned long long)r.start,
                        (unsigned long long)(r.end - r.start), (unsigned long long)tableEnd,
                        length));
            }
            ranges.push_back(r);
        }
        // Type and id are packed into one number that can be sorted: type 1 with id -1 gives
        // 0x00000001ffffffff. The entry's index rides along for the error message.
        keys.emplace_back((uint64(ReadUint32(e)) << 32) | ReadUint32(e + 4), i);
    }

    std::sort(ranges.begin(), ranges.end(),
        [](const Range& a, const Range& b) { return a.start < b.start; });
    // Once sorted by start, an overlap shows up between neighbours, so one pass is enough. Ranges
    // that merely touch are accepted: 64 to 70 and 70 to 80 share no byte, because the end is not
    // included.
    for (size_t i = 1; i < ranges.size(); i++) {
        if (ranges[i].start < ranges[i - 1].end) {
            return Fail(B_BAD_DATA,
                Format("the %s of resource %u overlaps the %s of resource %u", ranges[i].what,
                    unsigned(ranges[i].entry), ranges[i - 1].what, unsigned(ranges[i - 1].entry)));
        }
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 1; i < keys.size(); i++) {
        if (keys[i].first == keys[i - 1].first) {
            return Fail(B_BAD_DATA,
                Format("resources %u and %u have the same type '%s' and id %d",
                    unsigned(keys[i - 1].second), unsigned(keys[i].second),
                    TypeToString(uint32(keys[i].first >> 32)).c_str(),
                    int(int32(uint32(keys[i].first)))));
        }
    }

    std::vector<ResourceEntry> entries(count);
    for (uint32 i = 0; i < count; i++) {
        const uint8* e = block + kBlockHeaderSize + size_t(i) * kEntrySize;
        ResourceEntry& entry = entries[i];
        entry.type = ReadUint32(e);
        entry.id = int32(ReadUint32(e + 4));
        const uint8* name = block + ReadUint32(e + 8);
        entry.name.assign(reinterpret_cast<const char*>(name), ReadUint32(e + 12));
        // The length was already checked in the first pass, so control characters are the
        // remaining reason to fail here.
        if (!IsValidName(entry.name)) {
            return Fail(B_BAD_DATA,
                Format("the name of resource %u holds control characters", unsigned(i)));
        }
        const uint8* data = block + ReadUint32(e + 16);
        entry.data.assign(data, data + ReadUint32(e + 20));
    }
    fEntries = std::move(entries);
    fError.clear();
    fStatus = B_OK;
    return B_OK;
}

// Walks the entries in block order; ParseBlock has ruled out a second one with the same type and
// id. The pointer leads into this object's list and must not be used after the next Load, Parse or
// Unset.
const ResourceEntry* ResourceFile::Find(uint32 type, int32 id) const
{
    for (const ResourceEntry& entry : fEntries) {
        if (entry.type == type && entry.id == id)
            return &entry;
    }
    return nullptr;
}

// Names need not be unique, so the first match in block order wins. An empty name finds the first
// unnamed resource of the type.
const ResourceEntry* ResourceFile::Find(uint32 type, const char* name) const
{
    if (!name)
        return nullptr;
    for (const ResourceEntry& entry : fEntries) {
        if (entry.type == type && entry.name == name)
            return &entry;
    }
    return nullptr;
}

status_t ResourceFile::FindContentEnd(int fd, uint64* end, std::string* error)
{
    struct stat info;
    if (fstat(fd, &info) != 0) {
        *error = ErrnoText("cannot examine the file", errno);
        return StatusForErrno(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        *error = "not a regular file";
        return B_BAD_VALUE;
    }
    uint64 fileSize = uint64(info.st_size);
    uint8 tail[kTailLength];
    size_t tailLength = size_t(std::min<uint64>(fileSize, kTailLength));
    status_t status = ReadFully(fd, fileSize - tailLength, tail, tailLength, error);
    if (status != B_OK)
        return status;
    Trailer trailer;
    status = ParseTrailer(tail, tailLength, fileSize, &trailer, error);
    // Without a trailer the whole file is content, so this counts as success and the text that
    // ParseTrailer left is removed.
    if (status == B_ENTRY_NOT_FOUND) {
        error->clear();
        *end = fileSize;
        return B_OK;
    }
    if (status != B_OK)
        return status;
    *end = trailer.blockOffset;
    return B_OK;
}

} // namespace BPrivate
