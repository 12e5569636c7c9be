// SPDX-License-Identifier: MIT
#include "BlendInPlace.h"

namespace BPrivate {

namespace {

    // a * b / 255 rounded to the nearest, as pixman computes it for 8-bit channels.
    uint8 multiply(uint32 a, uint32 b)
    {
        uint32 t = a * b + 0x80;
        return uint8((t + (t >> 8)) >> 8);
    }

} // namespace

BlendInPlace::BlendInPlace(rgb_color colour_, uint8 alpha_)
    : colour(colour_)
    , alpha(alpha_)
{
    colour.alpha = 255;
    for (uint32 v = 0; v < 256; v++)
        fScaled[v] = multiply(v, alpha);
    for (uint32 v = 0; v < 256; v++)
        fFirst[v] = 0;
    // Products rise with v: the first value of each run of equal products starts it.
    for (int32 v = 255; v >= 0; v--)
        fFirst[fScaled[v]] = uint8(v);
    for (uint32 v = 0; v < 256; v++)
        fRest[v] = uint8(v - fFirst[fScaled[v]]);
    fTerm[0] = multiply(colour.red, 255 - alpha);
    fTerm[1] = multiply(colour.green, 255 - alpha);
    fTerm[2] = multiply(colour.blue, 255 - alpha);
    fColour = 0xff000000u | uint32(fTerm[0]) << 16 | uint32(fTerm[1]) << 8 | fTerm[2];
    // The sum of the two rounded products never passes 255.
    for (uint32 v = 0; v < 256; v++) {
        for (int c = 0; c < 3; c++) {
            int shift = 16 - 8 * c;
            fBlended[c][v] = uint32(fScaled[v] + fTerm[c]) << shift | uint32(fRest[v]) << (28 - 2 * c);
        }
    }
}

void BlendInPlace::Blend(uint32* pixels, int32 count) const
{
    for (int32 i = 0; i < count; i++) {
        uint32 p = pixels[i];
        pixels[i] = fBlended[0][(p >> 16) & 0xff] | fBlended[1][(p >> 8) & 0xff]
            | fBlended[2][p & 0xff];
    }
}

void BlendInPlace::Restore(const uint32* blended, uint32* original, int32 count) const
{
    auto channel = [&](uint32 value, int term, uint32 rest) -> uint32 {
        uint32 scaled = value >= fTerm[term] ? value - fTerm[term] : 0;
        uint32 v = uint32(fFirst[scaled]) + rest;
        return v > 255 ? 255 : v;
    };
    for (int32 i = 0; i < count; i++) {
        uint32 p = blended[i];
        uint32 rests = p >> 24;
        original[i] = 0xff000000u | channel((p >> 16) & 0xff, 0, (rests >> 4) & 3) << 16
            | channel((p >> 8) & 0xff, 1, (rests >> 2) & 3) << 8 | channel(p & 0xff, 2, rests & 3);
    }
}

} // namespace BPrivate
