// SPDX-License-Identifier: MIT
#include "Screen.h"

#include "Bitmap.h"
#include "Display.h"
#include "PixelGrid.h"

BScreen::BScreen(BWindow*)
{
}

BRect BScreen::Frame() const
{
    BPrivate::Display* display = BPrivate::Display::Get();
    // In points, like window frames: at two device pixels a point a 3840 x 2160 screen is
    // 1920 x 1080 points.
    return display ? display->InPoints(display->ScreenFrame()) : BRect();
}

status_t BScreen::ReadBitmap(BBitmap* bitmap, bool, BRect* bounds)
{
    BPrivate::Display* display = BPrivate::Display::Get();
    if (!display)
        return B_ERROR;
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32)
        return B_BAD_VALUE;
    // The picture keeps the screen's own pixels, one a device pixel, however many device
    // pixels a point has: it is drawn back at one device pixel a pixel, not enlarged.
    BPrivate::PixelGrid grid(display->Scale());
    if (!bitmap->_SetDensity(display->Scale()))
        return B_NO_MEMORY;
    BRect source = bounds ? grid.Rect(*bounds) : display->ScreenFrame();
    // The display server copies into the bitmap itself where it can, and keeps the
    // picture where it can draw it; otherwise the pixels come here.
    status_t status = B_OK;
    if (!display->CaptureScreen(bitmap, source))
        status = display->ReadScreen(bitmap, source);
    bitmap->_Touch();
    return status;
}
