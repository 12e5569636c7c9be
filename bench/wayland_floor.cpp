// SPDX-License-Identifier: MIT
// The floor for start-up on Wayland: the least work a client must do to show a dialog over
// a dimmed copy of the screen under a compositor with the layer shell and screen copy
// (wlroots). One screen copy of the first output into shared memory, dimmed there in one
// pass (the tint blended over it, as the program does: a compositor offers no way to
// have it dimmed for the client), shown on one overlay layer surface covering the output,
// and a grey surface of the dialog's size in the middle of it. It waits until it is ended.
//
// The tint is the backdrop's: 160/255 of (0, 0, 60) over the screen.
//
//   wayland_floor [WIDTH HEIGHT]   the dialog's size in pixels (default 420 x 272)
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <pixman.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The protocol names an argument "namespace".
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

wl_compositor* gCompositor = nullptr;
wl_shm* gShm = nullptr;
wl_output* gOutput = nullptr;
zwlr_screencopy_manager_v1* gCopier = nullptr;
zwlr_layer_shell_v1* gLayers = nullptr;

void global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t)
{
    if (strcmp(interface, wl_compositor_interface.name) == 0)
        gCompositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (strcmp(interface, wl_shm_interface.name) == 0)
        gShm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (strcmp(interface, wl_output_interface.name) == 0 && !gOutput)
        gOutput
            = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0)
        gCopier = static_cast<zwlr_screencopy_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
    else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        gLayers = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
}

void global_remove(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener kRegistry = { global, global_remove };

struct Copy {
    uint32_t format = 0, width = 0, height = 0, stride = 0;
    bool described = false, done = false, failed = false;
};

void on_buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width,
    uint32_t height, uint32_t stride)
{
    auto* copy = static_cast<Copy*>(data);
    *copy = Copy { format, width, height, stride, true, false, false };
}
void on_flags(void*, zwlr_screencopy_frame_v1*, uint32_t)
{
}
void on_ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t)
{
    static_cast<Copy*>(data)->done = true;
}
void on_failed(void* data, zwlr_screencopy_frame_v1*)
{
    static_cast<Copy*>(data)->failed = true;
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
const zwlr_screencopy_frame_v1_listener kCopy
    = { on_buffer, on_flags, on_ready, on_failed, on_damage, on_dmabuf, on_buffer_done };

struct Layer {
    zwlr_layer_surface_v1* layer = nullptr;
    wl_surface* surface = nullptr;
    bool configured = false;
};

void on_configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t, uint32_t)
{
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    static_cast<Layer*>(data)->configured = true;
}
void on_closed(void*, zwlr_layer_surface_v1*)
{
    exit(0);
}
const zwlr_layer_surface_v1_listener kLayer = { on_configure, on_closed };

// A buffer of shared memory; its pixels in `pixels`.
wl_buffer* make_buffer(
    uint32_t width, uint32_t height, uint32_t stride, uint32_t format, void** pixels)
{
    size_t size = size_t(stride) * height;
    int fd = memfd_create("floor", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(size)) != 0)
        return nullptr;
    *pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    wl_shm_pool* pool = wl_shm_create_pool(gShm, fd, int32_t(size));
    wl_buffer* buffer = wl_shm_pool_create_buffer(
        pool, 0, int32_t(width), int32_t(height), int32_t(stride), format);
    wl_shm_pool_destroy(pool);
    close(fd);
    return *pixels == MAP_FAILED ? nullptr : buffer;
}

void make_layer(Layer* layer, uint32_t width, uint32_t height, uint32_t anchors)
{
    layer->surface = wl_compositor_create_surface(gCompositor);
    layer->layer = zwlr_layer_shell_v1_get_layer_surface(
        gLayers, layer->surface, gOutput, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "floor");
    zwlr_layer_surface_v1_add_listener(layer->layer, &kLayer, layer);
    zwlr_layer_surface_v1_set_size(layer->layer, width, height);
    zwlr_layer_surface_v1_set_anchor(layer->layer, anchors);
    zwlr_layer_surface_v1_set_exclusive_zone(layer->layer, -1);
    wl_surface_commit(layer->surface);
}

void show(Layer* layer, wl_buffer* buffer)
{
    wl_surface_attach(layer->surface, buffer, 0, 0);
    wl_surface_damage(layer->surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(layer->surface);
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t dialogWidth = 420, dialogHeight = 272;
    if (argc == 3) {
        dialogWidth = uint32_t(atoi(argv[1]));
        dialogHeight = uint32_t(atoi(argv[2]));
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        fprintf(stderr, "wayland_floor: no compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, nullptr);
    wl_display_roundtrip(display);
    if (!gCompositor || !gShm || !gOutput || !gCopier || !gLayers) {
        fprintf(stderr, "wayland_floor: the compositor lacks the layer shell or screen copy\n");
        return 1;
    }
    // The surfaces first: their first commits change nothing on the screen.
    Layer cover, dialog;
    make_layer(&cover, 0, 0,
        ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
            | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    make_layer(&dialog, dialogWidth, dialogHeight, 0);

    // One screen copy.
    Copy copy;
    zwlr_screencopy_frame_v1* frame
        = zwlr_screencopy_manager_v1_capture_output(gCopier, 0, gOutput);
    zwlr_screencopy_frame_v1_add_listener(frame, &kCopy, &copy);
    while (!copy.described && !copy.failed) {
        if (wl_display_dispatch(display) < 0)
            return 1;
    }
    void* pixels = nullptr;
    wl_buffer* photo = copy.failed
        ? nullptr
        : make_buffer(copy.width, copy.height, copy.stride, copy.format, &pixels);
    if (!photo)
        return 1;
    zwlr_screencopy_frame_v1_copy(frame, photo);
    while (!copy.done && !copy.failed) {
        if (wl_display_dispatch(display) < 0)
            return 1;
    }
    if (copy.failed)
        return 1;

    // Dimmed in one pass: the tint over the copy, in place.
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, int(copy.width),
        int(copy.height), static_cast<uint32_t*>(pixels), int(copy.stride));
    pixman_color_t tint = { 0, 0, uint16_t((60 * 160 + 127) / 255 * 257), 160 * 257 };
    pixman_box32_t all = { 0, 0, int32_t(copy.width), int32_t(copy.height) };
    pixman_image_fill_boxes(PIXMAN_OP_OVER, image, &tint, 1, &all);
    pixman_image_unref(image);

    // The dialog's grey.
    void* grey = nullptr;
    wl_buffer* panel
        = make_buffer(dialogWidth, dialogHeight, dialogWidth * 4, WL_SHM_FORMAT_XRGB8888, &grey);
    if (!panel)
        return 1;
    memset(grey, 0xd8, size_t(dialogWidth) * dialogHeight * 4);

    while (!cover.configured || !dialog.configured) {
        if (wl_display_dispatch(display) < 0)
            return 1;
    }
    show(&cover, photo);
    show(&dialog, panel);
    while (wl_display_dispatch(display) >= 0) { }
    return 0;
}
