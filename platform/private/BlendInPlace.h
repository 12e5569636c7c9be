// SPDX-License-Identifier: MIT
// A picture laid over an opaque colour at a constant alpha, with the painter's arithmetic
// (a fill of the colour, then the picture OVER it through a uniform mask: each channel
// picture * alpha / 255 plus colour * (255 - alpha) / 255, each product rounded as pixman
// rounds it), but done in the picture's own memory. Each x8r8g8b8 pixel becomes the
// blended one, and its unused fourth byte keeps what the rounding dropped, so that the
// picture's own pixels can be had back exactly (Restore): a display that dims a screen
// copy where it lies keeps no second copy of it for a program that reads it later.
//
// The fourth byte holds two bits a channel: enough for every alpha from kMinimumAlpha up,
// where at most four values of a channel blend to the same one.
#pragma once

#include "GraphicsDefs.h"
#include "SupportDefs.h"

namespace BPrivate {

class BlendInPlace {
public:
    static constexpr uint8 kMinimumAlpha = 64;
    static bool Supports(uint8 alpha) { return alpha >= kMinimumAlpha; }

    // `colour` is taken as opaque; `alpha` must be supported.
    BlendInPlace(rgb_color colour, uint8 alpha);

    // Blends `count` pixels where they lie.
    void Blend(uint32* pixels, int32 count) const;
    // The pixels that Blend turned into `blended`, written to `original` (the fourth
    // byte 0xff). The two may be the same memory.
    void Restore(const uint32* blended, uint32* original, int32 count) const;
    // The colour alone, as x8r8g8b8: where no picture lies over it.
    uint32 Colour() const { return fColour; }

    rgb_color colour;
    uint8 alpha;

private:
    // Per channel value v: v * alpha / 255 rounded, how far v lies above the smallest
    // value with the same product, and that smallest value for each product.
    uint8 fScaled[256];
    uint8 fRest[256];
    uint8 fFirst[256];
    // colour * (255 - alpha) / 255 rounded, for red, green and blue.
    uint8 fTerm[3];
    uint32 fColour;
    // What each value of red, green and blue becomes in a blended pixel: its channel and
    // its two bits of the fourth byte.
    uint32 fBlended[3][256];
};

} // namespace BPrivate
