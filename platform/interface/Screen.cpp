#include "Screen.h"

#include "Display.h"

BScreen::BScreen(BWindow*)
{
}

BRect BScreen::Frame() const
{
    BPrivate::Display* display = BPrivate::Display::Get();
    return display ? display->ScreenFrame() : BRect();
}

status_t BScreen::ReadBitmap(BBitmap* bitmap, bool, BRect* bounds)
{
    BPrivate::Display* display = BPrivate::Display::Get();
    if (!display)
        return B_ERROR;
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32)
        return B_BAD_VALUE;
    BRect source = bounds ? *bounds : display->ScreenFrame();
    // The display server copies into the bitmap itself where it can, and keeps the
    // picture where it can draw it; otherwise the pixels come here.
    status_t status = B_OK;
    if (!display->CaptureScreen(bitmap, source))
        status = display->ReadScreen(bitmap, source);
    bitmap->_Touch();
    return status;
}
