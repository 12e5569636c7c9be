#include "Display.h"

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

void DisplayWindow::PresentImage(pixman_image_t* image, BPoint where)
{
    // Without a road of its own the pixels go through the back buffer.
    pixman_image_t* buffer = BackBuffer();
    if (!buffer || !image)
        return;
    int32 x = int32(where.x), y = int32(where.y);
    int32 width = pixman_image_get_width(image), height = pixman_image_get_height(image);
    pixman_image_composite32(
        PIXMAN_OP_SRC, image, nullptr, buffer, 0, 0, 0, 0, x, y, width, height);
    Present(Region(BRect(float(x), float(y), float(x + width - 1), float(y + height - 1))));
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
