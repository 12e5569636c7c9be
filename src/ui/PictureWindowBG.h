// SPDX-License-Identifier: MIT
// The backdrop behind the dialog: the screen as it was at start-up, darkened and tinted
// blue, covering the whole screen.
#pragma once

#include "ui/Platform.h"

// The screen as it was at start-up, before any window of the program was shown. Taken
// once and never freed.
extern BBitmap* screenshot;

// The bounds of the snapshot (and so of the backdrop) for a screen of `screenFrame`:
// 1601 x 1201 pixels, or the whole screen where it is larger than that.
BRect SnapshotBounds(BRect screenFrame);

class PictureWindowBG : public BWindow {
public:
    // Builds the backdrop around `screenshot`, which must have been taken already; the
    // window is not shown.
    PictureWindowBG();
    ~PictureWindowBG() override;

    // Closing the backdrop ends the program.
    bool QuitRequested() override;
};
