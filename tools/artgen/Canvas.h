// SPDX-License-Identifier: MIT
// A small floating-point raster that paints anti-aliased shapes.
#pragma once

#include "Shape.h"

#include <cstdint>
#include <functional>
#include <vector>

// A colour with red, green and blue from 0 to 255 and alpha from 0 to 1.
struct Rgba {
    float r;
    float g;
    float b;
    float a = 1;
};

// Gives the colour of a paint at a point; gradients are paints.
using Paint = std::function<Rgba(float x, float y)>;

class Canvas {
public:
    // A canvas of the given size filled with the background (often fully transparent).
    // Shapes and paints speak in the drawing's own units; a scale of 2 or 3 gives that many
    // pixels a unit in each direction, so the same drawing comes out sharp at a larger size.
    Canvas(int width, int height, Rgba background, int scale = 1);

    // The size in pixels.
    int Width() const { return fWidth; }
    int Height() const { return fHeight; }

    // Paints over the canvas wherever the shape covers a pixel. The shape's signed distance
    // at each pixel centre gives its coverage, which anti-aliases every edge by one pixel
    // (of the canvas, whatever its scale).
    // The optional opacity scales the paint per pixel, for fades.
    void Fill(const Shape& shape, const Paint& paint,
        const std::function<float(float x, float y)>& opacity = {});

    // The colour at a pixel, with straight (not premultiplied) channels.
    Rgba At(int x, int y) const;

    // The pixels as rounded 8-bit red, green and blue, composited over the given backdrop.
    std::vector<uint8_t> ToRgb(Rgba backdrop) const;

private:
    int fWidth;
    int fHeight;
    int fScale;
    // Premultiplied red, green, blue and alpha of each pixel, row after row.
    std::vector<float> fPixels;
};

// A paint of one colour.
Paint Solid(Rgba color);

// A colour stop of a gradient: the position from 0 to 1 and the colour there.
struct Stop {
    float at;
    Rgba color;
};

// A gradient along the line from (x0, y0) to (x1, y1); beyond its ends it keeps the end colours.
Paint LinearGradient(float x0, float y0, float x1, float y1, std::vector<Stop> stops);

// A gradient from the centre (position 0) to the given radius (position 1).
Paint RadialGradient(float cx, float cy, float radius, std::vector<Stop> stops);

// Smoothly rises from 0 at edge0 to 1 at edge1 (or falls, when edge0 > edge1).
float SmoothStep(float edge0, float edge1, float value);
