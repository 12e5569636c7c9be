// SPDX-License-Identifier: MIT
#include "Bitmap.h"

#include <pixman.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BitmapTwins.h"
#include "Display.h"
#include "PixelGrid.h"

namespace BPrivate {

// The twins of a bitmap's data, and the one made into an image last.
struct BitmapTwinSet {
    std::vector<BitmapTwin> twins;
    // The bitmap's generation right after SetBits: later changes leave the twins behind.
    uint32 generation = 0;
    pixman_image_t* image = nullptr;
    int imageDensity = 0;

    ~BitmapTwinSet()
    {
        if (image)
            pixman_image_unref(image);
    }
};

} // namespace BPrivate

namespace {

// An x8r8g8b8 image of red-green-blue rows.
pixman_image_t* image_from_rgb(const unsigned char* rgb, int32 width, int32 height)
{
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, nullptr, 0);
    if (!image)
        return nullptr;
    uint8* pixels = reinterpret_cast<uint8*>(pixman_image_get_data(image));
    int32 stride = pixman_image_get_stride(image);
    for (int32 y = 0; y < height; y++) {
        uint32* row = reinterpret_cast<uint32*>(pixels + int64(y) * stride);
        const unsigned char* in = rgb + int64(y) * width * 3;
        for (int32 x = 0; x < width; x++, in += 3)
            row[x] = 0xff000000u | (uint32(in[0]) << 16) | (uint32(in[1]) << 8) | in[2];
    }
    return image;
}

// Bitmaps of 32-bit pixels at least this large get memory a display server can share.
const size_t kSharedBitmapBytes = 256 * 1024;

// Memory in a memfd, mapped here: zero-filled and untouched, like calloc's, so a page
// costs nothing until it is written; a display server may map it too and write a picture
// of the screen straight into it. Null (and fd -1) when the kernel offers none.
uint8* map_shared(size_t bytes, int* fd)
{
    *fd = memfd_create("calventide-bitmap", MFD_CLOEXEC);
    if (*fd < 0)
        return nullptr;
    void* data = MAP_FAILED;
    if (ftruncate(*fd, off_t(bytes)) == 0)
        data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
    if (data == MAP_FAILED) {
        close(*fd);
        *fd = -1;
        return nullptr;
    }
    return static_cast<uint8*>(data);
}

// The memory of `rows` rows of `rowBytes` bytes, zero-filled: shared (map_shared) when
// `shareable` and large enough, else from calloc, which also leaves the pages of a large
// bitmap untouched until they are written. `mapped` tells release_pixels which it was.
uint8* allocate_pixels(size_t rowBytes, size_t rows, bool shareable, int* fd, size_t* mapped)
{
    *fd = -1;
    *mapped = 0;
    size_t bytes = rowBytes * rows;
    if (shareable && bytes >= kSharedBitmapBytes) {
        if (uint8* bits = map_shared(bytes, fd)) {
            *mapped = bytes;
            return bits;
        }
    }
    return static_cast<uint8*>(calloc(rowBytes, rows));
}

void release_pixels(uint8* bits, int fd, size_t mapped)
{
    if (mapped) {
        munmap(bits, mapped);
        close(fd);
    } else {
        free(bits);
    }
}

} // namespace

BBitmap::BBitmap(BRect bounds, color_space space, bool, bool)
    : fBounds(bounds)
    , fSpace(space)
{
    if (!bounds.IsValid() || (space != B_RGB32 && space != B_RGBA32 && space != B_CMAP8))
        return;
    fWidth = int32(std::floor(bounds.right) - std::floor(bounds.left)) + 1;
    fHeight = int32(std::floor(bounds.bottom) - std::floor(bounds.top)) + 1;
    if (fWidth <= 0 || fHeight <= 0 || fWidth > 32768 || fHeight > 32768)
        return;
    fBytesPerRow = space == B_CMAP8 ? (fWidth + 3) & ~3 : fWidth * 4;
    fBits = allocate_pixels(
        size_t(fBytesPerRow), size_t(fHeight), space != B_CMAP8, &fMemoryFd, &fMappedBytes);
}

BBitmap::~BBitmap()
{
    // The display lets go of the memory before it is unmapped.
    delete fDisplayImage;
    delete fTwins;
    if (fImage)
        pixman_image_unref(fImage);
    free(fConverted);
    release_pixels(fBits, fMemoryFd, fMappedBytes);
}

void* BBitmap::Bits() const
{
    fTouched = true;
    if (fDisplayImage)
        fDisplayImage->Sync();
    return fBits;
}

void BBitmap::_SetDisplayImage(BPrivate::DisplayImage* image)
{
    if (image == fDisplayImage)
        return;
    delete fDisplayImage;
    fDisplayImage = image;
}

void BBitmap::SetBits(const void* data, int32 length, int32 offset, color_space mode)
{
    if (!fBits || !data || length <= 0 || offset < 0)
        return;
    fTouched = true;
    // A capture still on its way would land over what is written here.
    if (fDisplayImage)
        fDisplayImage->Sync();
    const uint8* source = static_cast<const uint8*>(data);
    delete fTwins;
    fTwins = nullptr;
    if (mode == B_RGB32 || mode == B_RGB24) {
        // Unpadded rows of three bytes per pixel: red, green, blue.
        int64 first = offset / 3;
        int64 count = std::min<int64>(length / 3, int64(fWidth) * fHeight - first);
        for (int64 i = 0; i < count; i++) {
            int64 pixel = first + i;
            int32 x = int32(pixel % fWidth);
            int32 y = int32(pixel / fWidth);
            const uint8* rgb = source + 3 * i;
            uint8* row = fBits + int64(y) * fBytesPerRow;
            if (fSpace == B_CMAP8) {
                row[x] = index_for_color(rgb[0], rgb[1], rgb[2]);
            } else {
                uint8* out = row + 4 * x;
                out[0] = rgb[2];
                out[1] = rgb[1];
                out[2] = rgb[0];
                out[3] = 255;
            }
        }
    } else if (mode == fSpace || (mode == B_RGBA32 && fSpace == B_RGB32)) {
        int64 room = int64(BitsLength()) - offset;
        if (room > 0)
            memcpy(fBits + offset, source, size_t(std::min<int64>(room, length)));
    }
    fGeneration++;
    // The whole picture in one call, from data that has sharper twins: they are kept.
    if ((mode == B_RGB32 || mode == B_RGB24) && fSpace != B_CMAP8 && fDensity == 1 && offset == 0
        && int64(length) == int64(fWidth) * fHeight * 3) {
        std::vector<BPrivate::BitmapTwin> twins = BPrivate::bitmap_twins(data, fWidth, fHeight);
        if (!twins.empty())
            fTwins = new BPrivate::BitmapTwinSet { std::move(twins), fGeneration };
    }
}

bool BBitmap::_SetDensity(double density)
{
    if (density == fDensity)
        return fBits != nullptr;
    if (!fBits || (fSpace != B_RGB32 && fSpace != B_RGBA32) || !(density >= 1))
        return false;
    BPrivate::PixelGrid grid(density);
    pixman_box32_t box = grid.Box(fBounds.OffsetToCopy(0, 0));
    int32 width = box.x2 - box.x1;
    int32 height = box.y2 - box.y1;
    if (width <= 0 || height <= 0 || width > 32768 || height > 32768)
        return false;
    int fd;
    size_t mapped;
    uint8* bits = allocate_pixels(size_t(width) * 4, size_t(height), true, &fd, &mapped);
    if (!bits)
        return false;
    // Whatever the display kept of the old memory goes with it.
    delete fDisplayImage;
    fDisplayImage = nullptr;
    if (fImage)
        pixman_image_unref(fImage);
    fImage = nullptr;
    release_pixels(fBits, fMemoryFd, fMappedBytes);
    delete fTwins;
    fTwins = nullptr;
    fBits = bits;
    fMemoryFd = fd;
    fMappedBytes = mapped;
    fWidth = width;
    fHeight = height;
    fBytesPerRow = width * 4;
    fDensity = density;
    fGeneration++;
    return true;
}

pixman_image_t* BBitmap::_ImageFor(double scale, double* density) const
{
    *density = fDensity;
    if (!fTwins || fTwins->generation != fGeneration || scale <= 1)
        return _SourceImage();
    // The smallest twin at least as sharp as the screen, scaled down to it where the
    // scale lies between two; past the sharpest one, the sharpest.
    const BPrivate::BitmapTwin* chosen = &fTwins->twins.back();
    for (const BPrivate::BitmapTwin& twin : fTwins->twins) {
        if (twin.density >= scale) {
            chosen = &twin;
            break;
        }
    }
    if (fTwins->imageDensity != chosen->density) {
        if (fTwins->image)
            pixman_image_unref(fTwins->image);
        fTwins->image
            = image_from_rgb(chosen->pixels, fWidth * chosen->density, fHeight * chosen->density);
        fTwins->imageDensity = fTwins->image ? chosen->density : 0;
    }
    if (!fTwins->image)
        return _SourceImage();
    *density = chosen->density;
    return fTwins->image;
}

pixman_image_t* BBitmap::_SourceImage() const
{
    if (!fBits)
        return nullptr;
    fTouched = true;
    if (fDisplayImage)
        fDisplayImage->Sync();
    if (fSpace == B_RGB32 || fSpace == B_RGBA32) {
        // The pixels are used in place; no copy of a large bitmap is ever made.
        if (!fImage) {
            fImage = pixman_image_create_bits(fSpace == B_RGB32 ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8,
                fWidth, fHeight, reinterpret_cast<uint32_t*>(fBits), fBytesPerRow);
        }
        return fImage;
    }
    if (fImage && fImageGeneration == fGeneration)
        return fImage;
    if (!fConverted)
        fConverted = static_cast<uint32*>(malloc(size_t(fWidth) * size_t(fHeight) * 4));
    if (!fConverted)
        return nullptr;
    const color_map* map = system_colors();
    for (int32 y = 0; y < fHeight; y++) {
        const uint8* row = fBits + int64(y) * fBytesPerRow;
        uint32* out = fConverted + int64(y) * fWidth;
        for (int32 x = 0; x < fWidth; x++) {
            if (row[x] == B_TRANSPARENT_MAGIC_CMAP8) {
                out[x] = 0;
            } else {
                const rgb_color& c = map->color_list[row[x]];
                out[x] = 0xff000000u | (uint32(c.red) << 16) | (uint32(c.green) << 8) | c.blue;
            }
        }
    }
    if (!fImage) {
        fImage = pixman_image_create_bits(PIXMAN_a8r8g8b8, fWidth, fHeight, fConverted, fWidth * 4);
    }
    fImageGeneration = fGeneration;
    return fImage;
}
