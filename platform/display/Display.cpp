#include "Display.h"

#include <mutex>

namespace BPrivate {

namespace {

    std::mutex sLock;
    Display* sInstalled = nullptr;
    // The default display lives as long as the process: its reader thread may still be
    // running while static objects are destroyed at exit.
    Display* sDefault = nullptr;
    bool sTriedDefault = false;

} // namespace

int32 stacking_layer(const WindowSpec& spec)
{
    if (spec.isMenu)
        return 3;
    switch (spec.feel) {
    case B_MODAL_ALL_WINDOW_FEEL:
    case B_FLOATING_ALL_WINDOW_FEEL:
        return 2;
    case B_MODAL_APP_WINDOW_FEEL:
    case B_MODAL_SUBSET_WINDOW_FEEL:
    case B_FLOATING_APP_WINDOW_FEEL:
    case B_FLOATING_SUBSET_WINDOW_FEEL:
        return 1;
    default:
        return 0;
    }
}

Display* Display::Get()
{
    std::lock_guard<std::mutex> guard(sLock);
    if (sInstalled)
        return sInstalled;
    if (!sTriedDefault) {
        sTriedDefault = true;
        sDefault = create_default_display().release();
    }
    return sDefault;
}

void Display::Install(Display* display)
{
    std::lock_guard<std::mutex> guard(sLock);
    sInstalled = display;
}

} // namespace BPrivate
