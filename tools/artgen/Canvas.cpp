// SPDX-License-Identifier: MIT
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Rasterises distance-field shapes into a float buffer of premultiplied colour, then reads it back
// as straight colours or 8-bit RGB. Calls to Fill blend over what is already there, so their order
// is the stacking order. Shapes, paints and opacities are evaluated in drawing units, while the
// buffer and At count device pixels. The gradient functions return closures that own their stops,
// which Fill calls for the pixels a shape covers.
Canvas::Canvas(int width, int height, Rgba background, int scale)
    : fWidth(width * scale)
    , fHeight(height * scale)
    , fScale(scale)
    , fPixels(size_t(fWidth) * size_t(fHeight) * 4)
{
    // Premultiplying here lets Fill blend without dividing; a background with alpha 0 becomes four
    // zeros whatever its colour.
    for (size_t i = 0; i < fPixels.size(); i += 4) {
        fPixels[i] = background.r * background.a;
        fPixels[i + 1] = background.g * background.a;
        fPixels[i + 2] = background.b * background.a;
        fPixels[i + 3] = background.a;
    }
}

void Canvas::Fill(
    const Shape& shape, const Paint& paint, const std::function<float(float x, float y)>& opacity)
{
    for (int y = 0; y < fHeight; y++) {
        for (int x = 0; x < fWidth; x++) {
            // The pixel's centre in the drawing's units; at scale 1 exactly x + 0.5.
            float px = (float(x) + 0.5f) / float(fScale);
            float py = (float(y) + 0.5f) / float(fScale);
            // Multiplying by the scale turns the distance into device pixels, so the soft edge
            // stays one pixel wide. A centre on the outline gets 0.5; at scale 2, a point 0.1
            // units outside is 0.2 pixels out and gets 0.3.
            float coverage = std::clamp(0.5f - shape(px, py) * float(fScale), 0.0f, 1.0f);
            if (coverage <= 0)
                continue;
            Rgba color = paint(px, py);
            float a = coverage * std::clamp(color.a, 0.0f, 1.0f);
            if (opacity)
                a *= std::clamp(opacity(px, py), 0.0f, 1.0f);
            if (a <= 0)
                continue;
            float* p = &fPixels[(size_t(y) * size_t(fWidth) + size_t(x)) * 4];
            // The paint's colour is straight and is multiplied by a here, while the stored colour
            // already carries its own alpha.
            p[0] = color.r * a + p[0] * (1 - a);
            p[1] = color.g * a + p[1] * (1 - a);
            p[2] = color.b * a + p[2] * (1 - a);
            p[3] = a + p[3] * (1 - a);
        }
    }
}

Rgba Canvas::At(int x, int y) const
{
    const float* p = &fPixels[(size_t(y) * size_t(fWidth) + size_t(x)) * 4];
    // An empty pixel has no colour to recover, and dividing by its alpha would be a division by
    // zero.
    if (p[3] <= 0)
        return { 0, 0, 0, 0 };
    return { p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3] };
}

std::vector<uint8_t> Canvas::ToRgb(Rgba backdrop) const
{
    std::vector<uint8_t> rgb;
    rgb.reserve(size_t(fWidth) * size_t(fHeight) * 3);
    // Clamping comes before the cast because a value above 255 would wrap round in 8 bits.
    auto channel = [](float v) { return uint8_t(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    for (size_t i = 0; i < fPixels.size(); i += 4) {
        // The backdrop fills whatever share the pixel leaves uncovered; it counts as opaque, as
        // its own alpha is not read.
        float rest = 1 - fPixels[i + 3];
        rgb.push_back(channel(fPixels[i] + backdrop.r * rest));
        rgb.push_back(channel(fPixels[i + 1] + backdrop.g * rest));
        rgb.push_back(channel(fPixels[i + 2] + backdrop.b * rest));
    }
    return rgb;
}

Paint Solid(Rgba color)
{
    return [color](float, float) { return color; };
}

namespace {

Rgba Sample(const std::vector<Stop>& stops, float t)
{
    if (t <= stops.front().at)
        return stops.front().color;
    for (size_t i = 1; i < stops.size(); i++) {
        if (t <= stops[i].at) {
            const Stop& a = stops[i - 1];
            const Stop& b = stops[i];
            float f = b.at > a.at ? (t - a.at) / (b.at - a.at) : 1;
            return { a.color.r + (b.color.r - a.color.r) * f,
                a.color.g + (b.color.g - a.color.g) * f, a.color.b + (b.color.b - a.color.b) * f,
                a.color.a + (b.color.a - a.color.a) * f };
        }
    }
    return stops.back().color;
}

} // namespace

Paint LinearGradient(float x0, float y0, float x1, float y1, std::vector<Stop> stops)
{
    float dx = x1 - x0;
    float dy = y1 - y0;
    float length2 = dx * dx + dy * dy;
    return [=, stops = std::move(stops)](float x, float y) {
        // Projects the point onto the line, giving 0 at the start and 1 at the end; a line of no
        // length takes the first stop's side instead of dividing by zero.
        float t = length2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0;
        return Sample(stops, t);
    };
}

Paint RadialGradient(float cx, float cy, float radius, std::vector<Stop> stops)
{
    // The radius is a divisor, so it must not be zero.
    return [=, stops = std::move(stops)](
               float x, float y) { return Sample(stops, std::hypot(x - cx, y - cy) / radius); };
}

float SmoothStep(float edge0, float edge1, float value)
{
    // The edges must differ. Falling edges work because both differences change sign: from 10 to
    // 0, the value 2.5 gives t = 0.75 and a result of about 0.84.
    float t = std::clamp((value - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}
