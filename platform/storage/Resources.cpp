// SPDX-License-Identifier: MIT
#include "Resources.h"

#include "File.h"
#include "ResourceFile.h"

using BPrivate::ResourceEntry;

namespace {

const void* DataOf(const ResourceEntry* entry, size_t* outSize)
{
    // The size is 0 for a missing resource and for an empty one; the null pointer tells them
    // apart.
    if (outSize)
        *outSize = entry ? entry->data.size() : 0;
    if (!entry)
        return nullptr;
    // An empty resource still exists, so it gets a valid pointer rather than null.
    static const uint8 kEmpty = 0;
    return entry->data.empty() ? &kEmpty : entry->data.data();
}

} // namespace

BResources::BResources()
    : fFile(new BPrivate::ResourceFile)
    , fStatus(B_NO_INIT)
{
}

BResources::~BResources()
{
    delete fFile;
}

status_t BResources::SetTo(BFile* file)
{
    Unset();
    if (!file || file->InitCheck() != B_OK) {
        fStatus = B_BAD_VALUE;
        return fStatus;
    }
    fStatus = fFile->Load(file->_FileDescriptor());
    return fStatus;
}

void BResources::Unset()
{
    fFile->Unset();
    fStatus = B_NO_INIT;
}

const void* BResources::LoadResource(uint32 type, int32 id, size_t* outSize) const
{
    return DataOf(fFile->Find(type, id), outSize);
}

const void* BResources::LoadResource(uint32 type, const char* name, size_t* outSize) const
{
    return DataOf(fFile->Find(type, name), outSize);
}
