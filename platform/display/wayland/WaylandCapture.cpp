// Screen capture on a Wayland compositor through wlr-screencopy: every output is copied
// at once, without the cursor, into shared-memory buffers of the format the compositor
// asks for, and each is composed into the bitmap at its place in device pixels, turned
// upright when the compositor says its rows come bottom first. An output at the display's
// scale is copied pixel for pixel; one at another scale is resampled to its device size. The capture waits on an event queue of its own, on
// the calling thread, while the reader thread goes on with the rest.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "Bitmap.h"
#include "WaylandDisplay.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace BPrivate {

namespace {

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
        close(fd);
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

} // namespace

status_t WaylandDisplay::ReadScreen(BBitmap* bitmap, BRect source)
{
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32)
        return B_BAD_VALUE;
    std::lock_guard<std::mutex> guard(fCaptureLock);
    if (!fScreencopy) {
        if (!fToldNoCapture) {
            fToldNoCapture = true;
            fprintf(stderr,
                "%s: the Wayland compositor at %s offers no screen copy "
                "(zwlr_screencopy_manager_v1); the backdrop shows the tint alone\n",
                program_invocation_short_name, fName.c_str());
        }
        return B_ERROR;
    }

    wl_event_queue* queue = wl_display_create_queue(fDisplay);
    auto* manager = static_cast<zwlr_screencopy_manager_v1*>(wl_proxy_create_wrapper(fScreencopy));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(manager), queue);
    std::vector<Capture> captures;
    for (const WaylandOutput& output : Outputs()) {
        Capture capture;
        capture.output = output;
        captures.push_back(capture);
    }
    for (Capture& capture : captures) {
        // Without the cursor: overlay_cursor 0.
        capture.frame
            = zwlr_screencopy_manager_v1_capture_output(manager, 0, capture.output.output);
        zwlr_screencopy_frame_v1_add_listener(capture.frame, &kFrameListener, &capture);
    }
    for (;;) {
        bool waiting = false;
        for (Capture& capture : captures) {
            if (capture.ready || capture.failed)
                continue;
            // Version 3 lists every kind of buffer it takes before it wants one.
            bool described = capture.described && (fScreencopyVersion < 3 || capture.described3);
            if (!capture.copying && described) {
                capture.copying = true;
                if (make_buffer(fShm, &capture))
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
        if (wl_display_dispatch_queue(fDisplay, queue) < 0)
            _ConnectionLost();
    }

    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8,
        bitmap->Bounds().IntegerWidth() + 1, bitmap->Bounds().IntegerHeight() + 1,
        static_cast<uint32_t*>(bitmap->Bits()), bitmap->BytesPerRow());
    bool any = false;
    for (Capture& capture : captures) {
        if (capture.ready && target) {
            compose(capture, target, int32(capture.output.device.left) - int32(source.left),
                int32(capture.output.device.top) - int32(source.top));
            any = true;
        }
        zwlr_screencopy_frame_v1_destroy(capture.frame);
        if (capture.buffer)
            wl_buffer_destroy(capture.buffer);
        if (capture.data)
            munmap(capture.data, capture.size);
    }
    if (target)
        pixman_image_unref(target);
    wl_proxy_wrapper_destroy(manager);
    wl_event_queue_destroy(queue);
    return any ? B_OK : B_ERROR;
}

} // namespace BPrivate
