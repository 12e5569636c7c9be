// SPDX-License-Identifier: MIT
// The larger copies of a bitmap's picture (BBitmap::AddLargerCopy): each kept compressed,
// as the program ships it, and decoded only when a display of its scale draws the bitmap.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace BPrivate {

struct BitmapTwin {
    // zlib data of (width x density) x (height x density) red, green and blue bytes.
    const unsigned char* compressed;
    size_t length;
    int density;
};

// The copies of a bitmap, smallest first, and the one made into an image last.
struct BitmapTwinSet {
    std::vector<BitmapTwin> twins;
    // The bitmap's generation when they were given: later changes leave them behind.
    uint32_t generation = 0;
    pixman_image_t* image = nullptr;
    int imageDensity = 0;
    // Densities whose data would not decode: never tried again.
    std::vector<int> broken;

    ~BitmapTwinSet();
};

// An x8r8g8b8 image of a copy of a width x height picture; null when its data does not
// decode to exactly that many pixels.
pixman_image_t* decode_twin(const BitmapTwin& twin, int32_t width, int32_t height);

} // namespace BPrivate
