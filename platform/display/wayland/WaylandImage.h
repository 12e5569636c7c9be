// SPDX-License-Identifier: MIT
// A screen copy kept where the compositor wrote it. A capture through screen copy lands
// in shared-memory buffers of the compositor's format, one an output (WaylandFrame); when
// each is the output's size in a 32-bit format that reads as the bitmap's (x8r8g8b8), the
// bitmap keeps them as its display image (WaylandImage) and this process touches none of
// their pixels. The backdrop then takes each frame as its surface's buffer on that output
// and dims it where it lies, in one pass (WaylandWindow::Composite): no other copy of the
// screen and no back buffer is made. Only when the program reads the bitmap's pixels do
// they come into its memory, from the frames, undimmed exactly (BlendInPlace.h).
//
// Pages: the frames are the compositor's shared memory as much as ours. This process
// lets go of each stretch of them once it has written it (a shared mapping keeps its
// pages in the file), so their memory is counted once, with the compositor that shows
// them.
//
// A frame holds its wl_buffer through the display's owner, which the display empties when
// it closes: a bitmap that outlives its display frees no proxy twice.
#pragma once

#include <wayland-client.h>

#include <memory>
#include <vector>

#include "BlendInPlace.h"
#include "Display.h"
#include "Mutex.h"

class BBitmap;

namespace BPrivate {

class WaylandDisplay;

struct WaylandImageOwner {
    Mutex lock;
    WaylandDisplay* display GUARDED_BY(lock) = nullptr;
};

class WaylandFrame {
public:
    // Takes the memory (`fd`, mapped at `data`), `buffer`, a wl_buffer of it in the
    // capture's format, and `shown`, one of it as x8r8g8b8 (the same one when the capture
    // is x8r8g8b8 already).
    WaylandFrame(const std::shared_ptr<WaylandImageOwner>& owner, int fd, void* data, size_t size,
        wl_buffer* buffer, wl_buffer* shown, BRect place, int32 stride);
    ~WaylandFrame();
    WaylandFrame(const WaylandFrame&) = delete;
    WaylandFrame& operator=(const WaylandFrame&) = delete;

    // The output it copies, in screen coordinates.
    BRect Place() const { return fPlace; }
    // The buffer a surface shows it through (x8r8g8b8: the fourth byte is not alpha).
    wl_buffer* Shown() const { return fShown; }

    // Dims the frame as `blend` says: the pixels inside `picture` (screen coordinates)
    // blended over the colour, the rest the colour alone. True when it holds that now,
    // whether dimmed just now or before by the same window with the same blend; false
    // when another window holds it or it was dimmed otherwise.
    bool Dim(const void* holder, const BlendInPlace& blend, BRect picture);
    // Lets go of it, for another window to take.
    void Release(const void* holder);
    // Writes the screen's pixels of `area` (screen coordinates, within the frame) into
    // `bits` (x8r8g8b8 rows of `stride` bytes), whose top-left pixel is `origin` on the
    // screen: as copied, or undimmed.
    void CopyOut(BRect area, uint8* bits, int32 stride, BPoint origin);

private:
    // Whose lock is declared to come before this one's.
    friend class WaylandImage;

    uint32* _Row(int32 y) const;
    // Lets this process's view of the rows go (the pages stay in the shared memory).
    void _Drop(int32 firstRow, int32 rows) const;

    std::shared_ptr<WaylandImageOwner> fOwner;
    int fFd;
    void* fData;
    size_t fSize;
    wl_buffer* fBuffer;
    wl_buffer* fShown;
    BRect fPlace;
    int32 fStride;
    // Guards what follows and the pixels: a window dims them while a reader of the bitmap
    // may be copying them out. Taken last, under a window's buffer lock or an image's.
    Mutex fLock;
    const void* fHolder GUARDED_BY(fLock) = nullptr;
    std::unique_ptr<BlendInPlace> fBlend GUARDED_BY(fLock);
};

class WaylandImage : public DisplayImage {
public:
    // The frames hold the screen from `origin` on (the bitmap's top-left pixel).
    WaylandImage(WaylandDisplay* display, const BBitmap* bitmap, BPoint origin,
        std::vector<std::shared_ptr<WaylandFrame>> frames);

    // DisplayImage: the frames' pixels into the bitmap's memory, once.
    void Sync() override;

    WaylandDisplay* Display() const { return fDisplay; }
    // The screen's pixel at the bitmap's top-left corner, and the bitmap's place on the
    // screen.
    BPoint Origin() const { return fOrigin; }
    BRect Area() const;
    const std::vector<std::shared_ptr<WaylandFrame>>& Frames() const { return fFrames; }

private:
    WaylandDisplay* fDisplay;
    const BBitmap* fBitmap;
    BPoint fOrigin;
    std::vector<std::shared_ptr<WaylandFrame>> fFrames;
    // Whether the bitmap's memory is still to get the frames' pixels; taken before a
    // frame's lock.
    Mutex fLock ACQUIRED_BEFORE(WaylandFrame::fLock);
    bool fPending GUARDED_BY(fLock) = true;
};

} // namespace BPrivate
