// SPDX-License-Identifier: MIT
// The screen a window is on: its frame and a copy of its contents.
#pragma once

#include "Bitmap.h"
#include "GraphicsDefs.h"
#include "Rect.h"

class BWindow;

class BScreen {
public:
    explicit BScreen(BWindow* window = nullptr);

    BRect Frame() const;
    color_space ColorSpace() const { return B_RGB32; }
    // Copies the screen, from its top-left corner, into a B_RGB32 bitmap; what the bitmap
    // holds beyond the screen's edge is left alone. `bounds`, when given, names the part
    // of the screen to copy instead. The cursor is never part of the copy.
    status_t ReadBitmap(BBitmap* bitmap, bool drawCursor = false, BRect* bounds = nullptr);
};
