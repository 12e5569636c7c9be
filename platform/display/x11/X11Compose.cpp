// SPDX-License-Identifier: MIT
// Pictures kept in the X server: captures made by the server into a bitmap's own memory
// (X11Image), and windows whose content the server composes with RENDER and keeps as their
// background, so that it repaints their exposures without asking this process.
#include <fcntl.h>
#include <unistd.h>
#include <xcb/render.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "X11Display.h"
#include "X11Image.h"
#include "X11Window.h"
#include "XcbReply.h"

namespace BPrivate {

namespace {

    xcb_render_color_t render_color(rgb_color colour, uint8 alpha)
    {
        // RENDER takes premultiplied 16-bit channels; the colour itself is opaque here.
        return xcb_render_color_t { uint16(colour.red * 257), uint16(colour.green * 257),
            uint16(colour.blue * 257), uint16(alpha * 257) };
    }

    std::vector<xcb_rectangle_t> rectangles(const Region& region)
    {
        std::vector<xcb_rectangle_t> rects;
        int n = 0;
        const pixman_box32_t* boxes
            = pixman_region32_rectangles(const_cast<pixman_region32_t*>(region.Native()), &n);
        for (int i = 0; i < n; i++) {
            rects.push_back(xcb_rectangle_t { int16(boxes[i].x1), int16(boxes[i].y1),
                uint16(boxes[i].x2 - boxes[i].x1), uint16(boxes[i].y2 - boxes[i].y1) });
        }
        return rects;
    }

} // namespace

// The images of bitmaps.

X11Image* X11Image::CreatePrivate(
    const std::shared_ptr<X11ImageOwner>& owner, xcb_window_t root, const BBitmap* bitmap)
{
    std::unique_ptr<X11Image> image(new X11Image(owner, root, bitmap));
    // Declared after the image, the lock is let go before an image that is not made
    // goes, whose end takes it.
    MutexLocker guard(image->fOwner->lock);
    xcb_connection_t* connection = image->fOwner->connection;
    if (!connection)
        return nullptr;
    image->fPrivate = xcb_generate_id(connection);
    xcb_create_pixmap(
        connection, 24, image->fPrivate, root, uint16(bitmap->Width()), uint16(bitmap->Height()));
    // The bitmap's memory does not hold the pixels until they are fetched.
    image->fPending = true;
    return image.release();
}

X11Image* X11Image::CreateShared(
    const std::shared_ptr<X11ImageOwner>& owner, xcb_window_t root, const BBitmap* bitmap)
{
    std::unique_ptr<X11Image> image(new X11Image(owner, root, bitmap));
    // Declared after the image, the lock is let go before a refused image goes, whose
    // end takes it.
    MutexLocker guard(image->fOwner->lock);
    xcb_connection_t* connection = image->fOwner->connection;
    if (!connection || !image->_Share(connection))
        return nullptr;
    return image.release();
}

bool X11Image::_Share(xcb_connection_t* connection)
{
    if (fBitmap->_SharedMemoryFd() < 0)
        return false;
    // The pages the server is about to write are made now, in the file alone: the server
    // then finds them there instead of making each one new as it writes (several times
    // slower for shared memory), and this process maps none of them.
    fallocate(fBitmap->_SharedMemoryFd(), 0, 0, off_t(fBitmap->BitsLength()));
    // xcb closes the descriptor it sends: the server gets a copy of the bitmap's own.
    int fd = dup(fBitmap->_SharedMemoryFd());
    if (fd < 0)
        return false;
    xcb_shm_seg_t segment = xcb_generate_id(connection);
    xcb_void_cookie_t attach = xcb_shm_attach_fd_checked(connection, segment, fd, 0);
    xcb_pixmap_t pixmap = xcb_generate_id(connection);
    xcb_void_cookie_t create = xcb_shm_create_pixmap_checked(connection, pixmap, fRoot,
        uint16(fBitmap->Width()), uint16(fBitmap->Height()), 24, segment, 0);
    XcbReply<xcb_generic_error_t> attachError = await_check(connection, attach);
    XcbReply<xcb_generic_error_t> createError = await_check(connection, create);
    bool failed = attachError || createError;
    if (failed && !attachError)
        xcb_shm_detach(connection, segment);
    if (failed)
        return false;
    fSegment = segment;
    fShared = pixmap;
    return true;
}

X11Image::~X11Image()
{
    MutexLocker guard(fOwner->lock);
    X11Display::ConnectionUse use(fOwner->display);
    xcb_connection_t* connection = fOwner->connection;
    if (!connection || xcb_connection_has_error(connection))
        return;
    if (fPicture)
        xcb_render_free_picture(connection, fPicture);
    if (fPrivate)
        xcb_free_pixmap(connection, fPrivate);
    if (fShared) {
        xcb_free_pixmap(connection, fShared);
        xcb_shm_detach(connection, fSegment);
        // Before the memory goes: the server must not write into it after its unmapping.
        await_server(connection);
    } else {
        xcb_flush(connection);
    }
}

void X11Image::Sync()
{
    if (!fPending.load(std::memory_order_acquire))
        return;
    MutexLocker guard(fOwner->lock);
    X11Display::ConnectionUse use(fOwner->display);
    xcb_connection_t* connection = fOwner->connection;
    if (!connection)
        return;
    if (fPrivate) {
        // The program reads the pixels: they come into its memory, which is shared from
        // now on, and the server's own copy goes.
        uint16 width = uint16(fBitmap->Width()), height = uint16(fBitmap->Height());
        if (_Share(connection)) {
            xcb_gcontext_t gc = xcb_generate_id(connection);
            uint32 values[] = { 0 };
            xcb_create_gc(connection, gc, fShared, XCB_GC_GRAPHICS_EXPOSURES, values);
            xcb_copy_area(connection, fPrivate, fShared, gc, 0, 0, 0, 0, width, height);
            xcb_free_gc(connection, gc);
        } else {
            // A server that shares no memory after all: through the socket, in pieces.
            uint8* bits = static_cast<uint8*>(fBitmap->_RawBits());
            int32 stride = fBitmap->BytesPerRow();
            int32 rows = std::max(int32((256 * 1024) / stride), 1);
            for (int32 y = 0; y < height; y += rows) {
                int32 count = std::min(rows, height - y);
                XcbReply<xcb_get_image_reply_t> reply = await_reply(xcb_get_image_reply, connection,
                    xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, fPrivate, 0, int16(y),
                        width, uint16(count), ~0u));
                if (reply && xcb_get_image_data_length(reply.get()) >= stride * count)
                    memcpy(bits + int64(y) * stride, xcb_get_image_data(reply.get()),
                        size_t(stride) * size_t(count));
            }
        }
        if (fPicture)
            xcb_render_free_picture(connection, fPicture);
        fPicture = 0;
        xcb_free_pixmap(connection, fPrivate);
        fPrivate = 0;
        fPending = true;
    }
    if (!fPending.exchange(false))
        return;
    // Any reply comes after every request before it has been carried out.
    await_server(connection);
}

xcb_render_picture_t X11Image::Picture(xcb_render_pictformat_t format)
{
    if (!fPicture && fOwner->connection && Pixmap()) {
        fPicture = xcb_generate_id(fOwner->connection);
        xcb_render_create_picture(fOwner->connection, fPicture, Pixmap(), format, 0, nullptr);
    }
    return fPicture;
}

// Captures into the server's image of a bitmap.

bool X11Display::_CapturesInServer()
{
    // The pixmaps share the bitmap's layout only when the screen's pixels are the bitmap's,
    // and the bitmap's memory can become one only through a descriptor.
    return fRootFormat.IsNative() && fScreen->root_depth == 24 && UsesSharedMemory()
        && fSharedMemoryKind == X11SharedMemory::kFileDescriptor && fSharedPixmaps;
}

bool X11Display::CaptureScreen(BBitmap* bitmap, BRect source)
{
    X11Display::ConnectionUse use(this);
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32
        || bitmap->_SharedMemoryFd() < 0 || bitmap->BytesPerRow() != bitmap->Width() * 4)
        return false;
    if (!_CapturesInServer())
        return false;
    pixman_box32_t box;
    int32 width, height;
    if (!_CaptureExtent(*bitmap, source, &box, &width, &height))
        return false;

    MutexLocker guard(fCaptureLock);
    if (!fCaptureGC) {
        // The windows on the screen are the root's children: a copy includes them. The
        // foreground stays 0, for the part of a new pixmap that no capture reaches.
        fCaptureGC = xcb_generate_id(fConnection);
        uint32 values[] = { XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS, 0 };
        xcb_create_gc(fConnection, fCaptureGC, fRoot,
            XCB_GC_SUBWINDOW_MODE | XCB_GC_GRAPHICS_EXPOSURES, values);
    }
    X11Image* image = dynamic_cast<X11Image*>(bitmap->_DisplayImage());
    if (!image || image->Display() != this) {
        bool fresh = !bitmap->_PixelsTouched();
        image = fresh ? X11Image::CreatePrivate(fImageOwner, fRoot, bitmap)
                      : X11Image::CreateShared(fImageOwner, fRoot, bitmap);
        if (!image) {
            // A server that shares no pixmaps after all: the client reads the screen.
            fSharedPixmaps = false;
            return false;
        }
        bitmap->_SetDisplayImage(image);
        if (fresh && (width < bitmap->Width() || height < bitmap->Height())) {
            // What the capture leaves of the pixmap holds what the bitmap does: zeros.
            xcb_rectangle_t beyond[] = {
                { int16(width), 0, uint16(bitmap->Width() - width), uint16(bitmap->Height()) },
                { 0, int16(height), uint16(width), uint16(bitmap->Height() - height) },
            };
            MutexLocker imageGuard(image->Lock());
            xcb_poly_fill_rectangle(fConnection, image->Pixmap(), fCaptureGC, 2, beyond);
        }
    } else {
        // Windows composed from this picture and still to make their backgrounds make them
        // now, before the picture changes under them.
        MutexLocker windowsGuard(fLock);
        for (auto& [id, mapping] : fWindows)
            mapping.window->_MakePendingBackground();
    }
    MutexLocker imageGuard(image->Lock());
    xcb_copy_area(fConnection, fRoot, image->Pixmap(), fCaptureGC, int16(box.x1), int16(box.y1), 0,
        0, uint16(width), uint16(height));
    image->MarkWritten();
    image->MarkCaptured(box.x1, box.y1, width, height);
    xcb_flush(fConnection);
    return true;
}

void X11Display::_ResolveRender()
{
    _AskExtensions();
    if (!fRenderAsked)
        return;
    XcbReply<xcb_render_query_version_reply_t> version
        = await_reply(xcb_render_query_version_reply, fConnection, fRenderVersionCookie);
    XcbReply<xcb_render_query_pict_formats_reply_t> formats
        = await_reply(xcb_render_query_pict_formats_reply, fConnection, fRenderFormatsCookie);
    // Solid fills (the constant alpha) came with RENDER 0.10.
    bool solidFills = version && (version->major_version > 0 || version->minor_version >= 10);
    if (formats && solidFills) {
        for (xcb_render_pictforminfo_iterator_t it
             = xcb_render_query_pict_formats_formats_iterator(formats.get());
             it.rem; xcb_render_pictforminfo_next(&it)) {
            const xcb_render_pictforminfo_t* info = it.data;
            const xcb_render_directformat_t& d = info->direct;
            if (info->type == XCB_RENDER_PICT_TYPE_DIRECT && info->depth == 24 && d.red_shift == 16
                && d.red_mask == 0xff && d.green_shift == 8 && d.green_mask == 0xff
                && d.blue_shift == 0 && d.blue_mask == 0xff && d.alpha_mask == 0) {
                fRenderFormat = info->id;
                break;
            }
        }
    }
}

bool X11Display::ScreenComposited()
{
    X11Display::ConnectionUse use(this);
    _AskExtensions();
    // Without the atom nothing can be known: the picture is drawn, which is right on
    // every screen.
    if (!fCompositorAtom)
        return true;
    xcb_get_selection_owner_cookie_t cookie;
    {
        MutexLocker guard(fCompositorLock);
        cookie = fCompositorOwnerAsked ? fCompositorOwnerCookie
                                       : xcb_get_selection_owner(fConnection, fCompositorAtom);
        fCompositorOwnerAsked = false;
    }
    XcbReply<xcb_get_selection_owner_reply_t> owner
        = await_reply(xcb_get_selection_owner_reply, fConnection, cookie);
    return !owner || owner->owner != XCB_NONE;
}

xcb_render_pictformat_t X11Display::RenderFormat()
{
    std::call_once(fRenderOnce, [this] { _ResolveRender(); });
    return fRenderFormat;
}

// Windows the server composes.

uint32 X11Window::_Compose(xcb_render_picture_t target, xcb_render_picture_t source,
    const CompositeContent& content, bool overPhoto)
{
    BRect drawn = content.imageArea;
    if (overPhoto && drawn.IsValid() && content.alpha < 255) {
        // The target shows the picture already: the colour at the rest of its alpha,
        // premultiplied, over it is the same blend to the last bit (both round each
        // product once: colour x (255 - alpha) and picture x alpha), in one pass.
        Region rest(content.area);
        rest.Exclude(drawn);
        uint32 first = 0;
        if (!rest.IsEmpty()) {
            std::vector<xcb_rectangle_t> area = rectangles(rest);
            first = xcb_render_fill_rectangles(fConnection, XCB_RENDER_PICT_OP_SRC, target,
                render_color(content.colour, 255), uint32(area.size()), area.data())
                        .sequence;
        }
        uint8 cover = uint8(255 - content.alpha);
        auto premultiplied
            = [cover](uint8 channel) { return uint16((channel * cover + 127) / 255 * 257); };
        xcb_render_color_t tint
            = { premultiplied(content.colour.red), premultiplied(content.colour.green),
                  premultiplied(content.colour.blue), uint16(cover * 257) };
        Region tinted(drawn);
        tinted.IntersectWith(content.area);
        std::vector<xcb_rectangle_t> area = rectangles(tinted);
        uint32 over = xcb_render_fill_rectangles(
            fConnection, XCB_RENDER_PICT_OP_OVER, target, tint, uint32(area.size()), area.data())
                          .sequence;
        return first ? first : over;
    }
    // The colour, then the picture over it at the constant alpha: the painter's own
    // arithmetic (the server's RENDER is pixman too on most servers), in one pass each.
    std::vector<xcb_rectangle_t> area = rectangles(content.area);
    xcb_void_cookie_t first = xcb_render_fill_rectangles(fConnection, XCB_RENDER_PICT_OP_SRC,
        target, render_color(content.colour, 255), uint32(area.size()), area.data());
    if (drawn.IsValid() && source) {
        xcb_render_picture_t mask = XCB_NONE;
        if (content.alpha < 255) {
            mask = xcb_generate_id(fConnection);
            xcb_render_create_solid_fill(fConnection, mask, render_color({}, content.alpha));
            // The alpha is premultiplied too: only the alpha channel counts in a mask.
        }
        pixman_box32_t box = to_box(drawn);
        xcb_render_composite(fConnection, XCB_RENDER_PICT_OP_OVER, source, mask, target,
            int16(box.x1 - int32(std::floor(content.imageOrigin.x))),
            int16(box.y1 - int32(std::floor(content.imageOrigin.y))), 0, 0, int16(box.x1),
            int16(box.y1), uint16(box.x2 - box.x1), uint16(box.y2 - box.y1));
        if (mask)
            xcb_render_free_picture(fConnection, mask);
    }
    return first.sequence;
}

bool X11Window::Composite(const CompositeContent& content)
{
    X11Display::ConnectionUse use(fDisplay);
    X11Image* image = dynamic_cast<X11Image*>(content.image);
    if (!image || image->Display() != fDisplay || !fDisplay->WindowFormat().IsNative()
        || fDisplay->WindowDepth() != 24)
        return false;
    xcb_render_pictformat_t format = fDisplay->RenderFormat();
    if (!format)
        return false;
    // Before the buffer's lock, which is taken after the display's.
    fDisplay->_WindowComposed(this, content.colour, content.alpha);
    MutexLocker guard(fBufferLock);
    // A new composition starts from a background that is there.
    if (fBackgroundPending)
        _MakeBackground();
    MutexLocker imageGuard(image->Lock());
    // A window that is on the screen as soon as the server has read its map (no window
    // manager handles it) is composed straight onto the screen: the first frame then costs
    // the server no new pixmap, whose fresh pages are most of the time a background takes.
    // The background is made once something needs it: an exposure, a new composition, a
    // capture into the same image. Only a picture the server alone writes can wait so.
    if (!fBackground && fShown && (fSpec.screenCover || fSpec.isMenu) && !image->Shared()
        && image->Pixmap()) {
        if (!fWindowPicture) {
            fWindowPicture = xcb_generate_id(fConnection);
            xcb_render_create_picture(fConnection, fWindowPicture, fWindow, format, 0, nullptr);
        }
        if (fPendingSource)
            xcb_render_free_picture(fConnection, fPendingSource);
        fPendingSource = xcb_generate_id(fConnection);
        xcb_render_create_picture(fConnection, fPendingSource, image->Pixmap(), format, 0, nullptr);
        fPendingContent = content;
        fPendingContent.image = nullptr;
        fPendingStrips.clear();
        // A window with no background shows, once mapped, the screen as it was: where the
        // picture is the capture of that very screen and nothing of the window has been
        // drawn yet, the screen shows the picture already and the colour alone is blended
        // over it. Under a compositing manager a window has contents of its own, which
        // start empty, so there the picture is drawn.
        // Only what lies on the screen counts: the window and its picture may reach beyond
        // the screen's edges, where nothing shows.
        int32 windowX = int32(std::floor(fSpec.outer.left));
        int32 windowY = int32(std::floor(fSpec.outer.top));
        pixman_box32_t screen = to_box(fDisplay->ScreenFrame());
        pixman_box32_t imageBox = to_box(content.imageArea);
        imageBox.x1 = std::max(imageBox.x1, screen.x1 - windowX);
        imageBox.y1 = std::max(imageBox.y1, screen.y1 - windowY);
        imageBox.x2 = std::min(imageBox.x2, screen.x2 - windowX);
        imageBox.y2 = std::min(imageBox.y2, screen.y2 - windowY);
        int32 originX = int32(std::floor(content.imageOrigin.x));
        int32 originY = int32(std::floor(content.imageOrigin.y));
        pixman_box32_t inImage = { imageBox.x1 - originX, imageBox.y1 - originY,
            imageBox.x2 - originX, imageBox.y2 - originY };
        bool overPhoto = !fPresented && content.imageArea.IsValid() && imageBox.x1 < imageBox.x2
            && imageBox.y1 < imageBox.y2
            && image->HoldsRoot(inImage, windowX + originX, windowY + originY)
            && !fDisplay->ScreenComposited();
        fPaintedSequence = _Compose(fWindowPicture, fPendingSource, fPendingContent, overPhoto);
        fBackgroundPending = true;
    } else {
        if (!fBackground) {
            fBackground = xcb_generate_id(fConnection);
            xcb_create_pixmap(
                fConnection, 24, fBackground, fWindow, uint16(fWidth), uint16(fHeight));
            fBackgroundPicture = xcb_generate_id(fConnection);
            xcb_render_create_picture(
                fConnection, fBackgroundPicture, fBackground, format, 0, nullptr);
        }
        _Compose(fBackgroundPicture, image->Picture(format), content);
        uint32 values[] = { fBackground };
        xcb_change_window_attributes(fConnection, fWindow, XCB_CW_BACK_PIXMAP, values);
        // The server paints the window from its background now, and on every exposure.
        xcb_clear_area(fConnection, 0, fWindow, 0, 0, 0, 0);
    }
    fComposed = true;
    fPresented = true;
    fExposedEarly.MakeEmpty();
    xcb_flush(fConnection);
    return true;
}

void X11Window::_MakeBackground()
{
    xcb_render_pictformat_t format = fDisplay->RenderFormat();
    fBackground = xcb_generate_id(fConnection);
    xcb_create_pixmap(fConnection, 24, fBackground, fWindow, uint16(fWidth), uint16(fHeight));
    fBackgroundPicture = xcb_generate_id(fConnection);
    xcb_render_create_picture(fConnection, fBackgroundPicture, fBackground, format, 0, nullptr);
    _Compose(fBackgroundPicture, fPendingSource, fPendingContent);
    for (const Strip& strip : fPendingStrips) {
        xcb_put_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, fBackground, fGC, uint16(strip.width),
            uint16(strip.height), int16(strip.x), int16(strip.y), 0, 24,
            uint32(strip.pixels.size()), strip.pixels.data());
    }
    // The window shows these pixels already: it only takes them as its background.
    uint32 values[] = { fBackground };
    xcb_change_window_attributes(fConnection, fWindow, XCB_CW_BACK_PIXMAP, values);
    xcb_render_free_picture(fConnection, fPendingSource);
    fPendingSource = 0;
    fPendingStrips.clear();
    fBackgroundPending = false;
}

void X11Window::_MakePendingBackground()
{
    MutexLocker guard(fBufferLock);
    if (fBackgroundPending) {
        _MakeBackground();
        xcb_flush(fConnection);
    }
}

void X11Window::PresentImage(pixman_image_t* image, BPoint where)
{
    X11Display::ConnectionUse use(fDisplay);
    {
        MutexLocker guard(fBufferLock);
        if (fComposed) {
            // Into the background, which the server then shows; onto the screen, and kept
            // for the background, while that is still to be made.
            int32 x = int32(std::floor(where.x)), y = int32(std::floor(where.y));
            int32 width = pixman_image_get_width(image);
            int32 height = pixman_image_get_height(image);
            int32 stride = pixman_image_get_stride(image);
            const uint8* data = reinterpret_cast<const uint8*>(pixman_image_get_data(image));
            xcb_drawable_t target = fBackgroundPending ? fWindow : fBackground;
            int32 rowsPerPiece
                = std::max(int32(fDisplay->ImagePieceBytes() / uint32(width * 4)), 1);
            for (int32 row = 0; row < height; row += rowsPerPiece) {
                int32 rows = std::min(rowsPerPiece, height - row);
                xcb_put_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, target, fGC, uint16(width),
                    uint16(rows), int16(x), int16(y + row), 0, 24, uint32(stride * rows),
                    data + int64(row) * stride);
                if (fBackgroundPending) {
                    fPendingStrips.push_back(Strip { x, y + row, width, rows,
                        std::vector<uint8>(
                            data + int64(row) * stride, data + int64(row + rows) * stride) });
                }
            }
            if (!fBackgroundPending) {
                xcb_clear_area(
                    fConnection, 0, fWindow, int16(x), int16(y), uint16(width), uint16(height));
            }
            xcb_flush(fConnection);
            return;
        }
    }
    DisplayWindow::PresentImage(image, where);
}

void X11Window::_LeaveComposite()
{
    if (fPendingSource)
        xcb_render_free_picture(fConnection, fPendingSource);
    fPendingSource = 0;
    fPendingStrips.clear();
    fBackgroundPending = false;
    if (fWindowPicture)
        xcb_render_free_picture(fConnection, fWindowPicture);
    fWindowPicture = 0;
    if (fComposed) {
        uint32 values[] = { XCB_BACK_PIXMAP_NONE };
        xcb_change_window_attributes(fConnection, fWindow, XCB_CW_BACK_PIXMAP, values);
        fComposed = false;
    }
    if (fBackground) {
        xcb_render_free_picture(fConnection, fBackgroundPicture);
        xcb_free_pixmap(fConnection, fBackground);
    }
    fBackground = 0;
    fBackgroundPicture = 0;
}

} // namespace BPrivate
