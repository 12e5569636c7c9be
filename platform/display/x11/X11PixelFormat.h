// SPDX-License-Identifier: MIT
// How the pixels of one X visual lie in a ZPixmap image, and the matching pixman format,
// so that images can be converted to and from the back buffers' x8r8g8b8.
#pragma once

#include <pixman.h>
#include <xcb/xcb.h>

#include "SupportDefs.h"

namespace BPrivate {

class X11PixelFormat {
public:
    X11PixelFormat() = default;

    // The layout of `visual` at `depth` on the connection's server; IsValid() is false
    // for visuals that cannot be converted (colour-mapped ones, odd masks).
    static X11PixelFormat ForVisual(
        const xcb_setup_t* setup, const xcb_visualtype_t* visual, uint8 depth);

    bool IsValid() const { return fFormat != pixman_format_code_t(0); }
    // True when the pixels are the back buffers' own: 32 bits, x8r8g8b8 in memory order
    // blue, green, red, unused, so images go out and come in without conversion.
    bool IsNative() const { return fFormat == PIXMAN_x8r8g8b8; }
    uint8 Depth() const { return fDepth; }
    uint8 BitsPerPixel() const { return fBitsPerPixel; }
    pixman_format_code_t PixmanFormat() const { return fFormat; }
    // Bytes per row of a ZPixmap image of `width` pixels, with the server's padding.
    int32 BytesPerRow(int32 width) const;

private:
    uint8 fDepth = 0;
    uint8 fBitsPerPixel = 0;
    uint8 fScanlinePad = 32;
    pixman_format_code_t fFormat = pixman_format_code_t(0);
};

} // namespace BPrivate
