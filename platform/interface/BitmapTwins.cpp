// SPDX-License-Identifier: MIT
#include "BitmapTwins.h"

#include <zlib.h>

#include <memory>

namespace BPrivate {

BitmapTwinSet::~BitmapTwinSet()
{
    if (image)
        pixman_image_unref(image);
}

pixman_image_t* decode_twin(const BitmapTwin& twin, int32_t width, int32_t height)
{
    int64_t pixelWidth = int64_t(width) * twin.density;
    int64_t pixelHeight = int64_t(height) * twin.density;
    if (pixelWidth <= 0 || pixelHeight <= 0 || pixelWidth > 32768 || pixelHeight > 32768)
        return nullptr;
    uLongf expected = uLongf(pixelWidth * pixelHeight * 3);
    std::unique_ptr<unsigned char[]> rgb(new (std::nothrow) unsigned char[expected + 1]);
    if (!rgb)
        return nullptr;
    // One byte of room beyond the picture: data that holds more than the picture is
    // refused as well as data that holds less.
    uLongf decoded = expected + 1;
    if (uncompress(rgb.get(), &decoded, twin.compressed, uLong(twin.length)) != Z_OK
        || decoded != expected)
        return nullptr;
    pixman_image_t* image
        = pixman_image_create_bits(PIXMAN_x8r8g8b8, int(pixelWidth), int(pixelHeight), nullptr, 0);
    if (!image)
        return nullptr;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(pixman_image_get_data(image));
    int32_t stride = pixman_image_get_stride(image);
    for (int64_t y = 0; y < pixelHeight; y++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(pixels + y * stride);
        const unsigned char* in = rgb.get() + y * pixelWidth * 3;
        for (int64_t x = 0; x < pixelWidth; x++, in += 3)
            row[x] = 0xff000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    }
    return image;
}

} // namespace BPrivate
