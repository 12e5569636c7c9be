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
#include <mutex>

#include "Display.h"

class BBitmap;

namespace BPrivate {

class X11Display;

struct X11ImageOwner {
    std::mutex lock;
    X11Display* display = nullptr;
    xcb_connection_t* connection = nullptr;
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

    X11Display* Display() const { return fOwner->display; }
    // Held while the pixmap or picture is used in a request, since Sync replaces them.
    std::mutex& Lock() const { return fOwner->lock; }
    // The pixmap holding the pixels now, and a RENDER picture of it in `format`, made on
    // first use (Lock held).
    xcb_pixmap_t Pixmap() const { return fShared ? fShared : fPrivate; }
    // Whether the pixmap is the bitmap's own memory, which the program may write.
    bool Shared() const { return fShared != 0; }
    xcb_render_picture_t Picture(xcb_render_pictformat_t format);
    // The server has been asked to write into the pixmap (Lock held).
    void MarkWritten() { fPending = true; }

private:
    X11Image() = default;
    bool _Share(xcb_connection_t* connection);

    std::shared_ptr<X11ImageOwner> fOwner;
    const BBitmap* fBitmap = nullptr;
    xcb_window_t fRoot = 0;
    xcb_pixmap_t fPrivate = 0;
    xcb_shm_seg_t fSegment = 0;
    xcb_pixmap_t fShared = 0;
    xcb_render_picture_t fPicture = 0;
    std::atomic<bool> fPending { false };
};

} // namespace BPrivate
