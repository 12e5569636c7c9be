// SPDX-License-Identifier: MIT
// Resource entries and icon pixels for the resource tests.
#pragma once

#include <utility>
#include <vector>

#include "storage/ResourceWriter.h"

namespace resource_test {

using Bytes = std::vector<uint8>;

inline BPrivate::ResourceEntry Entry(uint32 type, int32 id, const char* name, Bytes data)
{
    BPrivate::ResourceEntry entry;
    entry.type = type;
    entry.id = id;
    entry.name = name;
    entry.data = std::move(data);
    return entry;
}

// Every index once at least, the transparent one included, and no two rows alike.
inline Bytes IconPixels(int side)
{
    Bytes pixels(size_t(side) * side);
    for (int i = 0; i < side * side; i++)
        pixels[size_t(i)] = uint8((i * 7 + i / side) % 256);
    return pixels;
}

} // namespace resource_test
