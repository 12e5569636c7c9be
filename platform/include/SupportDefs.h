// SPDX-License-Identifier: MIT
// Basic integer types and status codes shared by every kit.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef int32 status_t;
typedef int64 bigtime_t;
typedef int64 off_t_b;
typedef int32 thread_id;

// Status codes. Failures are negative so that `status < B_OK` tests for any error.
enum : status_t {
    B_OK = 0,
    B_NO_ERROR = 0,
    B_ERROR = -1,
    B_NO_MEMORY = -2147483647 - 1,
    B_BAD_VALUE = B_NO_MEMORY + 5,
    B_NO_INIT = B_NO_MEMORY + 13,
    B_BAD_INDEX = B_NO_MEMORY + 7,
    B_NAME_NOT_FOUND = B_NO_MEMORY + 11,
    B_BAD_TYPE = B_NO_MEMORY + 8,
    B_TIMED_OUT = B_NO_MEMORY + 9,
    B_BAD_PORT_ID = B_NO_MEMORY + 0x1010,
    B_IO_ERROR = B_NO_MEMORY + 1,
    B_PERMISSION_DENIED = B_NO_MEMORY + 2,
    B_ENTRY_NOT_FOUND = B_NO_MEMORY + 0x6003,
    B_FILE_ERROR = B_NO_MEMORY + 0x6000,
    B_NOT_ALLOWED = B_NO_MEMORY + 15,
    B_BAD_DATA = B_NO_MEMORY + 16,
};

// Four-character type codes, first character in the most significant byte.
constexpr uint32 FourCC(char a, char b, char c, char d)
{
    return (uint32(uint8(a)) << 24) | (uint32(uint8(b)) << 16) | (uint32(uint8(c)) << 8)
        | uint32(uint8(d));
}

enum : uint32 {
    B_ANY_TYPE = FourCC('A', 'N', 'Y', 'T'),
    B_INT32_TYPE = FourCC('L', 'O', 'N', 'G'),
    B_BOOL_TYPE = FourCC('B', 'O', 'O', 'L'),
    B_STRING_TYPE = FourCC('C', 'S', 'T', 'R'),
    B_POINT_TYPE = FourCC('B', 'P', 'N', 'T'),
    B_RECT_TYPE = FourCC('R', 'E', 'C', 'T'),
    B_MIME_STRING_TYPE = FourCC('M', 'I', 'M', 'S'),
    B_APP_VERSION_TYPE = FourCC('A', 'P', 'P', 'V'),
    B_LARGE_ICON_TYPE = FourCC('I', 'C', 'O', 'N'),
    B_MINI_ICON_TYPE = FourCC('M', 'I', 'C', 'N'),
};
