// SPDX-License-Identifier: MIT
// A message: a `what` code and a few named, typed fields.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Rect.h"
#include "SupportDefs.h"

// Messages that the kits themselves send.
enum : uint32 {
    B_QUIT_REQUESTED = 0x5F515251, // '_QRQ'
    B_MOUSE_DOWN = FourCC('_', 'M', 'D', 'N'),
    B_MOUSE_UP = FourCC('_', 'M', 'U', 'P'),
    B_MOUSE_MOVED = FourCC('_', 'M', 'M', 'V'),
    B_KEY_DOWN = FourCC('_', 'K', 'Y', 'D'),
    B_KEY_UP = FourCC('_', 'K', 'Y', 'U'),
    B_WINDOW_ACTIVATED = FourCC('_', 'A', 'C', 'T'),
    B_READY_TO_RUN = FourCC('_', 'R', 'T', 'R'),
    _UPDATE_ = FourCC('_', 'U', 'P', 'D'),
};

class BMessage {
public:
    uint32 what = 0;

    BMessage() = default;
    explicit BMessage(uint32 code)
        : what(code)
    {
    }
    BMessage(const BMessage&) = default;
    BMessage& operator=(const BMessage&) = default;
    virtual ~BMessage() = default;

    status_t AddInt32(const char* name, int32 value);
    status_t AddBool(const char* name, bool value);
    status_t AddPoint(const char* name, BPoint value);
    status_t AddRect(const char* name, BRect value);
    status_t AddString(const char* name, const char* value);
    status_t AddPointer(const char* name, const void* value);

    // Find* return B_NAME_NOT_FOUND when there is no field of that name and
    // B_BAD_TYPE when the field holds another type; the output is then left alone.
    status_t FindInt32(const char* name, int32* value) const;
    status_t FindBool(const char* name, bool* value) const;
    status_t FindPoint(const char* name, BPoint* value) const;
    status_t FindRect(const char* name, BRect* value) const;
    status_t FindString(const char* name, const char** value) const;
    status_t FindPointer(const char* name, void** value) const;

    // Convenience getters with a default for a missing field.
    int32 GetInt32(const char* name, int32 fallback) const;
    bool GetBool(const char* name, bool fallback) const;
    BPoint GetPoint(const char* name, BPoint fallback) const;

    void MakeEmpty() { fFields.clear(); }

private:
    using Value = std::variant<int32, bool, BPoint, BRect, std::string, const void*>;
    struct Field {
        std::string name;
        Value value;
    };
    const Field* _Find(const char* name) const;
    status_t _Add(const char* name, Value value);

    std::vector<Field> fFields;
};
