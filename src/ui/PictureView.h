// SPDX-License-Identifier: MIT
// A view that shows a bitmap: the banner and the icon in the dialog, the screen snapshot
// in the backdrop. How the picture is blended is set by its owner through the view's
// ordinary colours and modes.
#pragma once

#include "ui/Platform.h"

class PictureView : public BView {
public:
    // The view does not own the bitmap: the program's bitmaps live until it ends.
    PictureView(BBitmap* bitmap, BRect frame);
    ~PictureView() override;

    // Draws the whole bitmap at the view's origin in the view's drawing mode, whatever part
    // of the view is being updated; the platform clips it to the view.
    void Draw(BRect updateRect) override;

private:
    BBitmap* fBitmap;
};
