// SPDX-License-Identifier: MIT
// Limits, open modes and status codes of the storage kit.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include "SupportDefs.h"

// The longest file name and the longest path, terminating zero included.
constexpr int32 B_FILE_NAME_LENGTH = 256;
constexpr int32 B_PATH_NAME_LENGTH = 1024;

// The open mode of BFile: files are opened for reading only.
enum : uint32 {
    B_READ_ONLY = 0x0000,
};

// Storage failures beside the general ones. They share the range of B_FILE_ERROR and
// B_ENTRY_NOT_FOUND so that every storage error reads as one family.
enum : status_t {
    B_FILE_EXISTS = B_NO_MEMORY + 0x6002,
    B_NAME_TOO_LONG = B_NO_MEMORY + 0x6004,
    B_NOT_A_DIRECTORY = B_NO_MEMORY + 0x6005,
    B_DIRECTORY_NOT_EMPTY = B_NO_MEMORY + 0x6006,
    B_DEVICE_FULL = B_NO_MEMORY + 0x6007,
    B_READ_ONLY_DEVICE = B_NO_MEMORY + 0x6008,
    B_IS_A_DIRECTORY = B_NO_MEMORY + 0x6009,
    B_NO_MORE_FDS = B_NO_MEMORY + 0x600a,
    B_LINK_LIMIT = B_NO_MEMORY + 0x600c,
    B_BUSY = B_NO_MEMORY + 14,
};
