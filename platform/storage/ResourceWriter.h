// SPDX-License-Identifier: MIT
// Builds a resource block (see ResourceFormat.h) and writes it onto a file.
#pragma once

#include <string>
#include <vector>

#include "ResourceFormat.h"
#include "SupportDefs.h"

namespace BPrivate {

class ResourceWriter {
public:
    // Adds a resource, or replaces the one with the same type and id. Names must be
    // printable text of at most kMaxNameLength bytes, and the whole block must stay within
    // the format's limits; B_BAD_VALUE otherwise, with the reason in `error`.
    status_t Add(ResourceEntry entry, std::string* error);
    void Clear() { fEntries.clear(); }
    const std::vector<ResourceEntry>& Entries() const { return fEntries; }

    // The block followed by its trailer, for a block that starts at `blockOffset`.
    std::vector<uint8> Encode(uint64 blockOffset) const;

    // Puts the block at the end of the file at `path` in place of the block it has, if
    // any; the file's own content is kept byte for byte, and so are its permissions. A
    // file whose trailer is damaged is left alone (B_BAD_DATA), since where its content
    // ends is then unknown.
    status_t WriteTo(const char* path, std::string* error) const;
    // Removes the block from the file at `path`; a file without one is left as it is.
    static status_t RemoveFrom(const char* path, std::string* error);

private:
    std::vector<ResourceEntry> fEntries;
};

} // namespace BPrivate
