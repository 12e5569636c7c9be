// SPDX-License-Identifier: MIT
// The one PNG writer of the program, its tests and its tools, on libpng's one-call API.
// It depends on nothing else, so that build-time tools can link it without the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace png_writer {

enum class Pixels {
    kRgb, // three bytes a pixel: red, green, blue
    kRgba, // four bytes a pixel: red, green, blue, alpha (not premultiplied)
    kXrgb32, // one native uint32 a pixel, 0x..RRGGBB (pixman's x8r8g8b8, an X screen's
             // 24-bit visual); the top byte is ignored and the file has no alpha
};

// Writes `width` x `height` pixels, rows `stride` bytes apart, to `path` as an 8-bit PNG.
// On failure returns false and, when `error` is given, says why there.
bool write(const std::string& path, int width, int height, Pixels layout, const void* pixels,
    size_t stride, std::string* error = nullptr);

} // namespace png_writer
