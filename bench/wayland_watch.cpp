// SPDX-License-Identifier: MIT
// Watches one pixel of a Wayland compositor's first output through wlr-screencopy, as
// fast as the compositor answers, until it is (or is no longer) a given colour, and
// prints the CLOCK_REALTIME time of that moment in nanoseconds. Prints "ready" once it is
// watching, so that the program to be timed can be started after it.
//   wayland_watch X Y RRGGBB is|not TIMEOUT_MS
// Exit status 0 when the pixel got there, 1 on a timeout or an error.
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

wl_shm* gShm = nullptr;
wl_output* gOutput = nullptr;
zwlr_screencopy_manager_v1* gManager = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (strcmp(interface, wl_shm_interface.name) == 0)
        gShm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (strcmp(interface, wl_output_interface.name) == 0 && !gOutput)
        gOutput = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0)
        gManager = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
}

void global_remove(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener kRegistry = { global, global_remove };

struct Frame {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    bool described = false;
    bool done = false;
    bool failed = false;
};

void on_buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
    uint32_t height, uint32_t stride)
{
    auto* frame = static_cast<Frame*>(data);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->stride = stride;
    frame->described = true;
}
void on_flags(void*, zwlr_screencopy_frame_v1*, uint32_t)
{
}
void on_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
{
    static_cast<Frame*>(data)->done = true;
}
void on_failed(void* data, zwlr_screencopy_frame_v1*)
{
    static_cast<Frame*>(data)->failed = true;
}
void on_damage(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t)
{
}
void on_dmabuf(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
{
}
void on_buffer_done(void*, zwlr_screencopy_frame_v1*)
{
}

const zwlr_screencopy_frame_v1_listener kFrame
    = { on_buffer, on_flags, on_ready, on_failed, on_damage, on_dmabuf, on_buffer_done };

long long now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// One pixel at (x, y) as 0xRRGGBB, or -1.
long read_pixel(wl_display* display, int x, int y)
{
    Frame frame;
    zwlr_screencopy_frame_v1* copy
        = zwlr_screencopy_manager_v1_capture_output_region(gManager, 0, gOutput, x, y, 1, 1);
    zwlr_screencopy_frame_v1_add_listener(copy, &kFrame, &frame);
    while (!frame.described && !frame.failed) {
        if (wl_display_dispatch(display) < 0)
            return -1;
    }
    long pixel = -1;
    if (!frame.failed) {
        size_t size = size_t(frame.stride) * frame.height;
        int fd = memfd_create("watch", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
            return -1;
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        wl_shm_pool* pool = wl_shm_create_pool(gShm, fd, int32_t(size));
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, int32_t(frame.width),
            int32_t(frame.height), int32_t(frame.stride), frame.format);
        zwlr_screencopy_frame_v1_copy(copy, buffer);
        while (!frame.done && !frame.failed) {
            if (wl_display_dispatch(display) < 0)
                break;
        }
        // The formats a headless sway offers are 32-bit ones with red in bits 16 to 23.
        if (frame.done)
            pixel = long(*static_cast<uint32_t*>(data) & 0xffffff);
        wl_buffer_destroy(buffer);
        wl_shm_pool_destroy(pool);
        munmap(data, size);
        close(fd);
    }
    zwlr_screencopy_frame_v1_destroy(copy);
    return pixel;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        fprintf(stderr, "usage: wayland_watch X Y RRGGBB is|not TIMEOUT_MS\n");
        return 1;
    }
    int x = atoi(argv[1]);
    int y = atoi(argv[2]);
    long colour = strtol(argv[3], nullptr, 16);
    bool want = strcmp(argv[4], "is") == 0;
    long long deadline = now_ns() + atoll(argv[5]) * 1000000LL;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return 1;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (!gShm || !gOutput || !gManager)
        return 1;
    printf("ready\n");
    fflush(stdout);
    while (now_ns() < deadline) {
        long pixel = read_pixel(display, x, y);
        if (pixel < 0)
            return 1;
        if ((pixel == colour) == want) {
            printf("%lld\n", now_ns());
            return 0;
        }
    }
    return 1;
}
