#include "Resources.h"

#include "File.h"
#include "ResourceFile.h"

using BPrivate::ResourceEntry;

namespace {

const void* DataOf(const ResourceEntry* entry, size_t* outSize)
{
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

BResources::BResources(BFile* file)
    : BResources()
{
    SetTo(file);
}

BResources::~BResources()
{
    delete fFile;
}

status_t BResources::SetTo(BFile* file)
{
    Unset();
    if (!file || file->InitCheck() != B_OK || !file->IsReadable()) {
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

bool BResources::HasResource(uint32 type, int32 id) const
{
    return fFile->Find(type, id) != nullptr;
}

bool BResources::HasResource(uint32 type, const char* name) const
{
    return fFile->Find(type, name) != nullptr;
}

bool BResources::GetResourceInfo(
    int32 index, uint32* type, int32* id, const char** name, size_t* length) const
{
    const auto& entries = fFile->Entries();
    if (index < 0 || size_t(index) >= entries.size())
        return false;
    const ResourceEntry& entry = entries[size_t(index)];
    if (type)
        *type = entry.type;
    if (id)
        *id = entry.id;
    if (name)
        *name = entry.name.c_str();
    if (length)
        *length = entry.data.size();
    return true;
}

const char* BResources::ErrorText() const
{
    if (fStatus == B_NO_INIT)
        return "not set to a file";
    if (fStatus == B_BAD_VALUE && fFile->InitCheck() == B_NO_INIT)
        return "the file is not open for reading";
    return fFile->ErrorText().c_str();
}
