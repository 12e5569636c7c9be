// SPDX-License-Identifier: MIT
#include "AppFileInfo.h"

#include <cstring>

#include "Bitmap.h"
#include "File.h"
#include "Resources.h"

namespace {

// The standard icons carry this id beside their names.
constexpr int32 kIconId = 101;

} // namespace

// The BResources object made here is kept for the object's whole life and refilled by each SetTo.
// Until a SetTo succeeds, fStatus makes GetIcon return early.
BAppFileInfo::BAppFileInfo()
    : fResources(new BResources)
    , fStatus(B_NO_INIT)
{
}

BAppFileInfo::BAppFileInfo(BFile* file)
    : BAppFileInfo()
{
    SetTo(file);
}

BAppFileInfo::~BAppFileInfo()
{
    delete fResources;
}

status_t BAppFileInfo::SetTo(BFile* file)
{
    // Emptied before the check, so a rejected file does not leave the previous file's resources
    // behind.
    fResources->Unset();
    if (!file || file->InitCheck() != B_OK) {
        fStatus = B_BAD_VALUE;
        return fStatus;
    }
    // A missing or damaged block is kept in fResources' status for GetIcon to report.
    fResources->SetTo(file);
    fStatus = B_OK;
    return B_OK;
}

status_t BAppFileInfo::GetIcon(BBitmap* icon, icon_size which) const
{
    if (fStatus != B_OK)
        return fStatus;
    if (!icon || !icon->IsValid() || (which != B_LARGE_ICON && which != B_MINI_ICON))
        return B_BAD_VALUE;
    // The enum value doubles as the icon's side in pixels.
    const int32 side = which;
    const color_space space = icon->ColorSpace();
    const int32 pixelSize = space == B_CMAP8 ? 1 : 4;
    // Rows may be padded but not short: a side of 32 needs at least 128 bytes per row in 32-bit
    // colour, 32 in B_CMAP8. The copy below relies on these bounds.
    if (icon->Width() != side || icon->Height() != side
        || (space != B_CMAP8 && space != B_RGB32 && space != B_RGBA32)
        || icon->BytesPerRow() < side * pixelSize
        || icon->BitsLength() < icon->BytesPerRow() * side) {
        return B_BAD_VALUE;
    }
    if (fResources->InitCheck() != B_OK)
        return fResources->InitCheck();

    const uint32 type = which == B_LARGE_ICON ? B_LARGE_ICON_TYPE : B_MINI_ICON_TYPE;
    const char* name = which == B_LARGE_ICON ? "BEOS:L:STD_ICON" : "BEOS:M:STD_ICON";
    size_t size = 0;
    // The id is tried first, and the name only when no resource of this type has that id.
    const void* data = fResources->LoadResource(type, kIconId, &size);
    if (!data)
        data = fResources->LoadResource(type, name, &size);
    if (!data)
        return B_NAME_NOT_FOUND;
    // Stored icons hold one palette index per pixel without row padding, so a side of 32 means
    // exactly 1024 bytes.
    if (size != size_t(side) * size_t(side))
        return B_BAD_DATA;

    const uint8* source = static_cast<const uint8*>(data);
    uint8* bits = static_cast<uint8*>(icon->Bits());
    const color_map* map = system_colors();
    for (int32 y = 0; y < side; y++) {
        const uint8* in = source + size_t(y) * size_t(side);
        uint8* out = bits + size_t(y) * size_t(icon->BytesPerRow());
        if (space == B_CMAP8) {
            memcpy(out, in, size_t(side));
            continue;
        }
        // 32-bit pixels are blue, green, red, alpha in memory.
        for (int32 x = 0; x < side; x++) {
            // The transparent index is no palette lookup: it gets B_TRANSPARENT_COLOR with alpha
            // 0, while every other index becomes opaque.
            bool transparent = in[x] == B_TRANSPARENT_MAGIC_CMAP8;
            const rgb_color& c = transparent ? B_TRANSPARENT_COLOR : map->color_list[in[x]];
            out[4 * x + 0] = c.blue;
            out[4 * x + 1] = c.green;
            out[4 * x + 2] = c.red;
            out[4 * x + 3] = transparent ? 0 : 255;
        }
    }
    icon->_Touch();
    return B_OK;
}
