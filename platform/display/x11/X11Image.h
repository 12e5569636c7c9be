// A bitmap's memory as the X server sees it: the bitmap lives in a memfd, which the server
// maps as a MIT-SHM segment and wraps in a shared pixmap. A capture is then one CopyArea
// from the root into that pixmap, made by the server straight into the bitmap's pixels,
// and RENDER can draw from the same pixmap without a pixel passing through the socket.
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
    // Shares the bitmap's memory with the server; null when the server refuses it. Costs
    // one round trip, which tells whether it did.
    static X11Image* Create(
        const std::shared_ptr<X11ImageOwner>& owner, xcb_window_t root, const BBitmap* bitmap);
    ~X11Image() override;

    // DisplayImage: waits for the server to have finished writing into the memory.
    void Sync() override;

    X11Display* Display() const { return fOwner->display; }
    xcb_pixmap_t Pixmap() const { return fPixmap; }
    // A RENDER picture of the pixmap in `format`, made on first use.
    xcb_render_picture_t Picture(xcb_render_pictformat_t format);
    // The server has been asked to write into the memory.
    void MarkWritten() { fPending = true; }

private:
    X11Image() = default;

    std::shared_ptr<X11ImageOwner> fOwner;
    xcb_shm_seg_t fSegment = 0;
    xcb_pixmap_t fPixmap = 0;
    xcb_render_picture_t fPicture = 0;
    std::atomic<bool> fPending { false };
};

} // namespace BPrivate
