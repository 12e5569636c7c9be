// SPDX-License-Identifier: MIT
// A bitmap's pixels kept in the X server. A capture is one CopyArea from the root into a
// pixmap of the server's own, which RENDER draws from without a pixel passing through the
// socket, and which costs this process no memory. Only when the program reads the bitmap's
// pixels do they come over: the bitmap lives in a memfd, which the server then maps as a
// MIT-SHM segment and wraps in a shared pixmap, the private one is copied into it and
// dropped, and later captures write straight into the bitmap's memory.
//
// The images of a display hold its connection through an owner that the display empties
// when it closes, so a bitmap that outlives its display frees nothing twice.
#pragma once

#include <xcb/render.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <memory>

#include "Display.h"
#include "Mutex.h"

class BBitmap;

namespace BPrivate {

class X11Display;

// Its lock guards the connection and every image's pixmaps and pictures; it is taken
// last, under a capture's lock or a window's buffer lock.
struct X11ImageOwner {
    Mutex lock;
    X11Display* display GUARDED_BY(lock) = nullptr;
    xcb_connection_t* connection GUARDED_BY(lock) = nullptr;
};

class X11Image : public DisplayImage {
public:
    // A pixmap of the server's own, the bitmap's size, to capture into: the pixels stay
    // in the server until the bitmap's are read. The bitmap's memory must be untouched
    // (all zero), as the pixmap's part beyond a capture is made.
    static X11Image* CreatePrivate(
        const std::shared_ptr<X11ImageOwner>& owner, xcb_window_t root, const BBitmap* bitmap);
    // The bitmap's memory itself as a pixmap, shared with the server; null when the server
    // refuses it. Costs a round trip, which tells whether it did.
    static X11Image* CreateShared(
        const std::shared_ptr<X11ImageOwner>& owner, xcb_window_t root, const BBitmap* bitmap);
    ~X11Image() override;

    // DisplayImage: makes the bitmap's memory hold the pixels. A private pixmap is then
    // replaced by the shared one, so that from here on both sides see the same pixels.
    void Sync() override;

    // The display the image is in; null once that display has closed.
    X11Display* Display() const EXCLUDES(fOwner->lock)
    {
        MutexLocker guard(fOwner->lock);
        return fOwner->display;
    }
    // Held while the pixmap or picture is used in a request, since Sync replaces them.
    Mutex& Lock() const RETURN_CAPABILITY(fOwner->lock) { return fOwner->lock; }
    // The pixmap holding the pixels now, and a RENDER picture of it in `format`, made on
    // first use (Lock held).
    xcb_pixmap_t Pixmap() const REQUIRES(fOwner->lock) { return fShared ? fShared : fPrivate; }
    // Whether the pixmap is the bitmap's own memory, which the program may write.
    bool Shared() const REQUIRES(fOwner->lock) { return fShared != 0; }
    xcb_render_picture_t Picture(xcb_render_pictformat_t format) REQUIRES(fOwner->lock);
    // The server has been asked to write into the pixmap (Lock held).
    void MarkWritten() REQUIRES(fOwner->lock) { fPending = true; }
    // The pixmap holds a copy of the root's `width` x `height` pixels from (x, y), and
    // nothing else has been written into it since (Lock held).
    void MarkCaptured(int32 x, int32 y, int32 width, int32 height) REQUIRES(fOwner->lock)
    {
        fCaptureX = x;
        fCaptureY = y;
        fCaptureWidth = width;
        fCaptureHeight = height;
    }
    // Whether the pixels at `area` of the image are the root's at `area` moved by
    // (dx, dy), as captured (Lock held): a private pixmap that only a capture wrote.
    bool HoldsRoot(const pixman_box32_t& area, int32 dx, int32 dy) const REQUIRES(fOwner->lock)
    {
        return fPrivate && !fShared && fCaptureWidth > 0 && area.x1 >= 0 && area.y1 >= 0
            && area.x2 <= fCaptureWidth && area.y2 <= fCaptureHeight && dx == fCaptureX
            && dy == fCaptureY;
    }

private:
    X11Image(const std::shared_ptr<X11ImageOwner>& owner, xcb_window_t root, const BBitmap* bitmap)
        : fOwner(owner)
        , fBitmap(bitmap)
        , fRoot(root)
    {
    }
    bool _Share(xcb_connection_t* connection) REQUIRES(fOwner->lock);

    // Set when the image is made, never changed.
    const std::shared_ptr<X11ImageOwner> fOwner;
    const BBitmap* const fBitmap;
    const xcb_window_t fRoot;
    // The server's side of the image, which Sync replaces (the owner's lock).
    xcb_pixmap_t fPrivate GUARDED_BY(fOwner->lock) = 0;
    xcb_shm_seg_t fSegment GUARDED_BY(fOwner->lock) = 0;
    xcb_pixmap_t fShared GUARDED_BY(fOwner->lock) = 0;
    xcb_render_picture_t fPicture GUARDED_BY(fOwner->lock) = 0;
    // Whether the bitmap's memory may not hold the pixels yet: read first without the
    // lock, so that a bitmap in step costs none.
    std::atomic<bool> fPending { false };
    // The root's area the last capture copied (a width of 0: none, or the pixels are the
    // bitmap's own since).
    int32 fCaptureX GUARDED_BY(fOwner->lock) = 0;
    int32 fCaptureY GUARDED_BY(fOwner->lock) = 0;
    int32 fCaptureWidth GUARDED_BY(fOwner->lock) = 0;
    int32 fCaptureHeight GUARDED_BY(fOwner->lock) = 0;
};

} // namespace BPrivate
