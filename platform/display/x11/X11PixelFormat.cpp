// SPDX-License-Identifier: MIT
#include "X11PixelFormat.h"

namespace BPrivate {

namespace {

    struct Channel {
        int shift = 0;
        int bits = 0;
    };

    // A mask of one contiguous run of bits; anything else has no pixman format.
    bool read_mask(uint32 mask, Channel* channel)
    {
        if (mask == 0)
            return false;
        int shift = 0;
        while (!(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        int bits = 0;
        while (mask & 1) {
            mask >>= 1;
            bits++;
        }
        if (mask != 0)
            return false;
        channel->shift = shift;
        channel->bits = bits;
        return true;
    }

    pixman_format_code_t format_for(int bpp, const Channel& r, const Channel& g, const Channel& b)
    {
        // pixman describes the channels from the most significant end: ARGB puts blue at
        // bit 0, ABGR red; BGRA and RGBA put the colour channels at the top of the pixel.
        if (b.shift == 0 && g.shift == b.bits && r.shift == g.shift + g.bits)
            return pixman_format_code_t(
                PIXMAN_FORMAT(bpp, PIXMAN_TYPE_ARGB, 0, r.bits, g.bits, b.bits));
        if (r.shift == 0 && g.shift == r.bits && b.shift == g.shift + g.bits)
            return pixman_format_code_t(
                PIXMAN_FORMAT(bpp, PIXMAN_TYPE_ABGR, 0, r.bits, g.bits, b.bits));
        int top = bpp;
        if (b.shift + b.bits == top && g.shift + g.bits == b.shift && r.shift + r.bits == g.shift)
            return pixman_format_code_t(
                PIXMAN_FORMAT(bpp, PIXMAN_TYPE_BGRA, 0, r.bits, g.bits, b.bits));
        if (r.shift + r.bits == top && g.shift + g.bits == r.shift && b.shift + b.bits == g.shift)
            return pixman_format_code_t(
                PIXMAN_FORMAT(bpp, PIXMAN_TYPE_RGBA, 0, r.bits, g.bits, b.bits));
        return pixman_format_code_t(0);
    }

    uint32 swap32(uint32 v)
    {
        return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
    }

} // namespace

X11PixelFormat X11PixelFormat::ForVisual(
    const xcb_setup_t* setup, const xcb_visualtype_t* visual, uint8 depth)
{
    X11PixelFormat result;
    result.fDepth = depth;
    for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(setup); it.rem;
         xcb_format_next(&it)) {
        if (it.data->depth == depth) {
            result.fBitsPerPixel = it.data->bits_per_pixel;
            result.fScanlinePad = it.data->scanline_pad;
        }
    }
    if (!visual
        || (visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR
            && visual->_class != XCB_VISUAL_CLASS_DIRECT_COLOR))
        return result;
    int bpp = result.fBitsPerPixel;
    if (bpp != 16 && bpp != 24 && bpp != 32)
        return result;

    uint32 red = visual->red_mask;
    uint32 green = visual->green_mask;
    uint32 blue = visual->blue_mask;
    bool hostLittleEndian = (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    bool serverLittleEndian = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (hostLittleEndian != serverLittleEndian) {
        // Images arrive in the server's byte order. For 32-bit pixels that is the same as
        // a pixel in host order with its bytes reversed; other sizes are not converted.
        if (bpp != 32)
            return result;
        red = swap32(red);
        green = swap32(green);
        blue = swap32(blue);
    }
    Channel r, g, b;
    if (!read_mask(red, &r) || !read_mask(green, &g) || !read_mask(blue, &b))
        return result;
    pixman_format_code_t format = format_for(bpp, r, g, b);
    if (format && pixman_format_supported_destination(format)
        && pixman_format_supported_source(format))
        result.fFormat = format;
    return result;
}

int32 X11PixelFormat::BytesPerRow(int32 width) const
{
    int32 pad = fScanlinePad ? fScanlinePad : 32;
    int64 bits = int64(width) * fBitsPerPixel;
    return int32((bits + pad - 1) / pad * pad / 8);
}

} // namespace BPrivate
