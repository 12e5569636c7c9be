// SPDX-License-Identifier: MIT
// A screen that grows while a screen cover is up (an RandR change to a larger size, a
// monitor added): the area that appears beyond the cover is photographed as it appears,
// dimmed the way the backdrop dims the screen, and covered by windows of the program's
// own that stand right in front of the cover and show that picture. They are the cover's
// part of the screen from then on: shown, hidden, raised and ended with it, and a click on
// them reaches nobody (they are no window of the kits'). A screen that shrinks needs
// nothing: what lies beyond it is no longer seen.
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Bitmap.h"
#include "X11Display.h"
#include "X11Window.h"

namespace BPrivate {

namespace {

    // Lays the pixels over `colour` at `alpha`, as the cover composes its own picture.
    void dim(uint32* pixels, int32 width, int32 height, int32 stride, rgb_color colour, uint8 alpha)
    {
        pixman_image_t* image
            = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, pixels, stride);
        if (!image)
            return;
        pixman_color_t tint = { uint16(colour.red * 257), uint16(colour.green * 257),
            uint16(colour.blue * 257), 0xffff };
        pixman_color_t rest = { 0, 0, 0, uint16((255 - alpha) * 257) };
        pixman_image_t* fill = pixman_image_create_solid_fill(&tint);
        pixman_image_t* mask = pixman_image_create_solid_fill(&rest);
        if (fill && mask) {
            pixman_image_composite32(
                PIXMAN_OP_OVER, fill, mask, image, 0, 0, 0, 0, 0, 0, width, height);
        }
        if (fill)
            pixman_image_unref(fill);
        if (mask)
            pixman_image_unref(mask);
        pixman_image_unref(image);
    }

} // namespace

void X11Display::_WindowFramed(X11Window* window, BRect covered)
{
    MutexLocker guard(fLock);
    if (Mapping* mapping = _Find(window))
        mapping->covered = covered;
}

void X11Display::_WindowComposed(X11Window* window, rgb_color colour, uint8 alpha)
{
    MutexLocker guard(fLock);
    if (Mapping* mapping = _Find(window)) {
        mapping->composedColour = colour;
        mapping->composedAlpha = alpha;
    }
}

void X11Display::_FollowGrowth()
{
    // What of the screen no part of a shown cover holds.
    xcb_window_t coverWindow = XCB_NONE;
    rgb_color colour;
    uint8 alpha;
    std::vector<BRect> missing;
    {
        MutexLocker guard(fLock);
        Mapping* cover = nullptr;
        for (auto& [id, mapping] : fWindows) {
            if (mapping.cover && fStack.IsShown(mapping.window))
                cover = &mapping;
        }
        if (!cover)
            return;
        coverWindow = cover->window->XWindow();
        colour = cover->composedColour;
        alpha = cover->composedAlpha;
        // The cover's border, beyond its content, is covered too: on a screen that grew it
        // would stand as a line across the new area.
        Region area(ScreenFrame());
        area.Exclude(cover->covered);
        for (const Extension& extension : cover->extensions)
            area.Exclude(extension.frame);
        missing = area.Rects();
    }
    if (missing.empty())
        return;

    // The photographs, taken before anything of the program's stands over the new area.
    const X11PixelFormat& format = fWindowFormat;
    std::vector<Extension> made;
    for (const BRect& rect : missing) {
        BBitmap photo(BRect(0, 0, rect.Width(), rect.Height()), B_RGB32);
        if (!photo.IsValid() || ReadScreen(&photo, rect) != B_OK)
            memset(photo.Bits(), 0, size_t(photo.BitsLength()));
        int32 width = int32(rect.Width()) + 1;
        int32 height = int32(rect.Height()) + 1;
        dim(static_cast<uint32*>(photo.Bits()), width, height, photo.BytesPerRow(), colour, alpha);

        // In the windows' own pixel format, row by row through the socket in pieces.
        int32 rowBytes = (format.BytesPerRow(width) + 3) & ~3;
        std::vector<uint8> converted;
        const uint8* data = static_cast<const uint8*>(photo.Bits());
        if (!format.IsNative() || rowBytes != photo.BytesPerRow()) {
            converted.resize(size_t(rowBytes) * size_t(height));
            pixman_image_t* source = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height,
                static_cast<uint32_t*>(photo.Bits()), photo.BytesPerRow());
            pixman_image_t* target = pixman_image_create_bits(format.PixmanFormat(), width, height,
                reinterpret_cast<uint32_t*>(converted.data()), rowBytes);
            if (source && target) {
                pixman_image_composite32(
                    PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, 0, 0, width, height);
            }
            if (source)
                pixman_image_unref(source);
            if (target)
                pixman_image_unref(target);
            data = converted.data();
        }
        xcb_pixmap_t pixmap = xcb_generate_id(fConnection);
        xcb_create_pixmap(fConnection, WindowDepth(), pixmap, fRoot, uint16(width), uint16(height));
        xcb_gcontext_t gc = xcb_generate_id(fConnection);
        xcb_create_gc(fConnection, gc, pixmap, 0, nullptr);
        int32 rowsPerPiece = std::max(int32(ImagePieceBytes() / uint32(rowBytes)), 1);
        for (int32 y = 0; y < height; y += rowsPerPiece) {
            int32 rows = std::min(rowsPerPiece, height - y);
            xcb_put_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16(width),
                uint16(rows), 0, int16(y), 0, WindowDepth(), uint32(rowBytes) * uint32(rows),
                data + size_t(y) * size_t(rowBytes));
        }
        xcb_free_gc(fConnection, gc);

        Extension extension;
        extension.frame = rect;
        extension.window = xcb_generate_id(fConnection);
        uint32 values[] = { pixmap, 0, 1, WindowColormap() };
        xcb_create_window(fConnection, WindowDepth(), extension.window, fRoot,
            int16(std::floor(rect.left)), int16(std::floor(rect.top)), uint16(width),
            uint16(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, WindowVisual(),
            XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_COLORMAP,
            values);
        // The window keeps its background; the pixmap's name is not needed any more.
        xcb_free_pixmap(fConnection, pixmap);
        made.push_back(extension);
    }

    MutexLocker guard(fLock);
    Mapping* cover = _Find(coverWindow);
    if (!cover || !fStack.IsShown(cover->window)) {
        // The cover went meanwhile.
        for (const Extension& extension : made)
            xcb_destroy_window(fConnection, extension.window);
        xcb_flush(fConnection);
        return;
    }
    uint32 above[] = { coverWindow, XCB_STACK_MODE_ABOVE };
    for (const Extension& extension : made) {
        xcb_map_window(fConnection, extension.window);
        xcb_configure_window(fConnection, extension.window,
            XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, above);
        cover->extensions.push_back(extension);
    }
    xcb_flush(fConnection);
}

void X11Display::_ShowExtensions(Mapping& mapping, bool show)
{
    for (const Extension& extension : mapping.extensions) {
        if (show)
            xcb_map_window(fConnection, extension.window);
        else
            xcb_unmap_window(fConnection, extension.window);
    }
}

void X11Display::_RaiseExtensions(const Mapping& mapping)
{
    uint32 above[] = { mapping.window->XWindow(), XCB_STACK_MODE_ABOVE };
    for (const Extension& extension : mapping.extensions) {
        xcb_configure_window(fConnection, extension.window,
            XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, above);
    }
}

} // namespace BPrivate
