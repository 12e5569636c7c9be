// SPDX-License-Identifier: MIT
// A window on the X server: an X window covering the outer frame exactly, with a back
// buffer of the same size that the kits draw into and Present copies to the screen.
//
// The back buffer lives in a MIT-SHM segment when the server takes one, so presenting a
// region is one shared-memory put per rectangle; otherwise the pixels go through the
// socket in pieces within the server's request limit. Screens whose visual is not
// x8r8g8b8 get the region converted into a staging image first.
#pragma once

#include <pixman.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <atomic>
#include <memory>
#include <vector>

#include "Display.h"
#include "Mutex.h"
#include "Region.h"
#include "X11Display.h"
#include "X11Image.h"
#include "X11SharedMemory.h"

namespace BPrivate {

class X11Window : public DisplayWindow {
public:
    X11Window(X11Display* display, const WindowSpec& spec);
    ~X11Window() override;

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
    // The server composes the content into a pixmap that becomes the window's background
    // (X11Compose.cpp); the back buffer is not made at all for a window that stays so. A
    // window on the screen already, that no window manager handles, is composed straight
    // onto the screen first, and its background made only when something needs it.
    bool Composite(const CompositeContent& content) override;
    void PresentImage(pixman_image_t* image, BPoint where) override;

    xcb_window_t XWindow() const { return fWindow; }
    // The part of the screen the window covered when it was made (for the display).
    BRect _CoveredAtStart() const { return fCoveredAtStart; }
    // The display has sent the window's map: what the window sends from now on reaches
    // it on the screen.
    void _MapSent() { fShown = true; }
    // Whether the back buffer is in shared memory.
    bool UsesSharedMemory();

    // For the display.
    const BMessenger& Target() const { return fSpec.target; }
    // Puts back on the screen what the back buffer holds of `area`, and returns the part
    // it holds nothing of yet (never presented), which the window must draw. `sequence`
    // is the last request the server had carried out when it found the area exposed.
    // From the event thread.
    Region _Repaint(const Region& area, uint32 sequence) EXCLUDES(fBufferLock);
    // Makes the composed background that a composition straight onto the screen put off
    // (before the picture it comes from is written again).
    void _MakePendingBackground() EXCLUDES(fBufferLock);

private:
    // With fBufferLock held.
    void _AllocateBuffer() REQUIRES(fBufferLock);
    // Back to presenting from the back buffer, with fBufferLock held.
    void _LeaveComposite() REQUIRES(fBufferLock);
    // The composition of `content` from `source` into `target` (fBufferLock held); returns
    // the sequence number of its first request. `overPhoto`: the target shows the image
    // at its place already, and only the colour is blended over it.
    uint32 _Compose(xcb_render_picture_t target, xcb_render_picture_t source,
        const CompositeContent& content, bool overPhoto = false) REQUIRES(fBufferLock);
    // Makes the composed background from what was composed onto the screen, with
    // fBufferLock held.
    void _MakeBackground() REQUIRES(fBufferLock);
    void _FreeBuffer() REQUIRES(fBufferLock);
    // The size of the X window for a frame of `width` by `height`: the frame's, or for a
    // screen cover the part of it on the screen.
    void _ExtentOnScreen(int32 width, int32 height, int32* windowWidth, int32* windowHeight);
    // The part of the screen the window's content covers.
    BRect _CoveredArea(int32 windowWidth, int32 windowHeight) const;
    void _WriteHints();
    void _WriteType();
    void _WriteTitle();
    // From the back buffer or the staging image (fBufferLock held); each returns the
    // sequence number of its first request, or 0 when it sent none.
    uint32 _PutRegion(const Region& area) REQUIRES(fBufferLock);
    uint32 _PutPlain(const pixman_box32_t& box, const uint8* data, int32 stride)
        REQUIRES(fBufferLock);

    X11Display* fDisplay;
    xcb_connection_t* fConnection;
    xcb_window_t fWindow = 0;
    xcb_gcontext_t fGC = 0;
    // The window's own state, touched by its owner's thread alone (the event thread
    // reads only the target, which never changes).
    WindowSpec fSpec;
    BRect fCoveredAtStart;
    // Set once the map has been sent; read by the window's thread as it composes.
    std::atomic<bool> fShown { false };

    // The back buffer and, for screens of another format, the staging image the pixels
    // are converted into on their way out, made when first asked for. Guarded by
    // fBufferLock, which the event thread takes too (to repaint an exposure), under the
    // display's lock; an image's lock is taken under it.
    mutable Mutex fBufferLock ACQUIRED_AFTER(X11Display::fLock)
        ACQUIRED_BEFORE(X11ImageOwner::lock);
    int32 fWidth GUARDED_BY(fBufferLock) = 0;
    int32 fHeight GUARDED_BY(fBufferLock) = 0;
    pixman_image_t* fBack GUARDED_BY(fBufferLock) = nullptr;
    std::unique_ptr<X11SharedMemory> fBackMemory GUARDED_BY(fBufferLock);
    pixman_image_t* fStaging GUARDED_BY(fBufferLock) = nullptr;
    std::unique_ptr<X11SharedMemory> fStagingMemory GUARDED_BY(fBufferLock);
    std::unique_ptr<uint8[]> fStagingPlain GUARDED_BY(fBufferLock);
    // What has been presented since the buffer was made: what it can repaint itself.
    Region fValid GUARDED_BY(fBufferLock);
    bool fPresented GUARDED_BY(fBufferLock) = false;
    // The first present's area and its first request: an exposure the server found
    // before that request (the map's own) is drawn over by it already.
    Region fFirstPresentArea GUARDED_BY(fBufferLock);
    uint32 fFirstPresentSequence GUARDED_BY(fBufferLock) = 0;
    // What was exposed before the first present; asked for again if that leaves it out.
    Region fExposedEarly GUARDED_BY(fBufferLock);
    // The composed background and whether the window shows it (fBufferLock).
    xcb_pixmap_t fBackground GUARDED_BY(fBufferLock) = 0;
    xcb_render_picture_t fBackgroundPicture GUARDED_BY(fBufferLock) = 0;
    bool fComposed GUARDED_BY(fBufferLock) = false;
    // A composition made straight onto the screen, whose background is still to be made
    // (fBufferLock): what it composed, from a picture of the image's pixmap of its own
    // (which keeps that pixmap in the server), its first request, and the decorations
    // put beside it since, kept for the background.
    struct Strip {
        int32 x, y, width, height;
        std::vector<uint8> pixels;
    };
    bool fBackgroundPending GUARDED_BY(fBufferLock) = false;
    CompositeContent fPendingContent GUARDED_BY(fBufferLock);
    xcb_render_picture_t fPendingSource GUARDED_BY(fBufferLock) = 0;
    uint32 fPaintedSequence GUARDED_BY(fBufferLock) = 0;
    std::vector<Strip> fPendingStrips GUARDED_BY(fBufferLock);
    xcb_render_picture_t fWindowPicture GUARDED_BY(fBufferLock) = 0;
};

} // namespace BPrivate
