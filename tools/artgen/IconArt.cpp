// SPDX-License-Identifier: MIT
// A round power button in the platform's classic icon style: a bevelled metal ring, a blue
// face lit from the top left, a yellow power mark, and a hard shadow to the lower right.
#include "IconArt.h"

#include "Canvas.h"

#include <GraphicsDefs.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct IconGeometry {
    float centre;
    float ringRadius;
    float faceRadius;
    float markRadius;
    float markHalfWidth;
    float shadowOffset;
};

Canvas DrawButton(int size)
{
    // The small icon is not just a scaled copy: its strokes are kept a pixel or more wide.
    IconGeometry g = size >= 32 ? IconGeometry { 14.5f, 13.6f, 10.0f, 5.4f, 1.25f, 1.8f }
                                : IconGeometry { 7.5f, 6.7f, 4.6f, 3.0f, 0.6f, 1.0f };
    float c = g.centre;
    Canvas canvas(size, size, { 0, 0, 0, 0 });

    // A hard shadow to the lower right, dark enough to stay when transparency is decided.
    canvas.Fill(
        Circle(c + g.shadowOffset, c + g.shadowOffset, g.ringRadius), Solid({ 0, 0, 0, 0.6f }));

    // The metal ring, light at the top left, dark at the bottom right, with a dark outline.
    canvas.Fill(Circle(c, c, g.ringRadius + 0.6f), Solid({ 48, 48, 64 }));
    canvas.Fill(Circle(c, c, g.ringRadius - 0.5f),
        LinearGradient(c - g.ringRadius, c - g.ringRadius, c + g.ringRadius, c + g.ringRadius,
            { { 0.2f, { 255, 255, 255 } }, { 0.55f, { 206, 206, 212 } },
                { 0.85f, { 132, 132, 144 } } }));

    // The button's face sits in the ring, lit the other way round so that it looks sunk in.
    // On the large icon its rim catches the light at the bottom; the small one has no room.
    Rgba rimLight = size >= 32 ? Rgba { 120, 140, 200 } : Rgba { 30, 40, 100 };
    canvas.Fill(Circle(c, c, g.faceRadius + 0.6f),
        LinearGradient(
            c, c - g.faceRadius, c, c + g.faceRadius, { { 0, { 30, 40, 100 } }, { 1, rimLight } }));
    canvas.Fill(Circle(c, c, g.faceRadius - 0.4f),
        LinearGradient(c, c - g.faceRadius, c, c + g.faceRadius,
            { { 0.1f, { 60, 130, 240 } }, { 0.6f, { 0, 96, 210 } }, { 1.0f, { 0, 60, 170 } } }));

    // A soft gloss on the upper half of the face.
    if (size >= 32) {
        canvas.Fill(Intersection(Circle(c, c - g.faceRadius * 0.45f, g.faceRadius * 0.62f),
                        Circle(c, c, g.faceRadius - 1.2f)),
            LinearGradient(c, c - g.faceRadius, c, c,
                { { 0, { 255, 255, 255, 0.55f } }, { 1, { 255, 255, 255, 0.05f } } }));
    }

    // The power mark: a ring open at the top with a bar through the gap.
    float markY = c + g.markHalfWidth * 0.3f;
    Shape mark = Union(OpenRing(c, markY, g.markRadius, g.markHalfWidth, 84),
        Capsule(c, markY - g.markRadius - g.markHalfWidth * 0.6f, c, markY - g.markRadius * 0.2f,
            g.markHalfWidth));
    canvas.Fill(mark, Solid({ 255, 210, 0 }));
    return canvas;
}

} // namespace

std::vector<uint8_t> DrawIcon(int size)
{
    Canvas canvas = DrawButton(size);
    std::vector<uint8_t> indices;
    indices.reserve(size_t(size) * size_t(size));
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            Rgba p = canvas.At(x, y);
            // A colour-mapped icon is either there or not; pixels mostly covered are blended
            // against the panel they will be seen on, the rest are left out.
            if (p.a < 0.5f) {
                indices.push_back(B_TRANSPARENT_MAGIC_CMAP8);
                continue;
            }
            auto blend = [&](float v) {
                return uint8(std::lround(v * p.a + float(kPanelGrey) * (1 - p.a)));
            };
            uint8 index = index_for_color(blend(p.r), blend(p.g), blend(p.b));
            if (index == B_TRANSPARENT_MAGIC_CMAP8) {
                // The colour map promises never to answer with the transparent index; a
                // visible pixel that turned transparent would punch a hole in the icon.
                std::fprintf(
                    stderr, "artgen: a visible icon pixel mapped to the transparent index\n");
                std::abort();
            }
            indices.push_back(index);
        }
    }
    return indices;
}

std::string CheckIcon(const std::vector<uint8_t>& indices, int size)
{
    std::string name = std::to_string(size) + " x " + std::to_string(size) + " icon";
    if (indices.size() != size_t(size) * size_t(size))
        return "the " + name + " has " + std::to_string(indices.size()) + " bytes instead of "
            + std::to_string(size * size);
    auto at = [&](int x, int y) { return indices[size_t(y) * size_t(size) + size_t(x)]; };
    if (at(0, 0) != B_TRANSPARENT_MAGIC_CMAP8 || at(size - 1, 0) != B_TRANSPARENT_MAGIC_CMAP8
        || at(0, size - 1) != B_TRANSPARENT_MAGIC_CMAP8
        || at(size - 1, size - 1) != B_TRANSPARENT_MAGIC_CMAP8)
        return "the " + name + " is not transparent in its corners";
    size_t visible = 0;
    for (uint8_t index : indices)
        visible += index != B_TRANSPARENT_MAGIC_CMAP8;
    if (visible < indices.size() / 3)
        return "the " + name + " shows only " + std::to_string(visible) + " pixels";
    return {};
}
