// SPDX-License-Identifier: MIT
// A window on a Wayland compositor: surfaces on the overlay layer showing a back buffer
// that the kits draw into.
//
// A window that covers the whole screen (the backdrop) has one layer surface on every
// output, anchored to all four edges with an exclusive zone of -1, so that it covers
// panels too; each shows the part of the back buffer at its output's place. A window in
// front of others is an xdg_popup of the one just below it (of its surface on the output
// that holds the window's corner), placed at its frame: compositors differ in how they
// stack layer surfaces of one layer, but a popup always stands in front of its parent. A
// window shown alone is a layer surface of its own on the output that holds its corner
// (else the origin output), anchored at its top-left corner with margins that put it at
// its frame. Surfaces are made when the window is shown and destroyed when it is hidden
// (with the popups on them).
//
// Which window stands where and which one has the focus is the window stack's to say
// (WindowStack.h): the display puts the surfaces in its order, a popup on the one below.
// The keyboard goes to a layer surface and, through it, to the popups on it (Wayland
// gives a popup without a grab no keyboard of its own): the root surface under the focus
// window asks for the keyboard, exclusively, and keys go to the focus window.
//
// The back buffer holds device pixels; a surface is sized and placed in points (the
// compositor's logical pixels) and shows its part of the back buffer at the display's
// scale: as the surface's buffer scale when that is a whole number, else through a
// viewport whose destination is the surface's size in points.
//
// Presenting copies the changed region into one of two shared-memory buffers per
// surface (the one the compositor has released; each remembers what it missed while the
// other was shown), damages that region alone and commits; while a frame callback is
// outstanding, presents only gather their regions, so that no frame is drawn that the
// compositor would not show. The back buffer is made when the kits first draw.
//
// A screen-covering window whose content is a screen copy over a colour (the backdrop)
// is composed instead (Composite): each output's surface shows the copy's own buffer of
// that output, dimmed where it lies (WaylandImage.h), and nothing passes through the back
// buffer, which is never made. The compositor keeps the buffer and repaints from it; an
// exposure asks nothing of the window. Present ends it.
#pragma once

#include <pixman.h>
#include <wayland-client.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "Display.h"
#include "Mutex.h"
#include "Region.h"
#include "WaylandDisplay.h"

struct wp_viewport;
struct xdg_popup;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_surface_v1;

namespace BPrivate {

class WaylandDisplay;
class WaylandFrame;
struct WaylandOutput;

class WaylandWindow : public DisplayWindow {
public:
    WaylandWindow(WaylandDisplay* display, const WindowSpec& spec);
    ~WaylandWindow() override;

    // DisplayWindow.
    pixman_image_t* BackBuffer() override;
    void Present(const Region& region) override;
    void Show() override;
    void Hide() override;
    void SetFrame(BRect outer, BRect content) override;
    void SetShape(const Region& shape) override;
    void SetTitle(const char* title) override;
    void SetAttributes(window_look look, window_feel feel, uint32 flags) override;
    void GrabPointer(bool grab) override;
    void Activate() override;
    bool Composite(const CompositeContent& content) override;
    void PresentImage(pixman_image_t* image, BPoint where) override;

    const BMessenger& Target() const { return fSpec.target; }
    // Whether its surfaces cover whole outputs: the window covered the screen when its
    // frame was last set (an output added since changes nothing).
    bool CoversScreen() const { return fCovers; }
    // How much of the keyboard the window asks for (a layer-shell interactivity value).
    uint32 KeyboardMode() const;

    // For the display, with its lock held.
    WaylandWindow* fParent = nullptr;
    bool DescendsFrom(const WaylandWindow* window) const;
    // Makes the surfaces, as a popup of `parent` when there is one; destroys them.
    void _Map(WaylandWindow* parent);
    void _Unmap();
    // An output that came while the window covers the screen: a surface on it, showing
    // a screen copy of it dimmed as the others are when the window is composed.
    void _AddOutput(const WaylandOutput& output, const std::shared_ptr<WaylandFrame>& frame);
    // Whether its surfaces show screen copies (WaylandImage.h).
    bool IsComposed() const;
    // Asks for the keyboard on the root surface as `mode` says.
    // With `again`, withdraws the request first, so that the compositor sees it made
    // anew.
    void _SetRootKeyboard(uint32 mode, bool again = false);

    // A shared-memory buffer of one surface.
    struct Buffer {
        wl_buffer* buffer = nullptr;
        void* data = nullptr;
        size_t size = 0;
        int32 width = 0;
        int32 height = 0;
        bool busy = false;
        // What changed in the window since this buffer was last filled.
        Region stale;
    };
    // One surface and what it shows: `area`, in back-buffer coordinates.
    struct Piece {
        WaylandWindow* window = nullptr;
        wl_surface* surface = nullptr;
        // A layer surface, or an xdg_surface with its popup or (where the compositor
        // has no layer shell) its toplevel.
        zwlr_layer_surface_v1* layer = nullptr;
        xdg_surface* xdgSurface = nullptr;
        xdg_popup* popup = nullptr;
        xdg_toplevel* toplevel = nullptr;
        // The output a screen-covering surface covers, and whether it was added for an
        // output that came while the window was shown.
        wl_output* output = nullptr;
        bool added = false;
        // Presents the buffer at a fractional scale; null at a whole one.
        wp_viewport* viewport = nullptr;
        // Where the surface's corner is on the screen, and its size, in points.
        BPoint origin;
        int32 pointWidth = 0;
        int32 pointHeight = 0;
        wl_callback* frame = nullptr;
        // Device pixels, as large as the surface's buffer.
        BRect area;
        bool configured = false;
        // Whether a buffer has been attached yet: until then all of it is new.
        bool attached = false;
        // Whether it has been committed with a buffer (read by the toplevels in front).
        std::atomic<bool> shown { false };
        // The toplevel surface a popup on it waits for: the popup is made once that one
        // has a buffer.
        Piece* below = nullptr;
        Region pending;
        Buffer buffers[2];
        // The screen copy of its output that the surface shows while the window is
        // composed, and until a buffer of its own replaces it.
        std::shared_ptr<WaylandFrame> composed;
    };

    // Listeners, on the display's reader thread with its lock held.
    void _Configured(Piece* piece, uint32 serial, uint32 width, uint32 height);
    void _Acknowledge(Piece* piece, uint32 serial, uint32 width, uint32 height);
    void _Closed(Piece* piece);
    // The compositor asks a toplevel to close (its close button, Alt+F4).
    void _CloseAsked();
    void _FrameDone(Piece* piece);
    void _Released(Piece* piece, wl_buffer* buffer);

    // Sends what its surfaces hold pending (a parent toplevel came on the screen).
    void _SendAll();

private:
    // Those that touch the buffer or the surfaces run with fBufferLock held.
    void _MakePieces(WaylandWindow* parent) REQUIRES(fBufferLock);
    bool _ComputeCovers() const;
    // A surface covering `output`, on the layer shell or as a full-screen toplevel; the
    // back buffer's corner is at (left, top) on the screen.
    std::unique_ptr<Piece> _MakeCoveringPiece(const WaylandOutput& output, int32 left, int32 top);
    // Tells the display when a toplevel of the window first came on the screen, so that
    // those waiting in front of it show too.
    void _RevealChildren();
    void _MakePopup(Piece* piece, Piece* parent);
    // Without the layer shell: an xdg_toplevel, full screen on `output` when there is one.
    void _MakeToplevel(Piece* piece, wl_output* output);
    void _DestroyPieces() REQUIRES(fBufferLock);
    void _DestroyPiece(Piece* piece);
    void _SetRegions(Piece* piece) REQUIRES(fBufferLock);
    // Gives the surface its size in points and `area` the device pixels of that size.
    void _SetSize(Piece* piece, int32 width, int32 height) REQUIRES(fBufferLock);
    // Sends what is pending in a free buffer; true when it committed one.
    // Attaches `buffer`, damages what is pending (everything on a first attach), asks for
    // the next frame and commits.
    void _Commit(Piece* piece, wl_buffer* buffer) REQUIRES(fBufferLock);
    bool _Send(Piece* piece) REQUIRES(fBufferLock);
    void _Fill(Piece* piece, Buffer* buffer, const Region& area) REQUIRES(fBufferLock);
    bool _MakeBuffer(Buffer* buffer, int32 width, int32 height);
    static void _FreeBuffer(Buffer* buffer);
    void _AllocateBack() REQUIRES(fBufferLock);
    // Back to presenting from the back buffer.
    void _LeaveComposite() REQUIRES(fBufferLock);
    // The composed frame of the output a piece covers; null when there is none.
    std::shared_ptr<WaylandFrame> _FrameFor(const Piece* piece) const REQUIRES(fBufferLock);

    WaylandDisplay* fDisplay;
    WindowSpec fSpec;
    uint32 fRootKeyboard = 0;

    // The back buffer, the shape and the surfaces. Guarded by fBufferLock, which is taken
    // after the display's lock where both are needed.
    mutable Mutex fBufferLock ACQUIRED_AFTER(WaylandDisplay::fLock);
    int32 fWidth GUARDED_BY(fBufferLock) = 0;
    int32 fHeight GUARDED_BY(fBufferLock) = 0;
    pixman_image_t* fBack GUARDED_BY(fBufferLock) = nullptr;
    Region fShape GUARDED_BY(fBufferLock);
    // The window's corner on the screen in points, while it has surfaces.
    BPoint fCorner GUARDED_BY(fBufferLock);
    // What has been presented since the back buffer was made (or composed).
    Region fValid GUARDED_BY(fBufferLock);
    std::vector<std::unique_ptr<Piece>> fPieces GUARDED_BY(fBufferLock);
    // Whether the surfaces show the screen copy's frames, dimmed (fBufferLock).
    bool fComposed GUARDED_BY(fBufferLock) = false;
    // How the composed frames were dimmed, for a frame of an output that comes later.
    rgb_color fBlendColour GUARDED_BY(fBufferLock) = { 0, 0, 0, 255 };
    uint8 fBlendAlpha GUARDED_BY(fBufferLock) = 255;
    // Set by the window's thread under fBufferLock, read by the display's threads
    // (an output's photographer among them) under the display's lock alone.
    std::atomic<bool> fCovers { false };
    // A toplevel of the window was first committed with a buffer (fBufferLock).
    bool fRevealed GUARDED_BY(fBufferLock) = false;
    std::vector<std::shared_ptr<WaylandFrame>> fFrames GUARDED_BY(fBufferLock);
};

} // namespace BPrivate
