// SPDX-License-Identifier: MIT
#include "ui/PictureView.h"

PictureView::PictureView(BBitmap* bitmap, BRect frame)
    : BView(frame, "pictureview", B_FOLLOW_NONE, B_WILL_DRAW)
    , fBitmap(bitmap)
{
}

PictureView::~PictureView() = default;

void PictureView::Draw(BRect updateRect)
{
    DrawBitmap(fBitmap, BPoint(0, 0));
}
