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
