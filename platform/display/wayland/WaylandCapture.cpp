// SPDX-License-Identifier: MIT
// Screen capture on a Wayland compositor through wlr-screencopy: every output is copied
// at once, without the cursor, into shared-memory buffers of the format the compositor
// asks for. CaptureScreen keeps those buffers as the bitmap's display image when they can
// be shown as they are (WaylandImage.h); otherwise, and in ReadScreen, each is composed
// into the bitmap at its place in device pixels, turned upright when the compositor says
// its rows come bottom first. An output at the display's scale is copied pixel for pixel;
// one at another scale is resampled to its device size. The capture waits on an event
// queue of its own, on the calling thread, while the reader thread goes on with the rest.
#include <errno.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Bitmap.h"
#include "DesktopShot.h"
#include "WaylandDisplay.h"
#include "WaylandImage.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace BPrivate {

namespace {

    bool env_set(const char* name)
    {
        const char* value = getenv(name);
        return value && *value && strcmp(value, "0") != 0;
    }

    struct Capture {
        WaylandOutput output;
        zwlr_screencopy_frame_v1* frame = nullptr;
        pixman_format_code_t format = pixman_format_code_t(0);
        uint32 shmFormat = 0;
        int32 width = 0;
        int32 height = 0;
        int32 stride = 0;
        bool described = false;
        bool described3 = false;
        bool copying = false;
        bool yInvert = false;
        bool ready = false;
        bool failed = false;
        wl_buffer* buffer = nullptr;
        int fd = -1;
        void* data = nullptr;
        size_t size = 0;
    };

    // The pixman format that reads a wl_shm format; 0 for those it does not know.
    pixman_format_code_t pixman_format_for(uint32 format)
    {
        switch (format) {
        case WL_SHM_FORMAT_ARGB8888:
        case WL_SHM_FORMAT_XRGB8888:
            return PIXMAN_x8r8g8b8;
        case WL_SHM_FORMAT_ABGR8888:
        case WL_SHM_FORMAT_XBGR8888:
            return PIXMAN_x8b8g8r8;
        case WL_SHM_FORMAT_ARGB2101010:
        case WL_SHM_FORMAT_XRGB2101010:
            return PIXMAN_x2r10g10b10;
        case WL_SHM_FORMAT_ABGR2101010:
        case WL_SHM_FORMAT_XBGR2101010:
            return PIXMAN_x2b10g10r10;
        case WL_SHM_FORMAT_RGB565:
            return PIXMAN_r5g6b5;
        default:
            return pixman_format_code_t(0);
        }
    }

    void frame_buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
        uint32_t height, uint32_t stride)
    {
        auto* capture = static_cast<Capture*>(data);
        pixman_format_code_t pixman = pixman_format_for(format);
        if (capture->described || !pixman)
            return;
        capture->described = true;
        capture->format = pixman;
        capture->shmFormat = format;
        capture->width = int32(width);
        capture->height = int32(height);
        capture->stride = int32(stride);
    }

    void frame_flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags)
    {
        static_cast<Capture*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    }

    void frame_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
    {
        static_cast<Capture*>(data)->ready = true;
    }

    void frame_failed(void* data, zwlr_screencopy_frame_v1*)
    {
        static_cast<Capture*>(data)->failed = true;
    }

    void frame_damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t)
    {
    }

    void frame_linux_dmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
    {
    }

    void frame_buffer_done(void* data, zwlr_screencopy_frame_v1*)
    {
        static_cast<Capture*>(data)->described3 = true;
    }

    const zwlr_screencopy_frame_v1_listener kFrameListener = { frame_buffer, frame_flags,
        frame_ready, frame_failed, frame_damage, frame_linux_dmabuf, frame_buffer_done };

    bool make_buffer(wl_shm* shm, Capture* capture)
    {
        capture->size = size_t(capture->stride) * size_t(capture->height);
        int fd = memfd_create("calventide-capture", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        if (ftruncate(fd, off_t(capture->size)) != 0) {
            close(fd);
            return false;
        }
        void* data = mmap(nullptr, capture->size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            close(fd);
            return false;
        }
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int32(capture->size));
        capture->buffer = wl_shm_pool_create_buffer(
            pool, 0, capture->width, capture->height, capture->stride, capture->shmFormat);
        wl_shm_pool_destroy(pool);
        capture->fd = fd;
        capture->data = data;
        return true;
    }

    // Draws the copy of one output into `target` at (x, y), at the output's device size.
    void compose(const Capture& capture, pixman_image_t* target, int32 x, int32 y)
    {
        pixman_image_t* source = pixman_image_create_bits(capture.format, capture.width,
            capture.height, static_cast<uint32_t*>(capture.data), capture.stride);
        if (!source)
            return;
        int32 width = capture.output.device.IntegerWidth() + 1;
        int32 height = capture.output.device.IntegerHeight() + 1;
        double scaleX = double(capture.width) / width;
        double scaleY = double(capture.height) / height;
        if (capture.yInvert || scaleX != 1 || scaleY != 1) {
            // Destination pixel centres map to source points: scaled, and flipped top to
            // bottom for a copy whose rows come bottom first.
            pixman_transform_t transform;
            pixman_transform_init_identity(&transform);
            transform.matrix[0][0] = pixman_double_to_fixed(scaleX);
            transform.matrix[1][1] = pixman_double_to_fixed(capture.yInvert ? -scaleY : scaleY);
            if (capture.yInvert)
                transform.matrix[1][2] = pixman_int_to_fixed(capture.height);
            pixman_image_set_transform(source, &transform);
            if (scaleX != 1 || scaleY != 1)
                pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
        pixman_image_composite32(
            PIXMAN_OP_SRC, source, nullptr, target, 0, 0, 0, 0, x, y, width, height);
        pixman_image_unref(source);
    }

    // Everything a capture holds that is still its own.
    void release(Capture& capture)
    {
        if (capture.frame)
            zwlr_screencopy_frame_v1_destroy(capture.frame);
        if (capture.buffer)
            wl_buffer_destroy(capture.buffer);
        if (capture.data)
            munmap(capture.data, capture.size);
        if (capture.fd >= 0)
            close(capture.fd);
        capture.frame = nullptr;
        capture.buffer = nullptr;
        capture.data = nullptr;
        capture.fd = -1;
    }

    // Copies every output into a buffer of its own, all at once, waiting on a queue of
    // its own; false when the connection is lost. The captures that worked are ready.
    // Reads and dispatches the queue's events, waiting until `deadline` at most: 1 when
    // some were dispatched, 0 when the time ran out, -1 when the connection is lost.
    int dispatch_queue_until(
        wl_display* display, wl_event_queue* queue, std::chrono::steady_clock::time_point deadline)
    {
        if (wl_display_prepare_read_queue(display, queue) != 0)
            return wl_display_dispatch_queue_pending(display, queue) < 0 ? -1 : 1;
        wl_display_flush(display);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd = { wl_display_get_fd(display), POLLIN, 0 };
        int ready = left.count() > 0 ? poll(&fd, 1, int(left.count())) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(display);
            return ready < 0 && errno != EINTR ? -1 : (ready < 0 ? 1 : 0);
        }
        if (wl_display_read_events(display) < 0)
            return -1;
        return wl_display_dispatch_queue_pending(display, queue) < 0 ? -1 : 1;
    }

    // Copies the outputs. With `damageUntil`, each copy waits for something to be drawn on
    // its output first (an output just made, whose desktop is not drawn yet), until then
    // at most; `*late` then says the time ran out.
    bool capture_outputs(wl_display* display, zwlr_screencopy_manager_v1* screencopy,
        uint32 version, wl_shm* shm, const std::vector<WaylandOutput>& outputs,
        std::vector<Capture>* captures,
        std::optional<std::chrono::steady_clock::time_point> damageUntil = std::nullopt,
        bool* late = nullptr)
    {
        wl_event_queue* queue = wl_display_create_queue(display);
        auto* manager
            = static_cast<zwlr_screencopy_manager_v1*>(wl_proxy_create_wrapper(screencopy));
        wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), queue);
        for (const WaylandOutput& output : outputs) {
            Capture capture;
            capture.output = output;
            captures->push_back(capture);
        }
        for (Capture& capture : *captures) {
            // Without the cursor: overlay_cursor 0.
            capture.frame
                = zwlr_screencopy_manager_v1_capture_output(manager, 0, capture.output.output);
            zwlr_screencopy_frame_v1_add_listener(capture.frame, &kFrameListener, &capture);
        }
        bool connected = true;
        for (;;) {
            bool waiting = false;
            for (Capture& capture : *captures) {
                if (capture.ready || capture.failed)
                    continue;
                // Version 3 lists every kind of buffer it takes before it wants one.
                bool described = capture.described && (version < 3 || capture.described3);
                if (!capture.copying && described) {
                    capture.copying = true;
                    if (make_buffer(shm, &capture) && damageUntil && version >= 2)
                        zwlr_screencopy_frame_v1_copy_with_damage(capture.frame, capture.buffer);
                    else if (capture.buffer)
                        zwlr_screencopy_frame_v1_copy(capture.frame, capture.buffer);
                    else
                        capture.failed = true;
                } else if (!capture.copying && capture.described3) {
                    // No buffer of shared memory in a format this program reads.
                    capture.failed = true;
                }
                waiting = waiting || !capture.failed;
            }
            if (!waiting)
                break;
            int dispatched = damageUntil ? dispatch_queue_until(display, queue, *damageUntil)
                                         : wl_display_dispatch_queue(display, queue);
            if (dispatched < 0) {
                connected = false;
                break;
            }
            // (wl_display_dispatch_queue may dispatch nothing and wait again.)
            if (dispatched == 0 && damageUntil) {
                if (late)
                    *late = true;
                break;
            }
        }
        // The frames' events are all in; their objects go back to the default queue's
        // keeping as they are destroyed.
        wl_proxy_wrapper_destroy(manager);
        if (!connected)
            return false;
        for (Capture& capture : *captures) {
            if (capture.frame) {
                zwlr_screencopy_frame_v1_destroy(capture.frame);
                capture.frame = nullptr;
            }
        }
        wl_event_queue_destroy(queue);
        return true;
    }

    // Composes each ready capture into the bitmap; false when none was.
    bool compose_all(const std::vector<Capture>& captures, BBitmap* bitmap, BRect source)
    {
        // The bitmap's own pixels: one a device pixel, whatever its bounds in points.
        pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, bitmap->Width(),
            bitmap->Height(), static_cast<uint32_t*>(bitmap->Bits()), bitmap->BytesPerRow());
        bool any = false;
        for (const Capture& capture : captures) {
            if (capture.ready && target) {
                compose(capture, target, int32(capture.output.device.left) - int32(source.left),
                    int32(capture.output.device.top) - int32(source.top));
                any = true;
            }
        }
        if (target)
            pixman_image_unref(target);
        return any;
    }

    // Whether a capture can be shown as it is: the output's own size, rows top first, in a
    // 32-bit format whose bytes are those of an x8r8g8b8 image.
    bool shown_as_is(const Capture& capture)
    {
        return capture.ready && !capture.yInvert
            && capture.width == capture.output.device.IntegerWidth() + 1
            && capture.height == capture.output.device.IntegerHeight() + 1
            && capture.stride >= capture.width * 4
            && (capture.shmFormat == WL_SHM_FORMAT_XRGB8888
                || capture.shmFormat == WL_SHM_FORMAT_ARGB8888);
    }

} // namespace

status_t WaylandDisplay::ReadScreen(BBitmap* bitmap, BRect source)
{
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32)
        return B_BAD_VALUE;
    MutexLocker guard(fCaptureLock);
    if (!fScreencopy) {
        std::string why;
        if (_ReadDesktopShot(bitmap, source, &why))
            return B_OK;
        if (!fToldNoCapture) {
            fToldNoCapture = true;
            fprintf(stderr,
                "%s: the Wayland compositor at %s offers no screen copy "
                "(zwlr_screencopy_manager_v1) and %s; the backdrop shows the tint alone\n",
                program_invocation_short_name, fName.c_str(), why.c_str());
        }
        return B_ERROR;
    }

    std::vector<Capture> captures;
    if (!capture_outputs(fDisplay, fScreencopy, fScreencopyVersion, fShm, Outputs(), &captures))
        _ConnectionLost();
    bool any = compose_all(captures, bitmap, source);
    for (Capture& capture : captures)
        release(capture);
    return any ? B_OK : B_ERROR;
}

bool WaylandDisplay::_ReadDesktopShot(BBitmap* bitmap, BRect source, std::string* why)
{
    if (env_set("CALVENTIDE_WAYLAND_NO_DESKTOP_SHOT")) {
        *why = "the desktop's screenshot service is left out of use";
        return false;
    }
    DesktopShot shot;
    if (!shot.Connect(why))
        return false;
    // The whole wait, whatever the service: the dialog shows after it.
    const int timeoutMs = 3000;
    auto started = std::chrono::steady_clock::now();
    auto left = [&] {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        return std::max(int(timeoutMs - spent.count()), 1);
    };
    std::vector<DesktopShot::Picture> pictures;
    std::vector<Capture> captures;
    std::vector<WaylandOutput> outputs = Outputs();
    if (shot.HasKWin()) {
        // One output at a time, each at its own pixels.
        pictures.resize(outputs.size());
        for (size_t i = 0; i < outputs.size(); i++) {
            if (!shot.CaptureKWinOutput(outputs[i].name, left(), &pictures[i], why))
                return false;
            Capture capture;
            capture.output = outputs[i];
            captures.push_back(capture);
        }
    } else {
        // The portal's picture is the whole layout, from the corner of all outputs.
        pictures.resize(1);
        if (!shot.CapturePortal(left(), &pictures[0], why))
            return false;
        Capture capture;
        capture.output.device = ScreenFrame();
        captures.push_back(capture);
    }
    for (size_t i = 0; i < captures.size(); i++) {
        captures[i].format = PIXMAN_x8r8g8b8;
        captures[i].width = pictures[i].width;
        captures[i].height = pictures[i].height;
        captures[i].stride = pictures[i].stride;
        captures[i].data = pictures[i].pixels.data();
        captures[i].ready = true;
    }
    bool any = compose_all(captures, bitmap, source);
    if (!any)
        *why = "the desktop's screenshot held nothing";
    return any;
}

bool WaylandDisplay::CaptureScreen(BBitmap* bitmap, BRect source)
{
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32)
        return false;
    MutexLocker guard(fCaptureLock);
    if (!fScreencopy)
        return false;
    std::vector<Capture> captures;
    if (!capture_outputs(fDisplay, fScreencopy, fScreencopyVersion, fShm, Outputs(), &captures))
        _ConnectionLost();
    bool asIs = !captures.empty();
    for (const Capture& capture : captures)
        asIs = asIs && shown_as_is(capture);
    if (!asIs) {
        // Turned, scaled or of another format: the pixels come here, as ReadScreen has them.
        bitmap->_SetDisplayImage(nullptr);
        bool any = compose_all(captures, bitmap, source);
        for (Capture& capture : captures)
            release(capture);
        return any;
    }
    std::vector<std::shared_ptr<WaylandFrame>> frames;
    for (Capture& capture : captures)
        frames.push_back(_KeepFrame(&capture));
    BPoint origin(std::floor(source.left), std::floor(source.top));
    bitmap->_SetDisplayImage(new WaylandImage(this, bitmap, origin, std::move(frames)));
    return true;
}

std::shared_ptr<WaylandFrame> WaylandDisplay::_KeepFrame(void* data)
{
    Capture& capture = *static_cast<Capture*>(data);
    // A surface shows the frame as x8r8g8b8 whatever the capture's format: its fourth
    // byte is not alpha.
    wl_buffer* shown = capture.buffer;
    if (capture.shmFormat != WL_SHM_FORMAT_XRGB8888) {
        wl_shm_pool* pool = wl_shm_create_pool(fShm, capture.fd, int32(capture.size));
        shown = wl_shm_pool_create_buffer(
            pool, 0, capture.width, capture.height, capture.stride, WL_SHM_FORMAT_XRGB8888);
        wl_shm_pool_destroy(pool);
    }
    // Where the frame lies on the screen, in device pixels.
    auto frame = std::make_shared<WaylandFrame>(fImageOwner, capture.fd, capture.data, capture.size,
        capture.buffer, shown, capture.output.device, capture.stride);
    capture.fd = -1;
    capture.data = nullptr;
    capture.buffer = nullptr;
    release(capture);
    return frame;
}

std::shared_ptr<WaylandFrame> WaylandDisplay::_CaptureOutput(
    const WaylandOutput& output, int stillMs, int withinMs)
{
    MutexLocker guard(fCaptureLock);
    if (!fScreencopy)
        return nullptr;
    auto releaseAll = [](std::vector<Capture>* captures) {
        for (Capture& capture : *captures)
            release(capture);
        captures->clear();
    };
    // Copied as it is, then again each time something is drawn on it, until it stays the
    // same for `stillMs` (its desktop is drawn) or `withinMs` have passed.
    std::vector<Capture> kept;
    if (!capture_outputs(fDisplay, fScreencopy, fScreencopyVersion, fShm, { output }, &kept))
        _ConnectionLost();
    using Clock = std::chrono::steady_clock;
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(withinMs);
    while (Clock::now() < end && fScreencopyVersion >= 2) {
        std::vector<Capture> next;
        bool late = false;
        Clock::time_point until = std::min(end, Clock::now() + std::chrono::milliseconds(stillMs));
        if (!capture_outputs(
                fDisplay, fScreencopy, fScreencopyVersion, fShm, { output }, &next, until, &late))
            _ConnectionLost();
        if (late) {
            releaseAll(&next);
            break;
        }
        releaseAll(&kept);
        kept = std::move(next);
    }
    if (kept.size() != 1 || !shown_as_is(kept[0])) {
        releaseAll(&kept);
        return nullptr;
    }
    return _KeepFrame(&kept[0]);
}

// The frames.

WaylandFrame::WaylandFrame(const std::shared_ptr<WaylandImageOwner>& owner, int fd, void* data,
    size_t size, wl_buffer* buffer, wl_buffer* shown, BRect place, int32 stride)
    : fOwner(owner)
    , fFd(fd)
    , fData(data)
    , fSize(size)
    , fBuffer(buffer)
    , fShown(shown)
    , fPlace(place)
    , fStride(stride)
{
}

WaylandFrame::~WaylandFrame()
{
    {
        MutexLocker guard(fOwner->lock);
        if (fOwner->display) {
            if (fShown != fBuffer)
                wl_buffer_destroy(fShown);
            wl_buffer_destroy(fBuffer);
        }
    }
    munmap(fData, fSize);
    close(fFd);
}

uint32* WaylandFrame::_Row(int32 y) const
{
    return reinterpret_cast<uint32*>(static_cast<uint8*>(fData) + size_t(y) * size_t(fStride));
}

void WaylandFrame::_Drop(int32 firstRow, int32 rows) const
{
    size_t page = size_t(sysconf(_SC_PAGESIZE));
    size_t from = size_t(firstRow) * size_t(fStride) / page * page;
    size_t to = std::min(fSize, size_t(firstRow + rows) * size_t(fStride));
    if (to > from)
        madvise(static_cast<uint8*>(fData) + from, to - from, MADV_DONTNEED);
}

namespace {

    // Rows at a time between two drops: a quarter of a megabyte.
    int32 band_rows(int32 stride)
    {
        return std::max(int32((256 * 1024) / std::max(stride, 1)), 1);
    }

} // namespace

bool WaylandFrame::Dim(const void* holder, const BlendInPlace& blend, BRect picture)
{
    MutexLocker guard(fLock);
    if (fHolder && fHolder != holder)
        return false;
    if (fBlend) {
        // Dimmed already: good as it is for the same blend of the same picture.
        if (fBlend->alpha != blend.alpha || fBlend->colour.red != blend.colour.red
            || fBlend->colour.green != blend.colour.green
            || fBlend->colour.blue != blend.colour.blue)
            return false;
        fHolder = holder;
        return true;
    }
    fHolder = holder;
    int32 width = fPlace.IntegerWidth() + 1;
    int32 height = fPlace.IntegerHeight() + 1;
    // The picture in the frame's own pixels.
    BRect inside = picture & fPlace;
    int32 x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    if (inside.IsValid()) {
        x1 = int32(inside.left - fPlace.left);
        x2 = int32(inside.right - fPlace.left) + 1;
        y1 = int32(inside.top - fPlace.top);
        y2 = int32(inside.bottom - fPlace.top) + 1;
    }
    uint32 colour = blend.Colour();
    int32 band = band_rows(fStride);
    for (int32 top = 0; top < height; top += band) {
        int32 rows = std::min(band, height - top);
        for (int32 y = top; y < top + rows; y++) {
            uint32* row = _Row(y);
            if (y < y1 || y >= y2) {
                std::fill(row, row + width, colour);
                continue;
            }
            std::fill(row, row + x1, colour);
            blend.Blend(row + x1, x2 - x1);
            std::fill(row + x2, row + width, colour);
        }
        // A fault maps the pages around it too, some of them in the stretch before.
        int32 from = std::max(top - band, 0);
        _Drop(from, top + rows - from);
    }
    fBlend = std::make_unique<BlendInPlace>(blend);
    return true;
}

void WaylandFrame::Release(const void* holder)
{
    MutexLocker guard(fLock);
    if (fHolder == holder)
        fHolder = nullptr;
}

void WaylandFrame::CopyOut(BRect area, uint8* bits, int32 stride, BPoint origin)
{
    MutexLocker guard(fLock);
    area = area & fPlace;
    if (!area.IsValid())
        return;
    int32 x1 = int32(area.left - fPlace.left);
    int32 width = area.IntegerWidth() + 1;
    int32 y1 = int32(area.top - fPlace.top);
    int32 y2 = int32(area.bottom - fPlace.top) + 1;
    int32 band = band_rows(fStride);
    for (int32 top = y1; top < y2; top += band) {
        int32 rows = std::min(band, y2 - top);
        for (int32 y = top; y < top + rows; y++) {
            const uint32* from = _Row(y) + x1;
            auto* to
                = reinterpret_cast<uint32*>(bits + int64(fPlace.top + float(y) - origin.y) * stride
                    + int64(fPlace.left + float(x1) - origin.x) * 4);
            if (fBlend)
                fBlend->Restore(from, to, width);
            else
                std::copy(from, from + width, to);
        }
        int32 from = std::max(top - band, y1);
        _Drop(from, top + rows - from);
    }
}

// The image.

WaylandImage::WaylandImage(WaylandDisplay* display, const BBitmap* bitmap, BPoint origin,
    std::vector<std::shared_ptr<WaylandFrame>> frames)
    : fDisplay(display)
    , fBitmap(bitmap)
    , fOrigin(origin)
    , fFrames(std::move(frames))
{
}

BRect WaylandImage::Area() const
{
    return BRect(fOrigin.x, fOrigin.y, fOrigin.x + float(fBitmap->Width() - 1),
        fOrigin.y + float(fBitmap->Height() - 1));
}

void WaylandImage::Sync()
{
    MutexLocker guard(fLock);
    if (!fPending)
        return;
    fPending = false;
    BRect bitmap = Area();
    auto* bits = static_cast<uint8*>(fBitmap->_RawBits());
    for (const auto& frame : fFrames)
        frame->CopyOut(bitmap, bits, fBitmap->BytesPerRow(), fOrigin);
}

} // namespace BPrivate
