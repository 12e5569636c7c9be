// SPDX-License-Identifier: MIT
// The fixed colour map of B_CMAP8 bitmaps: a 6 x 6 x 6 colour cube at indices 0 to 215
// (index = 36 * red step + 6 * green step + blue step, steps 0, 51, ..., 255), then 39
// greys from dark to light at 216 to 254 that fill in between the cube's six greys, and
// the transparent entry at 255.
#include "GraphicsDefs.h"

#include <climits>

namespace {

color_map make_map()
{
    color_map map {};
    for (int i = 0; i < 216; i++) {
        map.color_list[i]
            = make_color(uint8(51 * (i / 36)), uint8(51 * ((i / 6) % 6)), uint8(51 * (i % 6)), 255);
    }
    for (int i = 0; i < 39; i++) {
        // 39 greys spread over 6..249, none equal to a cube grey.
        uint8 v = uint8(6 + (i * 243) / 38);
        map.color_list[216 + i] = make_color(v, v, v, 255);
    }
    map.color_list[255] = B_TRANSPARENT_COLOR;
    return map;
}

const color_map kMap = make_map();

} // namespace

const color_map* system_colors()
{
    return &kMap;
}

uint8 index_for_color(uint8 r, uint8 g, uint8 b)
{
    // The nearest cube entry, then the nearest grey; the closer of the two wins.
    auto step = [](int v) { return (v + 25) / 51; };
    int cube = 36 * step(r) + 6 * step(g) + step(b);
    auto distance = [&](int index) {
        const rgb_color& c = kMap.color_list[index];
        int dr = c.red - r, dg = c.green - g, db = c.blue - b;
        return dr * dr + dg * dg + db * db;
    };
    int best = cube;
    int bestDistance = distance(cube);
    for (int i = 216; i < 255; i++) {
        int d = distance(i);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return uint8(best);
}
