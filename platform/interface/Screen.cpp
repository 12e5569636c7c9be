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
    status_t status = display->ReadScreen(bitmap, source);
    bitmap->_Touch();
    return status;
}
