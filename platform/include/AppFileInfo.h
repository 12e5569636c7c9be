// SPDX-License-Identifier: MIT
// What an application's executable tells about itself through its resources.
#pragma once

#include "InterfaceDefs.h"
#include "SupportDefs.h"

class BBitmap;
class BFile;
class BResources;

class BAppFileInfo {
public:
    // Not set to a file: InitCheck() is B_NO_INIT.
    BAppFileInfo();
    // See SetTo().
    explicit BAppFileInfo(BFile* file);
    ~BAppFileInfo();

    BAppFileInfo(const BAppFileInfo&) = delete;
    BAppFileInfo& operator=(const BAppFileInfo&) = delete;

    // Uses the resources of `file`, which must be open for reading; they are read here,
    // once. A file without a usable resource block is still accepted (B_OK): its icons
    // are simply missing, and GetIcon() says why. A null or closed file gives B_BAD_VALUE.
    status_t SetTo(BFile* file);
    status_t InitCheck() const { return fStatus; }

    // Copies the application's icon of size `which` (B_LARGE_ICON, 32 x 32, from the
    // resource "BEOS:L:STD_ICON" of type 'ICON' and id 101; B_MINI_ICON, 16 x 16, from
    // "BEOS:M:STD_ICON", 'MICN', 101) into `icon`, which must be exactly that size and
    // B_CMAP8, B_RGB32 or B_RGBA32. B_CMAP8 gets the colour-map indices as they are; the
    // 32-bit spaces get the colours of system_colors(), opaque, and the transparent index
    // becomes B_TRANSPARENT_COLOR with alpha 0. On any failure the bitmap's pixels are
    // left as they were: B_BAD_VALUE for a wrong bitmap or size, B_NO_INIT when not set,
    // B_ENTRY_NOT_FOUND or B_BAD_DATA when the file's resource block is missing or
    // damaged, B_NAME_NOT_FOUND when it has no such icon, B_BAD_DATA for an icon of the
    // wrong length.
    status_t GetIcon(BBitmap* icon, icon_size which) const;

private:
    BResources* fResources;
    status_t fStatus;
};
