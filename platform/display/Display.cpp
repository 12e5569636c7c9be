#include "Display.h"

#include "PixelGrid.h"

#include <algorithm>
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

void Display::SetWindowIcon(const uint32* argb, int32 width, int32 height)
{
    std::lock_guard<std::mutex> guard(fIconLock);
    fIcon.erase(std::remove_if(fIcon.begin(), fIcon.end(),
                    [&](const IconImage& i) { return i.width == width && i.height == height; }),
        fIcon.end());
    if (!argb || width <= 0 || height <= 0 || width > 1024 || height > 1024)
        return;
    fIcon.push_back(IconImage {
        width, height, std::vector<uint32>(argb, argb + size_t(width) * size_t(height)) });
    std::sort(fIcon.begin(), fIcon.end(), [](const IconImage& a, const IconImage& b) {
        return a.width * a.height > b.width * b.height;
    });
}

std::vector<IconImage> Display::WindowIcon() const
{
    std::lock_guard<std::mutex> guard(fIconLock);
    return fIcon;
}

BRect Display::InPoints(BRect device)
{
    if (!device.IsValid())
        return device;
    pixman_box32_t box = to_box(device.OffsetToCopy(0, 0));
    return BRect(
        BPoint(0, 0), PixelGrid(Scale()).PointAt(BPoint(float(box.x2 - 1), float(box.y2 - 1))));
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
