// SPDX-License-Identifier: MIT
#include "ResourceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "ErrnoStatus.h"

using namespace BPrivate::ResourceFormat;
using BPrivate::StatusForErrno;

namespace {

// How much of the file's end is read to find the trailer. More than the trailer itself,
// so that a trailer cut short or followed by stray bytes can be told from none at all.
constexpr size_t kTailLength = 2 * kTrailerSize;

// The message is built in a fixed buffer; vsnprintf cuts it after 255 characters and still
// terminates it.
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
        // pread may deliver fewer bytes than asked for, so the loop goes on from `done`. It leaves
        // the descriptor's own file position alone, which matters to callers that pass in their
        // open file.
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

// Reads `length` bytes at `position` of a file or of an image in memory.
using ReadAt = std::function<status_t(uint64 position, uint8* buffer, size_t length)>;

// The byte order of the ELF file being read.
struct ElfReader {
    bool bigEndian;

    // Puts together an unsigned value byte by byte, so neither the host's byte order nor alignment
    // matters. The bytes 01 02 with size 2 give 0x0201 for a little-endian file and 0x0102 for a
    // big-endian one.
    uint64 Read(const uint8* p, size_t size) const
    {
        uint64 value = 0;
        for (size_t i = 0; i < size; i++)
            value |= uint64(p[bigEndian ? size - 1 - i : i]) << (8 * i);
        return value;
    }
};

// The headers of an ELF file are read only this far: a real executable has a few dozen
// sections and a section name table of a few hundred bytes.
constexpr uint64 kMaxElfSections = 65535;
// Bounds the memory FindElfSection allocates for the name table, whose size comes from the file.
constexpr uint64 kMaxElfNameTable = 1024 * 1024;
// The ELF section type for sections that take up no bytes in the file; their offset and size
// describe no content that could be read.
constexpr uint32 kSectionNoBits = 8;

// Finds the section kElfSectionName of an ELF file of `fileSize` bytes. B_OK with its place
// in `offset` and `length`; B_ENTRY_NOT_FOUND when the file is no ELF file, has no section
// headers or no such section, or holds only the section's header (a file of debug
// information); B_BAD_DATA, with the reason, for section headers that lie outside the file.
status_t FindElfSection(
    const ReadAt& read, uint64 fileSize, uint64* offset, uint64* length, std::string* error)
{
    uint8 header[64];
    if (fileSize < sizeof(header) || read(0, header, sizeof(header)) != B_OK
        || memcmp(header,
               "\x7f"
               "ELF",
               4)
            != 0) {
        return B_ENTRY_NOT_FOUND;
    }
    // Byte 4 of the header tells 32-bit (1) from 64-bit (2) files and byte 5 little-endian (1)
    // from big-endian (2). Both decide how the fields below are read, so other values end the
    // search here.
    const bool wide = header[4] == 2;
    if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2))
        return B_ENTRY_NOT_FOUND;
    const ElfReader elf { header[5] == 2 };
    const uint64 tableOffset = wide ? elf.Read(header + 0x28, 8) : elf.Read(header + 0x20, 4);
    const uint64 entrySize = elf.Read(header + (wide ? 0x3a : 0x2e), 2);
    uint64 count = elf.Read(header + (wide ? 0x3c : 0x30), 2);
    uint64 namesIndex = elf.Read(header + (wide ? 0x3e : 0x32), 2);
    const uint64 minimumEntry = wide ? 64 : 40;
    if (tableOffset == 0)
        return B_ENTRY_NOT_FOUND;
    // The upper limit of 256 is the size of the `entry` buffer that readSection fills, so raising
    // one means raising the other. The lower limit makes sure that all fields readSection decodes
    // were really read.
    if (entrySize < minimumEntry || entrySize > 256 || tableOffset >= fileSize) {
        *error = "the ELF section headers are damaged";
        return B_BAD_DATA;
    }

    struct Section {
        uint32 name = 0;
        uint32 type = 0;
        uint64 offset = 0;
        uint64 size = 0;
        uint32 link = 0;
    };
    // One buffer serves all calls of readSection; each call overwrites it, so the decoded values
    // are kept in a Section.
    uint8 entry[256];
    // Reads and decodes the section header at `index`. It checks only that the header lies in the
    // file; whether the offset and size found in it are usable is for the caller to check.
    auto readSection = [&](uint64 index, Section* section) -> status_t {
        uint64 at = tableOffset + index * entrySize;
        if (at + entrySize > fileSize || read(at, entry, size_t(entrySize)) != B_OK)
            return B_BAD_DATA;
        section->name = uint32(elf.Read(entry, 4));
        section->type = uint32(elf.Read(entry + 4, 4));
        section->offset = wide ? elf.Read(entry + 24, 8) : elf.Read(entry + 16, 4);
        section->size = wide ? elf.Read(entry + 32, 8) : elf.Read(entry + 20, 4);
        section->link = uint32(elf.Read(entry + (wide ? 40 : 24), 4));
        return B_OK;
    };
    // More sections than the header's fields hold are counted in the first section's header.
    if (count == 0 || namesIndex == 0xffff) {
        // The first header's size field can hold a far larger number than the 16-bit field it
        // replaces, so the limit on `count` has to be checked after this step.
        Section first;
        if (readSection(0, &first) != B_OK) {
            *error = "the ELF section headers lie outside the file";
            return B_BAD_DATA;
        }
        if (count == 0)
            count = first.size;
        if (namesIndex == 0xffff)
            namesIndex = first.link;
    }
    // The order matters: with `count` limited first, the table is at most 65535 * 256 bytes, so
    // the product and sum that follow cannot wrap. Requiring namesIndex to be below `count` also
    // refuses a table without any sections.
    if (count > kMaxElfSections || tableOffset + count * entrySize > fileSize
        || namesIndex >= count) {
        *error = "the ELF section headers lie outside the file";
        return B_BAD_DATA;
    }

    Section names;
    // The size is compared with what is left after the offset, not by adding the two, because a
    // sum of two 64-bit values from the file could wrap around and pass.
    if (readSection(namesIndex, &names) != B_OK || names.size > kMaxElfNameTable
        || names.offset > fileSize || names.size > fileSize - names.offset) {
        *error = "the ELF section name table lies outside the file";
        return B_BAD_DATA;
    }
    // The extra zero byte keeps the buffer from being empty when the name section has a size of 0.
    std::vector<uint8> table(size_t(names.size) + 1, 0);
    if (read(names.offset, table.data(), size_t(names.size)) != B_OK) {
        *error = "the ELF section name table cannot be read";
        return B_BAD_DATA;
    }
    // sizeof counts the terminating zero, so the comparison covers the whole name: a section whose
    // name merely begins with kElfSectionName does not match.
    const size_t nameLength = sizeof(kElfSectionName);
    // Section 0 is reserved by ELF and never a real section, so the search starts at 1.
    for (uint64 index = 1; index < count; index++) {
        Section section;
        if (readSection(index, &section) != B_OK) {
            *error = "the ELF section headers lie outside the file";
            return B_BAD_DATA;
        }
        // The first two tests make sure that nameLength bytes are left in the table from the
        // name's start, before memcmp reads them.
        if (section.name >= names.size || names.size - section.name < nameLength
            || memcmp(table.data() + section.name, kElfSectionName, nameLength) != 0) {
            continue;
        }
        // The result is the same as for a missing section, but the error text is set; LoadImage
        // prefers it to its general message.
        if (section.type == kSectionNoBits) {
            *error = std::string("the file has the section ") + kElfSectionName
                + " without its content (a file of debug information only)";
            return B_ENTRY_NOT_FOUND;
        }
        if (section.offset > fileSize || section.size > fileSize - section.offset) {
            *error = Format("the section %s (offset %llu, length %llu) lies outside the file",
                kElfSectionName, (unsigned long long)section.offset,
                (unsigned long long)section.size);
            return B_BAD_DATA;
        }
        *offset = section.offset;
        *length = section.size;
        return B_OK;
    }
    return B_ENTRY_NOT_FOUND;
}

// A half-open span of bytes in the block, [start, end), that one entry claims. `entry` and `what`
// serve only to name the culprit in ParseBlock's error messages.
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

// Records a failure and returns its status, so that callers can write "return Fail(...)". Dropping
// the entries here keeps the rule that they are empty unless the status is B_OK.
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
    // The descriptor belongs to this overload, which closes it whatever the outcome; Load(int)
    // leaves its descriptor open for the caller.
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
    // Everything that follows relies on a known size and on reads at arbitrary positions, which
    // pipes and terminals do not offer.
    if (!S_ISREG(info.st_mode))
        return Fail(B_BAD_VALUE, "not a regular file");
    uint64 fileSize = uint64(info.st_size);
    std::string readError;
    // The lambda keeps a reference to readError, so it must not outlive this call. The text is
    // collected on the side because ReadAt itself returns only a status.
    ReadAt read = [fd, &readError](uint64 position, uint8* buffer, size_t length) {
        return ReadFully(fd, position, buffer, length, &readError);
    };
    status_t status = LoadImage(read, fileSize);
    // A read that failed says why in its own words.
    if (status != B_OK && !readError.empty())
        return Fail(status, readError);
    return status;
}

// Common path of Load and Parse, which differ only in the `read` they pass: find the trailer,
// fetch the block it describes, and hand that to ParseBlock. Both callers have called Unset
// before.
status_t ResourceFile::LoadImage(const ReadAt& read, uint64 fileSize)
{
    std::string error;
    uint8 tail[kTailLength];
    // A file shorter than kTailLength is taken whole: 40 bytes give a tail of 40 read from
    // position 0, and an empty file gives a tail of 0. Without the minimum the position would wrap
    // below zero.
    size_t tailLength = size_t(std::min<uint64>(fileSize, kTailLength));
    status_t status = read(fileSize - tailLength, tail, tailLength);
    if (status != B_OK)
        return Fail(status, "cannot read the end of the file");

    // A block appended after the file's content comes first: it was written after the link.
    uint64 base = 0;
    Trailer trailer;
    // Only a missing trailer leads on to the ELF section. A damaged one ends the load, so that an
    // older linked-in block does not silently stand in for the appended one.
    status = ParseTrailer(tail, tailLength, fileSize, &trailer, &error);
    if (status == B_ENTRY_NOT_FOUND) {
        // Else the block the build linked into the executable's own section.
        uint64 sectionOffset = 0;
        uint64 sectionLength = 0;
        std::string sectionError;
        status_t found
            = FindElfSection(read, fileSize, &sectionOffset, &sectionLength, &sectionError);
        if (found == B_BAD_DATA)
            return Fail(B_BAD_DATA, sectionError);
        // `error` still holds ParseTrailer's message that there is no block; it is used when the
        // section search gave no reason of its own.
        if (found != B_OK)
            return Fail(B_ENTRY_NOT_FOUND, sectionError.empty() ? error : sectionError);
        // From here the section is treated like a file of its own. With a section at 4096 of 100
        // bytes, the last 64 bytes are read from 4132.
        tailLength = size_t(std::min<uint64>(sectionLength, kTailLength));
        status = read(sectionOffset + sectionLength - tailLength, tail, tailLength);
        if (status != B_OK)
            return Fail(status, "cannot read the resource section");
        // Passing sectionLength as the file size makes ParseTrailer check blockOffset against the
        // section's start. A section without a trailer counts as damage, since its presence
        // promises a block.
        status = ParseTrailer(tail, tailLength, sectionLength, &trailer, &error);
        if (status != B_OK)
            return Fail(status == B_ENTRY_NOT_FOUND ? B_BAD_DATA : status,
                std::string("the section ") + kElfSectionName + ": " + error);
        // Turns the trailer's offset, counted from the section's start, into a position in the
        // file for the read below; for an appended block it stays 0.
        base = sectionOffset;
    } else if (status != B_OK) {
        return Fail(status, error);
    }

    // The trailer has bounded the length, so this allocation is at most kMaxBlockLength.
    std::vector<uint8> block;
    try {
        block.resize(size_t(trailer.blockLength));
    } catch (const std::bad_alloc&) {
        return Fail(B_NO_MEMORY, "not enough memory for the resource block");
    }
    // ParseTrailer has shown that the block ends where the trailer starts, so this range lies
    // inside the file or section.
    status = read(base + trailer.blockOffset, block.data(), block.size());
    if (status != B_OK)
        return Fail(status, "cannot read the resource block");
    return ParseBlock(block.data(), block.size(), trailer);
}

status_t ResourceFile::Parse(const void* image, size_t size)
{
    Unset();
    // A null image of size 0 is accepted and ends as an empty file does, with B_ENTRY_NOT_FOUND.
    if (!image && size > 0)
        return Fail(B_BAD_VALUE, "no data given");
    const uint8* bytes = static_cast<const uint8*>(image);
    ReadAt read = [bytes, size](uint64 position, uint8* buffer, size_t length) {
        // Testing the position first keeps the subtraction from wrapping, and no sum is formed
        // that could overflow.
        if (position > size || length > size - position)
            return B_BAD_DATA;
        // memcpy must not be given null pointers even for a length of 0, and the image may be null
        // when it is empty.
        if (length > 0)
            memcpy(buffer, bytes + position, length);
        return B_OK;
    };
    return LoadImage(read, uint64(size));
}

// Tells three cases apart: B_OK for a sound trailer, B_ENTRY_NOT_FOUND for none, and B_BAD_DATA
// for a damaged one. Callers depend on the difference. `trailer` is filled in before its values
// are checked, so it may be used only after B_OK.
status_t ResourceFile::ParseTrailer(
    const uint8* tail, size_t tailLength, uint64 fileSize, Trailer* trailer, std::string* error)
{
    if (tailLength < kTrailerSize
        || memcmp(tail + tailLength - kTrailerSize, kTrailerMagic, sizeof(kTrailerMagic)) != 0) {
        // No trailer where it belongs. One elsewhere near the end means damage, not absence.
        for (size_t at = 0; at + sizeof(kTrailerMagic) <= tailLength; at++) {
            if (memcmp(tail + at, kTrailerMagic, sizeof(kTrailerMagic)) != 0)
                continue;
            // In a tail of 64 bytes, magic found at 40 leaves 24 of the trailer's 32 bytes, so it
            // is cut short; magic found at 20 leaves a full trailer with 64 - 20 - 32 = 12 stray
            // bytes after it.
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
    trailer->checksum = ReadUint32(p + 12);
    trailer->blockOffset = ReadUint64(p + 16);
    trailer->blockLength = ReadUint64(p + 24);
    if (version != kFormatVersion) {
        *error = Format("unsupported resource format version %u (this reader knows %u)",
            unsigned(version), unsigned(kFormatVersion));
        return B_BAD_DATA;
    }
    // This cannot wrap: the tail is never longer than the file, and it was found above to hold at
    // least a whole trailer.
    uint64 trailerStart = fileSize - kTrailerSize;
    if (trailer->blockLength > kMaxBlockLength) {
        *error = Format("the resource block's length of %llu bytes is beyond the limit of %llu",
            (unsigned long long)trailer->blockLength, (unsigned long long)kMaxBlockLength);
        return B_BAD_DATA;
    }
    // The offset is checked first so that the subtraction cannot wrap. In a file of 1000 bytes the
    // trailer starts at 968, so a block at 800 must be exactly 168 bytes long.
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

// Works in two passes: the first checks the bounds, overlaps and keys of all entries, the second
// copies them out. The second pass relies on the first for its lengths, so a new field needs its
// check there. The entries reach fEntries only after everything has succeeded.
status_t ResourceFile::ParseBlock(const uint8* block, size_t length, const Trailer& trailer)
{
    if (length < kBlockHeaderSize) {
        return Fail(B_BAD_DATA,
            Format("the resource block is %zu bytes long, shorter than its header", length));
    }
    if (memcmp(block, kBlockMagic, sizeof(kBlockMagic)) != 0)
        return Fail(B_BAD_DATA, "the resource block does not start with its magic bytes");
    // The checksum shows that the bytes are the ones the trailer was made for, not that they make
    // sense, so the checks below are still needed.
    uint32 checksum = Crc32(block, length);
    if (checksum != trailer.checksum) {
        return Fail(B_BAD_DATA,
            Format("the resource block's checksum is wrong (stored 0x%08x, computed 0x%08x)",
                unsigned(trailer.checksum), unsigned(checksum)));
    }
    uint32 count = ReadUint32(block + 8);
    if (ReadUint32(block + 12) != 0)
        return Fail(B_BAD_DATA, "the resource block's reserved field is not zero");
    // Computed in 64 bits, so that no 32-bit count can make it wrap. Two entries give 16 + 2 * 24
    // = 64, the first offset at which the heap may start.
    uint64 tableEnd = kBlockHeaderSize + uint64(count) * kEntrySize;
    if (count > kMaxEntries || tableEnd > length) {
        return Fail(B_BAD_DATA,
            Format("the resource block claims %u entries, more than its %zu bytes can hold",
                unsigned(count), length));
    }

    std::vector<Range> ranges;
    std::vector<std::pair<uint64, uint32>> keys;
    ranges.reserve(size_t(count) * 2);
    keys.reserve(count);
    for (uint32 i = 0; i < count; i++) {
        const uint8* e = block + kBlockHeaderSize + size_t(i) * kEntrySize;
        // The fields are widened to 64 bits so that offset plus length cannot wrap around and slip
        // past the bounds check.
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
            // An empty name or empty data takes up no bytes and so cannot overlap anything.
            // Leaving it out also means that all ranges in the list are non-empty, which the
            // overlap test needs.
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
        // Type and id are packed into one sortable number, the type in the upper half: type
        // 0x41424344 with id -1 becomes 0x41424344ffffffff. The entry's index goes along for the
        // error message.
        keys.emplace_back((uint64(ReadUint32(e)) << 32) | ReadUint32(e + 4), i);
    }

    std::sort(ranges.begin(), ranges.end(),
        [](const Range& a, const Range& b) { return a.start < b.start; });
    // Once sorted by start, comparing neighbours is enough: if each range ends no later than the
    // next one starts, no two can overlap. Ranges that just touch, such as 64 to 70 and 70 to 80,
    // are fine.
    for (size_t i = 1; i < ranges.size(); i++) {
        if (ranges[i].start < ranges[i - 1].end) {
            return Fail(B_BAD_DATA,
                Format("the %s of resource %u overlaps the %s of resource %u", ranges[i].what,
                    unsigned(ranges[i].entry), ranges[i - 1].what, unsigned(ranges[i - 1].entry)));
        }
    }
    // Sorting brings equal keys next to each other. Pairs with the same key are ordered by index,
    // so the message names the earlier entry first.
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
        // Names are stored without a terminating zero, so the length from the entry has to be
        // given.
        entry.name.assign(reinterpret_cast<const char*>(name), ReadUint32(e + 12));
        if (!IsValidName(entry.name)) {
            return Fail(B_BAD_DATA,
                Format("the name of resource %u holds control characters", unsigned(i)));
        }
        const uint8* data = block + ReadUint32(e + 16);
        entry.data.assign(data, data + ReadUint32(e + 20));
    }
    // The only place where entries are published; every earlier return goes through Fail and
    // leaves the object empty.
    fEntries = std::move(entries);
    fError.clear();
    fStatus = B_OK;
    return B_OK;
}

// ParseBlock refuses duplicate pairs of type and id, so at most one entry matches. The pointer
// refers into fEntries and is good only until the next Load, Parse or Unset, or the end of this
// object.
const ResourceEntry* ResourceFile::Find(uint32 type, int32 id) const
{
    for (const ResourceEntry& entry : fEntries) {
        if (entry.type == type && entry.id == id)
            return &entry;
    }
    return nullptr;
}

// Names, unlike ids, need not be unique within a type; the first match in the order of the block
// is returned. The pointer lives as long as that of the other Find.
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

// Looks only for an appended block. A block in an ELF section is part of the file's own content,
// so the section is not searched and the result is then the file's size.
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
    if (status == B_ENTRY_NOT_FOUND) {
        // ParseTrailer has described the missing block as an error, but here it is a normal
        // outcome, so its text is removed.
        error->clear();
        *end = fileSize;
        return B_OK;
    }
    // A damaged trailer is passed on with its reason, and `end` is left unset.
    if (status != B_OK)
        return status;
    *end = trailer.blockOffset;
    return B_OK;
}

} // namespace BPrivate
