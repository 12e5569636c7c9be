// SPDX-License-Identifier: MIT
#include "PixelGrid.h"

#include <algorithm>
#include <cmath>

namespace BPrivate {

namespace {

    // Far beyond any screen, and well inside what a 32-bit coordinate holds.
    constexpr double kLimit = 1 << 28;

    // The region made of each of the region's rectangles mapped; empty ones are dropped.
    template <typename Map> Region map_rects(const Region& region, Map map)
    {
        // Include() forms a union, so mapped rectangles that overlap or coincide merge and no
        // pixel is counted twice.
        Region mapped;
        for (BRect rect : region.Rects()) {
            BRect result = map(rect);
            if (result.IsValid())
                mapped.Include(result);
        }
        return mapped;
    }

} // namespace

// A scale that is not finite and positive becomes 1. The anchor edges come from _Edge(), which
// reads fScale, so fScale has to be initialised before them.
PixelGrid::PixelGrid(double scale, BPoint anchor)
    : fScale(std::isfinite(scale) && scale > 0 ? scale : 1)
    , fAnchorX(int32(std::floor(std::clamp(double(anchor.x), -kLimit, kLimit))))
    , fAnchorY(int32(std::floor(std::clamp(double(anchor.y), -kLimit, kLimit))))
    , fAnchorEdgeX(_Edge(fAnchorX))
    , fAnchorEdgeY(_Edge(fAnchorY))
{
}

int32 PixelGrid::_Edge(double point) const
{
    if (!std::isfinite(point))
        return 0;
    if (fScale == 1)
        return int32(std::floor(std::clamp(point, -kLimit, kLimit)));
    // Rounds half up: at scale 1.5, point 1 gives 1.5 and so edge 2, point 2 gives edge 3.
    // Clamping comes before the cast, which would be undefined for a value outside int32.
    return int32(std::floor(std::clamp(point * fScale, -kLimit, kLimit) + 0.5));
}

pixman_box32_t PixelGrid::Box(BRect rect) const
{
    pixman_box32_t box = to_box(rect);
    if (fScale == 1)
        return box;
    // Edges are mapped, not widths, so rectangles that touch in points still touch on the device,
    // though equal widths may come out a pixel apart.
    return pixman_box32_t { EdgeX(box.x1), EdgeY(box.y1), EdgeX(box.x2), EdgeY(box.y2) };
}

BRect PixelGrid::Rect(BRect rect) const
{
    return from_box(Box(rect));
}

Region PixelGrid::ToDevice(const Region& points) const
{
    if (fScale == 1)
        return points;
    return map_rects(points, [this](BRect rect) { return Rect(rect); });
}

// Gives the last point whose edge is at or before the device pixel. At scale 1.5, pixel 2 gives
// ceil(2.5 / 1.5) - 1 = 1, and pixel 1 gives 0.
int32 PixelGrid::_PointAt(int32 device) const
{
    // _Edge(p) <= device holds while p * scale + 0.5 < device + 1.
    return int32(std::ceil((double(device) + 0.5) / fScale)) - 1;
}

BPoint PixelGrid::PointAt(BPoint device) const
{
    if (fScale == 1)
        return device;
    int32 x = _PointAt(int32(std::floor(device.x)) + fAnchorEdgeX) - fAnchorX;
    int32 y = _PointAt(int32(std::floor(device.y)) + fAnchorEdgeY) - fAnchorY;
    return BPoint(float(x), float(y));
}

Region PixelGrid::ToPoints(const Region& device) const
{
    if (fScale == 1)
        return device;
    return map_rects(device, [this](BRect rect) {
        pixman_box32_t box = to_box(rect);
        // Maps the first and last pixels inside the box, hence the - 1, so a point that is only
        // partly covered is included whole.
        return BRect(PointAt(BPoint(float(box.x1), float(box.y1))),
            PointAt(BPoint(float(box.x2 - 1), float(box.y2 - 1))));
    });
}

} // namespace BPrivate
