// SPDX-License-Identifier: MIT
// The layout of the resource block that an executable carries.
//
// A block and its trailer form one image. The program's build links that image into an
// allocated ELF section of its own, kElfSectionName, which strip and the splitting of debug
// information keep (they only remove what is neither loaded nor needed to load); a reader
// finds the section through the ELF section headers. A block may also be appended to any
// file after its own content, the trailer then being the very last bytes of the file;
// where a file has both, the appended block, written later, is the one read. Every integer
// is little-endian.
//
//   file:     [the program as linked] [block] [trailer]
//   section:  [block] [trailer], blockOffset counted from the section's start
//
//   trailer (32 bytes, the last bytes of the file):
//       0  magic        8 bytes "RSRCTAIL"
//       8  version      uint32, kFormatVersion
//      12  checksum     uint32, CRC-32 (IEEE 802.3) of the whole block
//      16  blockOffset  uint64, where the block starts in the file
//      24  blockLength  uint64, the block's length; blockOffset + blockLength is where
//                       the trailer starts, so nothing lies between block and trailer
//
//   block:
//       0  magic        8 bytes "RSRCBLCK"
//       8  entryCount   uint32, at most kMaxEntries
//      12  reserved     uint32, zero
//      16  entries      entryCount x 24 bytes:
//                         type uint32, id int32, nameOffset uint32, nameLength uint32,
//                         dataOffset uint32, dataLength uint32
//          heap         the names (no terminating zero) and the data; every offset is
//                       from the start of the block and points past the entry table,
//                       and no two names or data ranges overlap
//
// A reader checks every one of these rules before it touches a byte they describe, so a
// damaged block is reported and never read out of bounds.
#pragma once

#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "SupportDefs.h"

namespace BPrivate::ResourceFormat {

constexpr char kTrailerMagic[8] = { 'R', 'S', 'R', 'C', 'T', 'A', 'I', 'L' };
constexpr char kBlockMagic[8] = { 'R', 'S', 'R', 'C', 'B', 'L', 'C', 'K' };
constexpr uint32 kFormatVersion = 1;
// The ELF section that holds a linked-in image.
constexpr char kElfSectionName[] = ".calventide.resources";

constexpr size_t kTrailerSize = 32;
constexpr size_t kBlockHeaderSize = 16;
constexpr size_t kEntrySize = 24;

// Limits that no real executable comes near; anything past them is taken as damage.
constexpr uint64 kMaxBlockLength = 64 * 1024 * 1024;
constexpr uint32 kMaxEntries = 4096;
constexpr uint32 kMaxNameLength = 255;

// The CRC-32 of `length` bytes, continuing from `crc` (0 to start).
uint32 Crc32(const void* data, size_t length, uint32 crc = 0);

inline uint32 ReadUint32(const uint8* p)
{
    return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
}

inline uint64 ReadUint64(const uint8* p)
{
    return uint64(ReadUint32(p)) | (uint64(ReadUint32(p + 4)) << 32);
}

inline void AppendUint32(std::vector<uint8>& out, uint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(uint8(value >> shift));
}

inline void AppendUint64(std::vector<uint8>& out, uint64 value)
{
    AppendUint32(out, uint32(value));
    AppendUint32(out, uint32(value >> 32));
}

inline void AppendBytes(std::vector<uint8>& out, const void* data, size_t length)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    for (size_t i = 0; i < length; i++)
        out.push_back(bytes[i]);
}

// A resource name is printable text: no control characters, so that it can be listed and
// handed out as a C string.
bool IsValidName(const std::string& name);

// Reads the whole of `text` as a number in `base` that fits `Number`: digits only, with a
// leading minus sign for a signed type; no spaces, no plus sign, no 0x. Leaves `value` as
// it was and returns false for anything else.
template <typename Number> bool ParseNumber(std::string_view text, int base, Number* value)
{
    Number parsed {};
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, parsed, base);
    if (text.empty() || error != std::errc() || stop != end)
        return false;
    *value = parsed;
    return true;
}

// A type code as text: its four characters when they are all printable, else 0x%08x.
std::string TypeToString(uint32 type);
// The reverse: exactly four characters, or 0x followed by one to eight hex digits.
bool TypeFromString(const std::string& text, uint32* type);

} // namespace BPrivate::ResourceFormat

namespace BPrivate {

// One resource as it is held in memory.
struct ResourceEntry {
    uint32 type = 0;
    int32 id = 0;
    std::string name;
    std::vector<uint8> data;
};

} // namespace BPrivate
