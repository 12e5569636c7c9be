// SPDX-License-Identifier: MIT
#include "ResourceFormat.h"

#include <zlib.h>

#include <cstdio>

namespace {

// Bytes from 0x80 up are accepted, so UTF-8 names pass; only the ASCII control characters and DEL
// are refused.
bool IsPrintable(uint8 c)
{
    return c >= 0x20 && c != 0x7f;
}

} // namespace

namespace BPrivate::ResourceFormat {

uint32 Crc32(const void* data, size_t length, uint32 crc)
{
    return uint32(crc32_z(crc, static_cast<const Bytef*>(data), length));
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
    // Room for the longer of the two forms: "0x", eight digits and the terminating zero.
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
    // The highest byte comes first, so 0x41424344 becomes "ABCD", while 0x00000001 becomes
    // "0x00000001".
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
    // The number form is tried first, so the four characters "0x1F" mean 31 and not a character
    // code; this is why TypeToString avoids such text.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Eight digits fill 32 bits; without this limit, longer numbers padded with zeros would be
        // accepted too.
        if (text.size() > 10)
            return false;
        return ParseNumber(std::string_view(text).substr(2), 16, type);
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
