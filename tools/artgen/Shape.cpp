// SPDX-License-Identifier: MIT
#include "Shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

// Builds shapes as closures that map a point to a signed distance. The primitives compute it from
// their geometry, and the operators wrap other shapes and combine or shift their results, so
// shapes nest freely. Parameters are captured by value, so a shape does not depend on its
// builder's arguments staying alive. The y axis points down.
Shape Circle(float cx, float cy, float radius)
{
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - radius; };
}

Shape Box(float left, float top, float right, float bottom, float cornerRadius)
{
    float cx = (left + right) / 2;
    float cy = (top + bottom) / 2;
    // Half the size of the box left after taking the corner radius off each side; the radius is
    // added back in the result, which rounds the corners. It should not exceed half the shorter
    // side.
    float hx = (right - left) / 2 - cornerRadius;
    float hy = (bottom - top) / 2 - cornerRadius;
    return [=](float x, float y) {
        float qx = std::abs(x - cx) - hx;
        float qy = std::abs(y - cy) - hy;
        float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
        // Inside, the nearest side decides: in a square-cornered box from (0, 0) to (10, 6), the
        // point (5, 1) has qx = -5 and qy = -1, giving -1.
        float inside = std::min(std::max(qx, qy), 0.0f);
        return outside + inside - cornerRadius;
    };
}

Shape Capsule(float x0, float y0, float x1, float y1, float halfWidth)
{
    return [=](float x, float y) {
        float dx = x1 - x0;
        float dy = y1 - y0;
        float length2 = dx * dx + dy * dy;
        // Clamping t to the segment makes the ends round; equal end points give a circle.
        float t
            = length2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / length2, 0.0f, 1.0f) : 0;
        return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy)) - halfWidth;
    };
}

Shape OpenRing(float cx, float cy, float radius, float halfWidth, float gapDegrees)
{
    // The ring is symmetric about the vertical axis; the stroke ends where the gap begins,
    // at half the gap's angle on either side of straight up.
    float half = gapDegrees / 2 * std::numbers::pi_v<float> / 180;
    // The right-hand end of the stroke; y is negative because up is negative. The left end needs
    // no code, as px mirrors the point.
    float endX = std::sin(half) * radius;
    float endY = -std::cos(half) * radius;
    return [=](float x, float y) {
        float px = std::abs(x - cx);
        float py = y - cy;
        // Points whose direction lies inside the gap measure to the stroke's round end.
        bool inGap = py < 0 && px * std::cos(half) < -py * std::sin(half);
        if (inGap)
            return std::hypot(px - endX, py - endY) - halfWidth;
        return std::abs(std::hypot(px, py) - radius) - halfWidth;
    };
}

Shape Union(Shape a, Shape b)
{
    return [a = std::move(a), b = std::move(b)](
               float x, float y) { return std::min(a(x, y), b(x, y)); };
}

Shape Intersection(Shape a, Shape b)
{
    return [a = std::move(a), b = std::move(b)](
               float x, float y) { return std::max(a(x, y), b(x, y)); };
}

Shape Difference(Shape a, Shape b)
{
    // Negating b swaps its inside and outside, so this intersects a with everything outside b.
    return [a = std::move(a), b = std::move(b)](
               float x, float y) { return std::max(a(x, y), -b(x, y)); };
}

Shape Grow(Shape shape, float distance)
{
    // A point 3 outside the old edge lies on the new one when the distance is 3.
    return
        [shape = std::move(shape), distance](float x, float y) { return shape(x, y) - distance; };
}

Shape Move(Shape shape, float dx, float dy)
{
    // Moves the sample point back rather than the shape forward.
    return [shape = std::move(shape), dx, dy](float x, float y) { return shape(x - dx, y - dy); };
}
