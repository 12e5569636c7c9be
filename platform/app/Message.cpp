// SPDX-License-Identifier: MIT
#include "Message.h"

#include <cstring>

// Keeps a message's data as a list of named, typed values. The typed adders all append through one
// helper, and the typed finders look a name up and check the stored type before copying the value
// out. The getters wrap the finders and turn a failure into the caller's fallback.
const BMessage::Field* BMessage::_Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (const Field& field : fFields) {
        if (field.name == name)
            return &field;
    }
    return nullptr;
}

status_t BMessage::_Add(const char* name, Value value)
{
    if (!name)
        return B_BAD_VALUE;
    // A name already present is not replaced, and lookups stop at the first match: after adding 5
    // and then 7 as "x", FindInt32 gives 5.
    fFields.push_back(Field { name, std::move(value) });
    return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32 value)
{
    return _Add(name, value);
}
status_t BMessage::AddBool(const char* name, bool value)
{
    return _Add(name, value);
}
status_t BMessage::AddPoint(const char* name, BPoint value)
{
    return _Add(name, value);
}
status_t BMessage::AddRect(const char* name, BRect value)
{
    return _Add(name, value);
}
status_t BMessage::AddPointer(const char* name, const void* value)
{
    return _Add(name, value);
}

status_t BMessage::AddString(const char* name, const char* value)
{
    // The explicit std::string copies the text; a bare const char* would be stored as a pointer
    // value instead.
    return _Add(name, std::string(value ? value : ""));
}

// Ends in an open `if (out)`, which the assignment written after the macro completes. A null `out`
// therefore only tests that the field exists with that type.
#define FIND_FIELD(Type, name, out)                                                                \
    const Field* field = _Find(name);                                                              \
    if (!field)                                                                                    \
        return B_NAME_NOT_FOUND;                                                                   \
    auto stored = std::get_if<Type>(&field->value);                                                \
    if (!stored)                                                                                   \
        return B_BAD_TYPE;                                                                         \
    if (out)

status_t BMessage::FindInt32(const char* name, int32* value) const
{
    FIND_FIELD(int32, name, value)* value = *stored;
    return B_OK;
}

status_t BMessage::FindBool(const char* name, bool* value) const
{
    FIND_FIELD(bool, name, value)* value = *stored;
    return B_OK;
}

status_t BMessage::FindPoint(const char* name, BPoint* value) const
{
    FIND_FIELD(BPoint, name, value)* value = *stored;
    return B_OK;
}

status_t BMessage::FindRect(const char* name, BRect* value) const
{
    FIND_FIELD(BRect, name, value)* value = *stored;
    return B_OK;
}

status_t BMessage::FindString(const char* name, const char** value) const
{
    // The text still belongs to the message, so the pointer must not outlive it.
    FIND_FIELD(std::string, name, value)* value = stored->c_str();
    return B_OK;
}

status_t BMessage::FindPointer(const char* name, void** value) const
{
    using Pointer = const void*;
    // The lookup must name const void*, the exact type AddPointer stores.
    FIND_FIELD(Pointer, name, value)* value = const_cast<void*>(*stored);
    return B_OK;
}

#undef FIND_FIELD

int32 BMessage::GetInt32(const char* name, int32 fallback) const
{
    // The finder writes only on success, so a missing name or another type leaves the fallback
    // untouched.
    FindInt32(name, &fallback);
    return fallback;
}

bool BMessage::GetBool(const char* name, bool fallback) const
{
    FindBool(name, &fallback);
    return fallback;
}

BPoint BMessage::GetPoint(const char* name, BPoint fallback) const
{
    FindPoint(name, &fallback);
    return fallback;
}
