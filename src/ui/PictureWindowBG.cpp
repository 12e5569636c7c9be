// SPDX-License-Identifier: MIT
#include "ui/PictureWindowBG.h"

#include <algorithm>

#include "ui/PictureView.h"

BBitmap* screenshot = nullptr;

namespace {

// The backdrop covers at least this much, whatever the size of the screen.
const float MIN_BACKDROP_RIGHT = 1600;
const float MIN_BACKDROP_BOTTOM = 1200;

// The blue that the darkened snapshot is blended over, and how much of the snapshot shows
// through it (95 of 255).
const rgb_color BACKDROP_TINT = { 0, 0, 60, 255 };
const rgb_color SNAPSHOT_ALPHA = { 0, 0, 0, 95 };

} // namespace

BRect SnapshotBounds(BRect screenFrame)
{
    return BRect(0, 0, std::max(MIN_BACKDROP_RIGHT, screenFrame.Width()),
        std::max(MIN_BACKDROP_BOTTOM, screenFrame.Height()));
}

PictureWindowBG::PictureWindowBG()
    : BWindow(screenshot->Bounds(), "Shut Down BeOS", B_BORDERED_WINDOW,
        B_NOT_RESIZABLE | B_NOT_ZOOMABLE, B_CURRENT_WORKSPACE)
{
    BRect bounds = screenshot->Bounds();
    PictureView* picture = new PictureView(screenshot, bounds);
    picture->SetViewColor(BACKDROP_TINT);
    // Every redraw fills the view with the tint and then lays the snapshot over it at the
    // high colour's constant alpha.
    picture->SetDrawingMode(B_OP_ALPHA);
    picture->SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
    picture->SetHighColor(SNAPSHOT_ALPHA);
    // The view has no window yet, so this fill leaves nothing behind; what the user sees
    // comes from the redraws.
    picture->FillRect(BRect(0, 0, bounds.right - 1, bounds.bottom - 1), B_SOLID_HIGH);
    AddChild(picture);
}

PictureWindowBG::~PictureWindowBG() = default;
