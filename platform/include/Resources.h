// SPDX-License-Identifier: MIT
// Read access to the resource block that an executable carries in its file.
#pragma once

#include <cstddef>

#include "SupportDefs.h"

class BFile;

namespace BPrivate {
class ResourceFile;
}

class BResources {
public:
    BResources();
    ~BResources();

    BResources(const BResources&) = delete;
    BResources& operator=(const BResources&) = delete;

    // Reads the resource block from the file on disk behind `file`, which must be open for
    // reading. The block is read once, here; the file can be closed afterwards. A file
    // without a block gives B_ENTRY_NOT_FOUND, a damaged block B_BAD_DATA (and no
    // resources at all).
    status_t SetTo(BFile* file);
    void Unset();
    status_t InitCheck() const { return fStatus; }

    // The data of a resource, owned by this object and valid until it is set again or
    // destroyed, with its length in `outSize`; null when there is no such resource.
    const void* LoadResource(uint32 type, int32 id, size_t* outSize) const;
    const void* LoadResource(uint32 type, const char* name, size_t* outSize) const;

private:
    BPrivate::ResourceFile* fFile;
    status_t fStatus;
};
