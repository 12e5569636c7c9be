// SPDX-License-Identifier: MIT
// An off-screen picture in one of the supported colour spaces.
#pragma once

#include <atomic>
#include <cstdint>

#include "GraphicsDefs.h"
#include "Rect.h"

typedef union pixman_image pixman_image_t;
namespace BPrivate {
class DisplayImage;
struct BitmapTwinSet;
}

class BBitmap {
public:
    // B_RGB32 pixels are 32 bits in memory order blue, green, red, unused; B_CMAP8
    // pixels are one colour-map index each. Rows are padded to a multiple of four bytes.
    // The flags are accepted for compatibility: bitmaps never host views here.
    BBitmap(
        BRect bounds, color_space space, bool acceptsViews = false, bool needsContiguous = false);
    ~BBitmap();

    BBitmap(const BBitmap&) = delete;
    BBitmap& operator=(const BBitmap&) = delete;

    status_t InitCheck() const { return fBits ? B_OK : B_NO_MEMORY; }
    bool IsValid() const { return fBits != nullptr; }
    BRect Bounds() const { return fBounds; }
    color_space ColorSpace() const { return fSpace; }
    // The pixels. A bitmap the display server has written into (a capture) is brought up
    // to date first.
    void* Bits() const;
    int32 BitsLength() const { return fBytesPerRow * fHeight; }
    int32 BytesPerRow() const { return fBytesPerRow; }
    int32 Width() const { return fWidth; }
    int32 Height() const { return fHeight; }

    // Copies `length` bytes of `data` in colour space `mode` into the bitmap, starting at
    // byte `offset` of the source stream. With B_RGB32 as the mode the data is unpadded
    // 24-bit rows, bytes red, green, blue, converted to the bitmap's own space; with the
    // bitmap's own space it is copied as it stands. Data past the bitmap's end is ignored.
    void SetBits(const void* data, int32 length, int32 offset, color_space mode);

    // A pixman view of the pixels for compositing. B_CMAP8 bitmaps are converted to
    // premultiplied ARGB with index 255 transparent; the conversion is kept until the
    // pixels change.
    pixman_image_t* _SourceImage() const;
    // Marks the pixels as changed after writing to Bits() directly.
    void _Touch() { fGeneration++; }
    // Large B_RGB32 and B_RGBA32 bitmaps live in memory that a display server can map as
    // well (a memfd): its descriptor, or -1.
    int _SharedMemoryFd() const { return fMemoryFd; }
    // What the display keeps of this bitmap (a server-side image of its memory), owned by
    // the bitmap from then on; null when it keeps nothing.
    BPrivate::DisplayImage* _DisplayImage() const { return fDisplayImage; }
    void _SetDisplayImage(BPrivate::DisplayImage* image);
    // Whether this process has read or written the pixels since the bitmap was made (until
    // then they are all zero), and the pixels as they stand, for the display alone.
    bool _PixelsTouched() const { return fTouched; }
    void* _RawBits() const { return fBits; }
    // The picture to draw on a display of `scale` device pixels a point, with how many of
    // its pixels make one point of Bounds(): the bitmap's own pixels, or the sharper twin
    // of the data SetBits filled it from (BitmapTwins.h) that the scale needs.
    pixman_image_t* _ImageFor(double scale, double* density) const;
    // Holds `density` pixels a point from now on: Width() and Height() become the bounds'
    // size times the density, and the pixels are blank. B_RGB32 and B_RGBA32 only; false
    // when that cannot be had. A screen's picture is kept so, one pixel a device pixel.
    bool _SetDensity(double density);
    // How many of its pixels make one point of Bounds().
    double _Density() const { return fDensity; }

private:
    BRect fBounds;
    color_space fSpace;
    int32 fWidth = 0;
    int32 fHeight = 0;
    int32 fBytesPerRow = 0;
    uint8* fBits = nullptr;
    int fMemoryFd = -1;
    size_t fMappedBytes = 0;
    BPrivate::DisplayImage* fDisplayImage = nullptr;
    mutable std::atomic<bool> fTouched { false };
    uint32 fGeneration = 0;
    double fDensity = 1;
    // The twins of the data last given to SetBits, while the pixels are still that data.
    BPrivate::BitmapTwinSet* fTwins = nullptr;
    mutable pixman_image_t* fImage = nullptr;
    mutable uint32* fConverted = nullptr;
    mutable uint32 fImageGeneration = ~0u;
};
