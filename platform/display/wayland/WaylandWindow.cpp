// SPDX-License-Identifier: MIT
#include "WaylandWindow.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "BlendInPlace.h"
#include "Message.h"
#include "PixelGrid.h"
#include "WaylandDisplay.h"
#include "WaylandImage.h"
#include "WindowStack.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"
// The generated header names a parameter `namespace`, which C++ reserves.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace BPrivate {

namespace {

    int32 extent(float from, float to)
    {
        return std::max(int32(std::floor(to) - std::floor(from)) + 1, 1);
    }

    const uint32 kAllEdges = ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM
        | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT;

    void layer_configure(
        void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height)
    {
        auto* piece = static_cast<WaylandWindow::Piece*>(data);
        piece->window->_Configured(piece, serial, width, height);
    }

    void layer_closed(void* data, zwlr_layer_surface_v1*)
    {
        auto* piece = static_cast<WaylandWindow::Piece*>(data);
        piece->window->_Closed(piece);
    }

    const zwlr_layer_surface_v1_listener kLayerListener = { layer_configure, layer_closed };

    void xdg_surface_configure(void* data, xdg_surface*, uint32_t serial)
    {
        auto* piece = static_cast<WaylandWindow::Piece*>(data);
        piece->window->_Configured(piece, serial, 0, 0);
    }

    const xdg_surface_listener kXdgSurfaceListener = { xdg_surface_configure };

    void popup_configure(void*, xdg_popup*, int32_t, int32_t, int32_t, int32_t)
    {
    }

    void popup_done(void* data, xdg_popup*)
    {
        auto* piece = static_cast<WaylandWindow::Piece*>(data);
        piece->window->_Closed(piece);
    }

    void popup_repositioned(void*, xdg_popup*, uint32_t)
    {
    }

    void toplevel_configure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*)
    {
        // The size is the kits' (or, full screen, the output's): nothing to follow.
    }

    void toplevel_close(void* data, xdg_toplevel*)
    {
        static_cast<WaylandWindow::Piece*>(data)->window->_CloseAsked();
    }

    void toplevel_configure_bounds(void*, xdg_toplevel*, int32_t, int32_t)
    {
    }

    void toplevel_capabilities(void*, xdg_toplevel*, wl_array*)
    {
    }

    const xdg_toplevel_listener kToplevelListener
        = { toplevel_configure, toplevel_close, toplevel_configure_bounds, toplevel_capabilities };

    // What the compositor knows the program's windows by: the name of its desktop entry.
    const char* const kAppId = "calventide-beos";

    const xdg_popup_listener kPopupListener = { popup_configure, popup_done, popup_repositioned };

    void frame_done(void* data, wl_callback*, uint32_t)
    {
        auto* piece = static_cast<WaylandWindow::Piece*>(data);
        piece->window->_FrameDone(piece);
    }

    const wl_callback_listener kFrameListener = { frame_done };

    void buffer_release(void* data, wl_buffer* buffer)
    {
        auto* piece = static_cast<WaylandWindow::Piece*>(data);
        piece->window->_Released(piece, buffer);
    }

    const wl_buffer_listener kBufferListener = { buffer_release };

    // Rectangles of a region moved by (dx, dy), for the requests that take them.
    template <typename Function> void for_each_box(const Region& region, Function function)
    {
        int n = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(region.Native(), &n);
        for (int i = 0; i < n; i++)
            function(boxes[i]);
    }

} // namespace

WaylandWindow::WaylandWindow(WaylandDisplay* display, const WindowSpec& spec)
    : fDisplay(display)
    , fSpec(spec)
{
    MutexLocker guard(fBufferLock);
    fCovers = _ComputeCovers();
    _AllocateBack();
}

WaylandWindow::~WaylandWindow()
{
    RecursiveMutexLocker displayGuard(fDisplay->Lock());
    // What was read for its surfaces is handled while the window is whole, and nothing
    // more is read until they are gone.
    WaylandDisplay::ReadsHeld held(fDisplay);
    fDisplay->_WindowDestroyed(this);
    MutexLocker guard(fBufferLock);
    _LeaveComposite();
    _DestroyPieces();
    if (fBack)
        pixman_image_unref(fBack);
    fDisplay->_Flush();
}

void WaylandWindow::_AllocateBack()
{
    fWidth = extent(fSpec.outer.left, fSpec.outer.right);
    fHeight = extent(fSpec.outer.top, fSpec.outer.bottom);
    if (fBack)
        pixman_image_unref(fBack);
    // Made when first drawn into (BackBuffer).
    fBack = nullptr;
    fShape = Region(BRect(0, 0, fWidth - 1, fHeight - 1));
    fValid.MakeEmpty();
    // What was composed was composed for the old size.
    _LeaveComposite();
}

pixman_image_t* WaylandWindow::BackBuffer()
{
    MutexLocker guard(fBufferLock);
    // Plain memory that pixman allocates; pages are only touched as they are drawn.
    if (!fBack)
        fBack = pixman_image_create_bits(PIXMAN_x8r8g8b8, fWidth, fHeight, nullptr, fWidth * 4);
    return fBack;
}

bool WaylandWindow::_ComputeCovers() const
{
    if (fSpec.isMenu)
        return false;
    BRect screen = fDisplay->ScreenFrame();
    return fSpec.outer.left <= screen.left && fSpec.outer.top <= screen.top
        && fSpec.outer.right >= screen.right && fSpec.outer.bottom >= screen.bottom;
}

uint32 WaylandWindow::KeyboardMode() const
{
    // A window given the focus holds the keyboard until the focus moves: that is the
    // only way a layer-shell client can be sure of it. The backdrop never asks.
    if (CoversScreen() || !takes_focus(fSpec.isMenu, fSpec.flags))
        return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    return ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE;
}

bool WaylandWindow::DescendsFrom(const WaylandWindow* window) const
{
    for (const WaylandWindow* parent = fParent; parent; parent = parent->fParent) {
        if (parent == window)
            return true;
    }
    return false;
}

void WaylandWindow::_Map(WaylandWindow* parent)
{
    MutexLocker guard(fBufferLock);
    _DestroyPieces();
    _MakePieces(parent);
}

void WaylandWindow::_Unmap()
{
    MutexLocker guard(fBufferLock);
    _DestroyPieces();
}

void WaylandWindow::_SetRootKeyboard(uint32 mode, bool again)
{
    MutexLocker guard(fBufferLock);
    if (fPieces.empty() || !fPieces[0]->layer)
        return;
    bool withdraw = again && mode != ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE
        && mode == fRootKeyboard && fPieces[0]->configured;
    if (withdraw) {
        // Two states, each applied by a commit of its own: none, then the mode again.
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            fPieces[0]->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        wl_surface_commit(fPieces[0]->surface);
        fRootKeyboard = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    }
    if (mode == fRootKeyboard)
        return;
    fRootKeyboard = mode;
    zwlr_layer_surface_v1_set_keyboard_interactivity(fPieces[0]->layer, mode);
    // A commit without a buffer keeps the one shown and applies the new state; before the
    // first configure, the commit that acknowledges it does.
    if (fPieces[0]->configured)
        wl_surface_commit(fPieces[0]->surface);
}

void WaylandWindow::_MakePieces(WaylandWindow* parent)
{
    fParent = nullptr;
    std::vector<WaylandOutput> outputs = fDisplay->Outputs();
    if (outputs.empty())
        return;
    bool covers = CoversScreen();
    int32 left = int32(std::floor(fSpec.outer.left));
    int32 top = int32(std::floor(fSpec.outer.top));
    // The frame in points: the kits put its edges on the screen's grid.
    PixelGrid grid(fDisplay->Scale());
    fCorner = grid.PointAt(BPoint(float(left), float(top)));
    BPoint far = grid.PointAt(BPoint(float(left + fWidth - 1), float(top + fHeight - 1)));
    int32 pointWidth = std::max(int32(far.x - fCorner.x) + 1, 1);
    int32 pointHeight = std::max(int32(far.y - fCorner.y) + 1, 1);
    Piece* parentPiece = nullptr;
    // A window stands on the output that holds its corner (the origin output when none
    // does), as a popup of the parent's surface there.
    BPoint corner = fCorner;
    auto holdsCorner = [corner](BPoint origin, int32 width, int32 height) {
        return corner.x >= origin.x && corner.y >= origin.y && corner.x < origin.x + float(width)
            && corner.y < origin.y + float(height);
    };
    if (!covers && parent) {
        MutexLocker parentGuard(parent->fBufferLock);
        for (auto& candidate : parent->fPieces) {
            if (!parentPiece
                || holdsCorner(candidate->origin, candidate->pointWidth, candidate->pointHeight))
                parentPiece = candidate.get();
        }
    }
    auto makeSurface = [&](Piece* piece) {
        piece->window = this;
        piece->surface = wl_compositor_create_surface(fDisplay->Compositor());
        if (wp_viewporter* viewporter = fDisplay->Viewporter())
            piece->viewport = wp_viewporter_get_viewport(viewporter, piece->surface);
        else if (grid.Scale() > 1)
            wl_surface_set_buffer_scale(piece->surface, int32(grid.Scale()));
    };
    bool layered = fDisplay->LayerShell() != nullptr;
    if (parentPiece) {
        fParent = parent;
        auto piece = std::make_unique<Piece>();
        makeSurface(piece.get());
        piece->origin = fCorner;
        _SetSize(piece.get(), pointWidth, pointHeight);
        // A toplevel's popup is made once the toplevel is on the screen: a compositor
        // may give one of an unmapped parent nowhere to stand (weston shows it never).
        if (!layered)
            piece->below = parentPiece;
        if (layered || parentPiece->shown) {
            _MakePopup(piece.get(), parentPiece);
            _SetRegions(piece.get());
            wl_surface_commit(piece->surface);
        }
        fDisplay->_AddSurface(piece->surface, this, piece->origin);
        fPieces.push_back(std::move(piece));
        return;
    }
    if (!covers) {
        auto holder = std::find_if(outputs.begin(), outputs.end(), [&](const WaylandOutput& o) {
            return holdsCorner(BPoint(float(o.x), float(o.y)), o.width, o.height);
        });
        if (holder != outputs.end())
            std::iter_swap(outputs.begin(), holder);
    }
    size_t count = covers ? outputs.size() : 1;
    // A cover's surface on an output is that output's whole frame: its own device pixels,
    // which may be one more or less than its logical size times a fractional scale.
    auto coverOutput = [&](Piece* piece, const WaylandOutput& output) {
        piece->origin = BPoint(float(output.x), float(output.y));
        piece->pointWidth = output.width;
        piece->pointHeight = output.height;
        piece->area = output.device.OffsetByCopy(float(-left), float(-top));
        if (piece->viewport)
            wp_viewport_set_destination(piece->viewport, output.width, output.height);
    };
    // The display gives the keyboard to the root under the focus window once all is made.
    fRootKeyboard = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
    for (size_t i = 0; i < count; i++) {
        const WaylandOutput& output = outputs[i];
        auto piece = std::make_unique<Piece>();
        makeSurface(piece.get());
        if (covers)
            piece->output = output.output;
        if (!layered) {
            if (covers) {
                coverOutput(piece.get(), output);
            } else {
                piece->origin = fCorner;
                _SetSize(piece.get(), pointWidth, pointHeight);
            }
            _MakeToplevel(piece.get(), covers ? output.output : nullptr);
        } else {
            piece->layer = zwlr_layer_shell_v1_get_layer_surface(fDisplay->LayerShell(),
                piece->surface, output.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY,
                program_invocation_short_name);
            zwlr_layer_surface_v1_add_listener(piece->layer, &kLayerListener, piece.get());
            // Other surfaces' exclusive zones (panels) move none of ours.
            zwlr_layer_surface_v1_set_exclusive_zone(piece->layer, -1);
            zwlr_layer_surface_v1_set_keyboard_interactivity(piece->layer, fRootKeyboard);
            if (covers) {
                zwlr_layer_surface_v1_set_anchor(piece->layer, kAllEdges);
                zwlr_layer_surface_v1_set_size(piece->layer, 0, 0);
                coverOutput(piece.get(), output);
            } else {
                zwlr_layer_surface_v1_set_anchor(piece->layer,
                    ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
                zwlr_layer_surface_v1_set_size(
                    piece->layer, uint32(pointWidth), uint32(pointHeight));
                // Margins from the output's corner, which is where the layout puts it.
                zwlr_layer_surface_v1_set_margin(
                    piece->layer, int32(fCorner.y) - output.y, 0, 0, int32(fCorner.x) - output.x);
                piece->origin = fCorner;
                _SetSize(piece.get(), pointWidth, pointHeight);
            }
        }
        if (fComposed) {
            piece->composed = _FrameFor(piece.get());
            // An output the screen copy did not see: the window draws itself anew, which
            // its first update finds cannot be composed.
            if (!piece->composed) {
                BMessage update(_UPDATE_);
                update.AddRect("_exposed", piece->area);
                fSpec.target.SendMessage(&update);
            }
        }
        _SetRegions(piece.get());
        wl_surface_commit(piece->surface);
        fDisplay->_AddSurface(piece->surface, this, piece->origin);
        fPieces.push_back(std::move(piece));
    }
}

bool WaylandWindow::IsComposed() const
{
    MutexLocker guard(fBufferLock);
    return fComposed;
}

void WaylandWindow::_AddOutput(
    const WaylandOutput& output, const std::shared_ptr<WaylandFrame>& frame)
{
    MutexLocker guard(fBufferLock);
    if (fPieces.empty() || !CoversScreen() || output.x < 0 || output.y < 0)
        return;
    for (auto it = fPieces.begin(); it != fPieces.end(); ++it) {
        Piece* piece = it->get();
        if (piece->output != output.output)
            continue;
        // Those made at the start stay; one added before for this output goes (nothing
        // stands on it: windows in front stand on the output that holds their corner).
        if (!piece->added)
            return;
        if (piece->composed) {
            piece->composed->Release(this);
            fFrames.erase(
                std::remove(fFrames.begin(), fFrames.end(), piece->composed), fFrames.end());
        }
        fDisplay->_RemoveSurface(piece->surface);
        _DestroyPiece(piece);
        fPieces.erase(it);
        break;
    }
    int32 left = int32(std::floor(fSpec.outer.left));
    int32 top = int32(std::floor(fSpec.outer.top));
    std::unique_ptr<Piece> piece = _MakeCoveringPiece(output, left, top);
    piece->added = true;
    if (fComposed) {
        // Photographed before anything of ours was on it, and dimmed as the others were,
        // all of it.
        if (frame && frame->Dim(this, BlendInPlace(fBlendColour, fBlendAlpha), frame->Place())) {
            fFrames.push_back(frame);
            piece->composed = frame;
        }
    }
    piece->pending = Region(piece->area);
    _SetRegions(piece.get());
    wl_surface_commit(piece->surface);
    fDisplay->_AddSurface(piece->surface, this, piece->origin);
    fPieces.push_back(std::move(piece));
}

std::unique_ptr<WaylandWindow::Piece> WaylandWindow::_MakeCoveringPiece(
    const WaylandOutput& output, int32 left, int32 top)
{
    auto piece = std::make_unique<Piece>();
    piece->window = this;
    piece->surface = wl_compositor_create_surface(fDisplay->Compositor());
    PixelGrid grid(fDisplay->Scale());
    if (wp_viewporter* viewporter = fDisplay->Viewporter())
        piece->viewport = wp_viewporter_get_viewport(viewporter, piece->surface);
    else if (grid.Scale() > 1)
        wl_surface_set_buffer_scale(piece->surface, int32(grid.Scale()));
    piece->output = output.output;
    piece->origin = BPoint(float(output.x), float(output.y));
    piece->pointWidth = output.width;
    piece->pointHeight = output.height;
    piece->area = output.device.OffsetByCopy(float(-left), float(-top));
    if (piece->viewport)
        wp_viewport_set_destination(piece->viewport, output.width, output.height);
    if (!fDisplay->LayerShell()) {
        _MakeToplevel(piece.get(), output.output);
        return piece;
    }
    piece->layer = zwlr_layer_shell_v1_get_layer_surface(fDisplay->LayerShell(), piece->surface,
        output.output, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, program_invocation_short_name);
    zwlr_layer_surface_v1_add_listener(piece->layer, &kLayerListener, piece.get());
    zwlr_layer_surface_v1_set_exclusive_zone(piece->layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        piece->layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    zwlr_layer_surface_v1_set_anchor(piece->layer, kAllEdges);
    zwlr_layer_surface_v1_set_size(piece->layer, 0, 0);
    return piece;
}

void WaylandWindow::_SetSize(Piece* piece, int32 width, int32 height)
{
    // The device pixels from the surface's corner to its far edge on the screen's grid,
    // seen from the corner's device pixel in the back buffer: at a whole scale, exactly
    // the size times the scale, as a buffer scale needs.
    PixelGrid grid(fDisplay->Scale());
    int32 x = grid.EdgeX(piece->origin.x) - grid.EdgeX(fCorner.x);
    int32 y = grid.EdgeY(piece->origin.y) - grid.EdgeY(fCorner.y);
    int32 deviceWidth = grid.EdgeX(piece->origin.x + float(width)) - grid.EdgeX(piece->origin.x);
    int32 deviceHeight = grid.EdgeY(piece->origin.y + float(height)) - grid.EdgeY(piece->origin.y);
    piece->pointWidth = width;
    piece->pointHeight = height;
    piece->area = BRect(float(x), float(y), float(x + std::max(deviceWidth, 1) - 1),
        float(y + std::max(deviceHeight, 1) - 1));
    if (piece->viewport)
        wp_viewport_set_destination(piece->viewport, width, height);
}

std::shared_ptr<WaylandFrame> WaylandWindow::_FrameFor(const Piece* piece) const
{
    // The surface's device pixels on the screen, as the frames' places are.
    PixelGrid grid(fDisplay->Scale());
    float left = float(grid.EdgeX(piece->origin.x));
    float top = float(grid.EdgeY(piece->origin.y));
    BRect place(left, top, left + piece->area.Width(), top + piece->area.Height());
    for (const auto& frame : fFrames) {
        if (frame->Place() == place)
            return frame;
    }
    return nullptr;
}

void WaylandWindow::_MakePopup(Piece* piece, Piece* parent)
{
    piece->xdgSurface = xdg_wm_base_get_xdg_surface(fDisplay->WmBase(), piece->surface);
    xdg_surface_add_listener(piece->xdgSurface, &kXdgSurfaceListener, piece);
    // At the window's frame, relative to the parent surface's corner, and left there even
    // where it would cross the output's edge: the kits chose the place.
    xdg_positioner* positioner = xdg_wm_base_create_positioner(fDisplay->WmBase());
    xdg_positioner_set_size(positioner, piece->pointWidth, piece->pointHeight);
    xdg_positioner_set_anchor_rect(positioner, int32(piece->origin.x - parent->origin.x),
        int32(piece->origin.y - parent->origin.y), 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_constraint_adjustment(positioner, XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_NONE);
    if (parent->layer) {
        piece->popup = xdg_surface_get_popup(piece->xdgSurface, nullptr, positioner);
        zwlr_layer_surface_v1_get_popup(parent->layer, piece->popup);
    } else {
        piece->popup = xdg_surface_get_popup(piece->xdgSurface, parent->xdgSurface, positioner);
    }
    xdg_positioner_destroy(positioner);
    xdg_popup_add_listener(piece->popup, &kPopupListener, piece);
}

void WaylandWindow::_MakeToplevel(Piece* piece, wl_output* output)
{
    piece->xdgSurface = xdg_wm_base_get_xdg_surface(fDisplay->WmBase(), piece->surface);
    xdg_surface_add_listener(piece->xdgSurface, &kXdgSurfaceListener, piece);
    piece->toplevel = xdg_surface_get_toplevel(piece->xdgSurface);
    xdg_toplevel_add_listener(piece->toplevel, &kToplevelListener, piece);
    xdg_toplevel_set_app_id(piece->toplevel, kAppId);
    xdg_toplevel_set_title(
        piece->toplevel, fSpec.title.empty() ? program_invocation_short_name : fSpec.title.c_str());
    if (output) {
        xdg_toplevel_set_fullscreen(piece->toplevel, output);
    } else {
        // The kits chose the size: the compositor is asked not to change it.
        xdg_toplevel_set_min_size(piece->toplevel, piece->pointWidth, piece->pointHeight);
        xdg_toplevel_set_max_size(piece->toplevel, piece->pointWidth, piece->pointHeight);
    }
}

void WaylandWindow::_CloseAsked()
{
    fDisplay->SendCloseRequest(this);
}

void WaylandWindow::_FreeBuffer(Buffer* buffer)
{
    if (buffer->buffer)
        wl_buffer_destroy(buffer->buffer);
    if (buffer->data)
        munmap(buffer->data, buffer->size);
    *buffer = Buffer();
}

void WaylandWindow::_DestroyPiece(Piece* piece)
{
    if (piece->frame)
        wl_callback_destroy(piece->frame);
    if (piece->popup)
        xdg_popup_destroy(piece->popup);
    if (piece->toplevel)
        xdg_toplevel_destroy(piece->toplevel);
    if (piece->xdgSurface)
        xdg_surface_destroy(piece->xdgSurface);
    if (piece->layer)
        zwlr_layer_surface_v1_destroy(piece->layer);
    if (piece->viewport)
        wp_viewport_destroy(piece->viewport);
    wl_surface_destroy(piece->surface);
    for (Buffer& buffer : piece->buffers)
        _FreeBuffer(&buffer);
}

void WaylandWindow::_DestroyPieces()
{
    fDisplay->_RemoveSurfaces(this);
    for (auto& piece : fPieces)
        _DestroyPiece(piece.get());
    fPieces.clear();
    fParent = nullptr;
}

void WaylandWindow::_SetRegions(Piece* piece)
{
    // Input and opacity follow the shape: a click beside the title tab goes to what is
    // below, and the compositor need not blend what is opaque. The regions are in the
    // surface's points; the shape's device pixels cover whole points of the window.
    Region shape = PixelGrid(fDisplay->Scale(), fCorner).ToPoints(fShape);
    if (CoversScreen())
        shape = Region(BRect(0, 0, float(piece->pointWidth - 1), float(piece->pointHeight - 1)));
    else
        shape.OffsetBy(int32(fCorner.x - piece->origin.x), int32(fCorner.y - piece->origin.y));
    wl_region* region = wl_compositor_create_region(fDisplay->Compositor());
    for_each_box(shape, [&](const pixman_box32_t& box) {
        wl_region_add(region, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
    });
    wl_surface_set_input_region(piece->surface, region);
    wl_surface_set_opaque_region(piece->surface, region);
    wl_region_destroy(region);
}

bool WaylandWindow::_MakeBuffer(Buffer* buffer, int32 width, int32 height)
{
    size_t stride = size_t(width) * 4;
    size_t size = stride * size_t(height);
    int fd = memfd_create("calventide-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return false;
    if (ftruncate(fd, off_t(size)) != 0) {
        close(fd);
        return false;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(fDisplay->Shm(), fd, int32(size));
    buffer->buffer
        = wl_shm_pool_create_buffer(pool, 0, width, height, int32(stride), WL_SHM_FORMAT_ARGB8888);
    wl_shm_pool_destroy(pool);
    close(fd);
    buffer->data = data;
    buffer->size = size;
    buffer->width = width;
    buffer->height = height;
    buffer->busy = false;
    return true;
}

void WaylandWindow::_Fill(Piece* piece, Buffer* buffer, const Region& area)
{
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_a8r8g8b8, buffer->width,
        buffer->height, static_cast<uint32_t*>(buffer->data), buffer->width * 4);
    if (!target)
        return;
    if (!fBack)
        fBack = pixman_image_create_bits(PIXMAN_x8r8g8b8, fWidth, fHeight, nullptr, fWidth * 4);
    int32 dx = int32(piece->area.left);
    int32 dy = int32(piece->area.top);
    BRect back(0, 0, fWidth - 1, fHeight - 1);
    // Inside the shape: the back buffer's pixels, made opaque (x8r8g8b8 as a source has
    // an alpha of one).
    Region drawn(area);
    drawn.IntersectWith(fShape);
    drawn.IntersectWith(back);
    pixman_image_t* source = fBack;
    for_each_box(drawn, [&](const pixman_box32_t& box) {
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, box.x1, box.y1, 0, 0,
            box.x1 - dx, box.y1 - dy, box.x2 - box.x1, box.y2 - box.y1);
    });
    // Outside the shape, see-through; beyond the back buffer (an output larger than the
    // window), black.
    auto fill = [&](const Region& region, const pixman_color_t& colour) {
        std::vector<pixman_box32_t> boxes;
        for_each_box(region, [&](const pixman_box32_t& box) {
            boxes.push_back({ box.x1 - dx, box.y1 - dy, box.x2 - dx, box.y2 - dy });
        });
        if (!boxes.empty()) {
            pixman_image_fill_boxes(
                PIXMAN_OP_SRC, target, &colour, int(boxes.size()), boxes.data());
        }
    };
    Region clear(area);
    clear.IntersectWith(back);
    pixman_region32_subtract(clear.Native(), clear.Native(), fShape.Native());
    fill(clear, pixman_color_t { 0, 0, 0, 0 });
    Region beyond(area);
    beyond.Exclude(back);
    fill(beyond, pixman_color_t { 0, 0, 0, 0xffff });
    pixman_image_unref(target);
}

void WaylandWindow::_Commit(Piece* piece, wl_buffer* buffer)
{
    wl_surface_attach(piece->surface, buffer, 0, 0);
    int32 dx = int32(piece->area.left);
    int32 dy = int32(piece->area.top);
    // The compositor shows the buffer before, which differs from this one in the new
    // pixels alone; a surface's first buffer is new everywhere.
    Region damage(piece->pending);
    if (!piece->attached)
        damage = Region(piece->area);
    piece->attached = true;
    for_each_box(damage, [&](const pixman_box32_t& box) {
        wl_surface_damage_buffer(
            piece->surface, box.x1 - dx, box.y1 - dy, box.x2 - box.x1, box.y2 - box.y1);
    });
    // No frame is drawn before the compositor asks for one.
    piece->frame = wl_surface_frame(piece->surface);
    wl_callback_add_listener(piece->frame, &kFrameListener, piece);
    wl_surface_commit(piece->surface);
    piece->pending.MakeEmpty();
    if (!piece->shown.exchange(true) && piece->toplevel)
        fRevealed = true;
}

void WaylandWindow::_RevealChildren()
{
    bool revealed;
    {
        MutexLocker guard(fBufferLock);
        revealed = fRevealed;
        fRevealed = false;
    }
    if (revealed)
        fDisplay->_ShowChildren(this);
}

void WaylandWindow::_SendAll()
{
    MutexLocker guard(fBufferLock);
    for (auto& piece : fPieces) {
        if (piece->below && !piece->popup && piece->below->shown) {
            _MakePopup(piece.get(), piece->below);
            _SetRegions(piece.get());
            wl_surface_commit(piece->surface);
        }
        _Send(piece.get());
    }
}

bool WaylandWindow::_Send(Piece* piece)
{
    if (!piece->configured || piece->frame || piece->pending.IsEmpty())
        return false;
    if (piece->below && !piece->below->shown)
        return false;
    int32 width = extent(piece->area.left, piece->area.right);
    int32 height = extent(piece->area.top, piece->area.bottom);
    if (fComposed && piece->composed) {
        // The frame is the surface's one buffer: the compositor only reads it, and it
        // never changes, so it is attached again without waiting for its release.
        _Commit(piece, piece->composed->Shown());
        // The surface's own buffers missed all of it.
        for (Buffer& buffer : piece->buffers)
            buffer.stale = Region(piece->area);
        return true;
    }
    Buffer* chosen = nullptr;
    Buffer* other = nullptr;
    for (Buffer& buffer : piece->buffers) {
        if (!buffer.busy && !chosen)
            chosen = &buffer;
        else
            other = &buffer;
    }
    // Both with the compositor: the next release sends what gathered meanwhile.
    if (!chosen)
        return false;
    if (chosen->buffer && (chosen->width != width || chosen->height != height))
        _FreeBuffer(chosen);
    if (!chosen->buffer) {
        if (!_MakeBuffer(chosen, width, height))
            return false;
        wl_buffer_add_listener(chosen->buffer, &kBufferListener, piece);
        chosen->stale = Region(piece->area);
    }
    Region area(piece->pending);
    area.Include(chosen->stale);
    area.IntersectWith(piece->area);
    _Fill(piece, chosen, area);
    chosen->stale.MakeEmpty();
    if (other && other->buffer)
        other->stale.Include(piece->pending);

    _Commit(piece, chosen->buffer);
    chosen->busy = true;
    // A frame shown before is replaced with this commit.
    piece->composed.reset();
    return true;
}

void WaylandWindow::Present(const Region& region)
{
    {
        MutexLocker guard(fBufferLock);
        Region area(region);
        area.IntersectWith(BRect(0, 0, fWidth - 1, fHeight - 1));
        if (area.IsEmpty())
            return;
        if (fComposed) {
            // The back buffer holds what is presented from now on.
            _LeaveComposite();
            fValid.MakeEmpty();
        }
        fValid.Include(area);
        for (auto& piece : fPieces) {
            Region part(area);
            part.IntersectWith(piece->area);
            piece->pending.Include(part);
            _Send(piece.get());
        }
    }
    _RevealChildren();
    fDisplay->_Flush();
}

void WaylandWindow::_Configured(Piece* piece, uint32 serial, uint32 width, uint32 height)
{
    _Acknowledge(piece, serial, width, height);
    _RevealChildren();
}

void WaylandWindow::_Acknowledge(Piece* piece, uint32 serial, uint32 width, uint32 height)
{
    MutexLocker guard(fBufferLock);
    if (piece->layer)
        zwlr_layer_surface_v1_ack_configure(piece->layer, serial);
    else
        xdg_surface_ack_configure(piece->xdgSurface, serial);
    // A size in points other than the one asked for (an output smaller than the
    // window): the device pixels of that size.
    if (width > 0 && height > 0
        && (int32(width) != piece->pointWidth || int32(height) != piece->pointHeight))
        _SetSize(piece, int32(width), int32(height));
    if (width > 0 && height > 0 && piece->composed
        && !(piece->composed->Place().Width() == piece->area.Width()
            && piece->composed->Place().Height() == piece->area.Height())) {
        // The compositor gave the surface another size than its output's: the window
        // draws itself instead.
        piece->composed.reset();
        BMessage update(_UPDATE_);
        update.AddRect("_exposed", piece->area);
        fSpec.target.SendMessage(&update);
    }
    if (!piece->configured) {
        piece->configured = true;
        // Whatever was drawn before the surface could take a buffer.
        Region drawn(fValid);
        drawn.IntersectWith(piece->area);
        piece->pending.Include(drawn);
    }
    // The acknowledgement takes effect with the next commit: the one of a new buffer, or
    // one of its own.
    if (!_Send(piece))
        wl_surface_commit(piece->surface);
}

void WaylandWindow::_Closed(Piece* piece)
{
    // The compositor took the surface away (its output went): nothing more is sent to it.
    MutexLocker guard(fBufferLock);
    piece->configured = false;
}

void WaylandWindow::_FrameDone(Piece* piece)
{
    MutexLocker guard(fBufferLock);
    if (piece->frame) {
        wl_callback_destroy(piece->frame);
        piece->frame = nullptr;
    }
    _Send(piece);
}

void WaylandWindow::_Released(Piece* piece, wl_buffer* released)
{
    MutexLocker guard(fBufferLock);
    for (Buffer& buffer : piece->buffers) {
        if (buffer.buffer == released)
            buffer.busy = false;
    }
    _Send(piece);
}

void WaylandWindow::Show()
{
    fDisplay->_WindowShown(this);
    fDisplay->_Flush();
}

void WaylandWindow::Hide()
{
    fDisplay->_WindowHidden(this);
    fDisplay->_Flush();
}

void WaylandWindow::SetFrame(BRect outer, BRect content)
{
    bool mapped;
    {
        MutexLocker guard(fBufferLock);
        bool resized = extent(outer.left, outer.right) != fWidth
            || extent(outer.top, outer.bottom) != fHeight;
        fSpec.outer = outer;
        fSpec.content = content;
        fCovers = _ComputeCovers();
        if (resized)
            _AllocateBack();
        mapped = !fPieces.empty();
    }
    // A new size or place is simplest to show through new surfaces, configured afresh.
    if (mapped) {
        fDisplay->_Remap(this);
        fDisplay->_Flush();
    }
}

void WaylandWindow::SetShape(const Region& shape)
{
    MutexLocker guard(fBufferLock);
    fShape = shape;
    fShape.IntersectWith(BRect(0, 0, fWidth - 1, fHeight - 1));
    for (auto& piece : fPieces) {
        _SetRegions(piece.get());
        // The see-through part changed: every pixel's alpha may have.
        Region drawn(fValid);
        drawn.IntersectWith(piece->area);
        piece->pending.Include(drawn);
        _Send(piece.get());
    }
    if (!fPieces.empty())
        fDisplay->_Flush();
}

void WaylandWindow::SetTitle(const char* title)
{
    // Layer surfaces have no title; the namespace (the program's name) is what the
    // compositor knows them by.
    MutexLocker guard(fBufferLock);
    fSpec.title = title ? title : "";
    // A toplevel's title is what the compositor's overview and window switcher show.
    for (auto& piece : fPieces) {
        if (piece->toplevel && !fSpec.title.empty())
            xdg_toplevel_set_title(piece->toplevel, fSpec.title.c_str());
    }
}

void WaylandWindow::SetAttributes(window_look look, window_feel feel, uint32 flags)
{
    {
        RecursiveMutexLocker displayGuard(fDisplay->Lock());
        MutexLocker guard(fBufferLock);
        fSpec.look = look;
        fSpec.feel = feel;
        fSpec.flags = flags;
    }
    fDisplay->_SetAttributes(this, feel, flags);
    fDisplay->_Flush();
}

void WaylandWindow::GrabPointer(bool grab)
{
    fDisplay->_SetGrab(this, grab);
}

void WaylandWindow::Activate()
{
    fDisplay->_Activate(this);
    fDisplay->_Flush();
}

bool WaylandWindow::Composite(const CompositeContent& content)
{
    auto* image = dynamic_cast<WaylandImage*>(content.image);
    if (!image || image->Display() != fDisplay || !BlendInPlace::Supports(content.alpha))
        return false;
    std::vector<WaylandOutput> outputs = fDisplay->Outputs();
    const std::vector<std::shared_ptr<WaylandFrame>>& frames = image->Frames();
    BPoint corner;
    {
        MutexLocker guard(fBufferLock);
        if (!CoversScreen() || outputs.size() != frames.size())
            return false;
        corner = BPoint(std::floor(fSpec.outer.left), std::floor(fSpec.outer.top));
    }
    // In screen coordinates: the picture's pixels must be the frames' own, where the
    // screen shows them, and every pixel of the bitmap that a frame holds must lie under
    // the picture, so that the frame can give it back.
    BPoint origin = image->Origin();
    if (content.imageOrigin.x + corner.x != origin.x
        || content.imageOrigin.y + corner.y != origin.y)
        return false;
    BRect picture = content.imageArea.IsValid() ? content.imageArea.OffsetByCopy(corner.x, corner.y)
                                                : BRect();
    BRect bitmap = image->Area();
    Region area(content.area);
    area.OffsetBy(corner.x, corner.y);
    for (const WaylandOutput& output : outputs) {
        // The output's device pixels, where its frame lies.
        BRect place = output.device;
        auto match = std::find_if(frames.begin(), frames.end(),
            [&](const std::shared_ptr<WaylandFrame>& frame) { return frame->Place() == place; });
        if (match == frames.end())
            return false;
        Region outside(place);
        pixman_region32_subtract(outside.Native(), outside.Native(), area.Native());
        BRect held = place & bitmap;
        if (!outside.IsEmpty()
            || (held.IsValid() && !(picture.IsValid() && picture.Contains(held))))
            return false;
    }
    BlendInPlace blend(content.colour, content.alpha);
    for (const auto& frame : frames) {
        if (!frame->Dim(this, blend, picture)) {
            for (const auto& other : frames)
                other->Release(this);
            return false;
        }
    }
    {
        MutexLocker guard(fBufferLock);
        fComposed = true;
        fFrames = frames;
        fBlendColour = content.colour;
        fBlendAlpha = content.alpha;
        fValid = Region(BRect(0, 0, fWidth - 1, fHeight - 1));
        for (auto& piece : fPieces) {
            piece->composed = _FrameFor(piece.get());
            if (!piece->composed) {
                // Made for an output since: the window draws itself.
                _LeaveComposite();
                return false;
            }
        }
        for (auto& piece : fPieces) {
            piece->pending = Region(piece->area);
            _Send(piece.get());
        }
    }
    _RevealChildren();
    fDisplay->_Flush();
    return true;
}

void WaylandWindow::_LeaveComposite()
{
    for (const auto& frame : fFrames)
        frame->Release(this);
    fFrames.clear();
    fComposed = false;
}

void WaylandWindow::PresentImage(pixman_image_t* image, BPoint where)
{
    {
        MutexLocker guard(fBufferLock);
        if (fComposed) {
            // The frames cover the content alone: decorations beside it fall on no surface.
            BRect strip(where.x, where.y, where.x + float(pixman_image_get_width(image) - 1),
                where.y + float(pixman_image_get_height(image) - 1));
            bool shown = false;
            for (auto& piece : fPieces)
                shown = shown || (strip & piece->area).IsValid();
            if (!shown)
                return;
        }
    }
    DisplayWindow::PresentImage(image, where);
}

} // namespace BPrivate
