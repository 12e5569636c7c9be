#include "ResourceFormat.h"

#include <array>
#include <cstdio>

namespace {

constexpr std::array<uint32, 256> MakeCrcTable()
{
    std::array<uint32, 256> table {};
    for (uint32 i = 0; i < 256; i++) {
        uint32 c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32, 256> kCrcTable = MakeCrcTable();

bool IsPrintable(uint8 c)
{
    return c >= 0x20 && c != 0x7f;
}

} // namespace

namespace BPrivate::ResourceFormat {

uint32 Crc32(const void* data, size_t length, uint32 crc)
{
    const uint8* p = static_cast<const uint8*>(data);
    crc = ~crc;
    for (size_t i = 0; i < length; i++)
        crc = kCrcTable[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    return ~crc;
}

bool IsValidName(const std::string& name)
{
    if (name.size() > kMaxNameLength)
        return false;
    for (char c : name) {
        if (!IsPrintable(uint8(c)))
            return false;
    }
    return true;
}

std::string TypeToString(uint32 type)
{
    char text[11];
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        uint8 c = uint8(type >> shift);
        if (c < 0x20 || c > 0x7e)
            printable = false;
    }
    // Four characters that begin with "0x" would read back as a number.
    if (uint8(type >> 24) == '0' && (uint8(type >> 16) == 'x' || uint8(type >> 16) == 'X'))
        printable = false;
    if (printable) {
        for (int i = 0; i < 4; i++)
            text[i] = char(type >> (24 - 8 * i));
        text[4] = '\0';
    } else {
        snprintf(text, sizeof(text), "0x%08x", unsigned(type));
    }
    return text;
}

bool TypeFromString(const std::string& text, uint32* type)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 10)
            return false;
        uint32 value = 0;
        for (size_t i = 2; i < text.size(); i++) {
            int digit = HexDigit(text[i]);
            if (digit < 0)
                return false;
            value = (value << 4) | uint32(digit);
        }
        *type = value;
        return true;
    }
    if (text.size() != 4)
        return false;
    for (char c : text) {
        if (uint8(c) < 0x20 || uint8(c) > 0x7e)
            return false;
    }
    *type = FourCC(text[0], text[1], text[2], text[3]);
    return true;
}

} // namespace BPrivate::ResourceFormat
