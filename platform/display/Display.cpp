// SPDX-License-Identifier: MIT
#include "Display.h"

#include <sys/stat.h>

#include "PixelGrid.h"
#include "PlatformModule.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace BPrivate {

// The back ends are linked in only where a test or tool drives one itself; the program
// reaches them through their modules.
std::unique_ptr<Display> open_x11_display(std::string* why) __attribute__((weak));
std::unique_ptr<Display> open_wayland_display(std::string* why) __attribute__((weak));

namespace {

    // Which display is in use; held while the default one opens, so that it opens once.
    Mutex sLock;
    Display* sInstalled GUARDED_BY(sLock) = nullptr;
    // The default display lives as long as the process: its reader thread may still be
    // running while static objects are destroyed at exit.
    Display* sDefault GUARDED_BY(sLock) = nullptr;
    bool sTriedDefault GUARDED_BY(sLock) = false;

} // namespace

void Display::SetWindowIcon(const uint32* argb, int32 width, int32 height)
{
    MutexLocker guard(fIconLock);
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
    MutexLocker guard(fIconLock);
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
    MutexLocker guard(sLock);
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
    MutexLocker guard(sLock);
    sInstalled = display;
}

namespace {

    // Whether a Wayland compositor may be there: WAYLAND_DISPLAY names one, or the
    // default socket is in the runtime folder. `why` says what was missing otherwise.
    bool wayland_offered(std::string* why)
    {
        const char* name = getenv("WAYLAND_DISPLAY");
        if (name && *name)
            return true;
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        struct stat status = {};
        if (runtime && *runtime && stat((std::string(runtime) + "/wayland-0").c_str(), &status) == 0
            && S_ISSOCK(status.st_mode))
            return true;
        *why = "WAYLAND_DISPLAY is not set and there is no wayland-0 in XDG_RUNTIME_DIR";
        return false;
    }

    // A back end's opener: its own code where this executable links it (tests, tools),
    // else its module, loaded now, so that a run loads the client libraries of the
    // display it uses and no other. Null with the reason in `why`, or written to standard
    // error without one, as the openers themselves do.
    std::unique_ptr<Display> reach_display(std::unique_ptr<Display> (*linked)(std::string*),
        const char* module, const char* entry, std::string* why)
    {
        if (linked)
            return linked(why);
        std::string reason;
        void* handle = open_platform_module(module, &reason);
        using Opener = Display* (*)(std::string*);
        Opener open = handle
            ? reinterpret_cast<Opener>(platform_module_symbol(handle, entry, &reason))
            : nullptr;
        if (open)
            return std::unique_ptr<Display>(open(why));
        if (why)
            *why = reason;
        else
            fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason.c_str());
        return nullptr;
    }

    std::unique_ptr<Display> reach_x11_display(std::string* why)
    {
        return reach_display(
            open_x11_display, "libcalventide-x11.so", "calventide_open_x11_display", why);
    }

    std::unique_ptr<Display> reach_wayland_display(std::string* why)
    {
        return reach_display(open_wayland_display, "libcalventide-wayland.so",
            "calventide_open_wayland_display", why);
    }

} // namespace

std::unique_ptr<Display> create_default_display()
{
    // CALVENTIDE_DISPLAY=wayland or x11 takes that one alone; by default a Wayland
    // compositor comes first (with the layer shell or with xdg-shell alone), then X11
    // (XWayland included) only when there is no Wayland to use.
    const char* forced = getenv("CALVENTIDE_DISPLAY");
    std::string choice = forced ? forced : "";
    if (choice == "x11")
        return reach_x11_display(nullptr);
    if (!choice.empty() && choice != "wayland") {
        fprintf(stderr, "%s: CALVENTIDE_DISPLAY is \"%s\"; it can be \"wayland\" or \"x11\"\n",
            program_invocation_short_name, choice.c_str());
        return nullptr;
    }
    std::string waylandWhy;
    if (choice == "wayland" || wayland_offered(&waylandWhy)) {
        if (std::unique_ptr<Display> wayland = reach_wayland_display(&waylandWhy))
            return wayland;
        if (choice == "wayland") {
            fprintf(stderr, "%s: cannot use Wayland: %s\n", program_invocation_short_name,
                waylandWhy.c_str());
            return nullptr;
        }
    }
    std::string x11Why;
    if (std::unique_ptr<Display> x11 = reach_x11_display(&x11Why))
        return x11;
    fprintf(stderr, "%s: no display to use: %s; %s\n", program_invocation_short_name,
        waylandWhy.c_str(), x11Why.c_str());
    return nullptr;
}

void release_input_for_command()
{
    // Only a display already in use has anything to let go of; none is opened for it.
    Display* display = nullptr;
    {
        MutexLocker guard(sLock);
        display = sInstalled ? sInstalled : sDefault;
    }
    if (display)
        display->ReleaseInput();
}

} // namespace BPrivate
