// SPDX-License-Identifier: MIT
#include "PngWriter.h"

#include <png.h>

#include <vector>

namespace png_writer {

// `stride` is the distance between rows in bytes. kXrgb32 pixels are repacked first; other layouts
// go to libpng straight from the caller's memory. `error` may be null and is written only on
// failure.
bool write(const std::string& path, int width, int height, Pixels layout, const void* pixels,
    size_t stride, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (width <= 0 || height <= 0 || !pixels)
        return fail("the picture is empty");

    const void* rows = pixels;
    std::vector<uint8_t> rgb;
    if (layout == Pixels::kXrgb32) {
        // libpng takes no filler byte without alpha: the pixels become plain RGB first.
        rgb.resize(size_t(width) * size_t(height) * 3);
        uint8_t* out = rgb.data();
        for (int y = 0; y < height; y++) {
            // Rows are found by byte offset, so padding at the end of a source row is skipped.
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(pixels) + size_t(y) * stride);
            for (int x = 0; x < width; x++) {
                // The top byte is dropped: 0xFF102030 becomes the bytes 10 20 30.
                uint32_t p = row[x];
                *out++ = uint8_t(p >> 16);
                *out++ = uint8_t(p >> 8);
                *out++ = uint8_t(p);
            }
        }
        rows = rgb.data();
        // The packed copy has no padding: a width of 5 gives 15 bytes a row.
        stride = size_t(width) * 3;
    }

    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = layout == Pixels::kRgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rows, png_int_32(stride), nullptr)) {
        // The message is an array inside `image`, so it outlives this call.
        png_image_free(&image);
        return fail(image.message);
    }
    return true;
}

} // namespace png_writer
