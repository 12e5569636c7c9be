// SPDX-License-Identifier: MIT
// Shapes as signed distance fields: negative inside, positive outside, in pixels.
#pragma once

#include <functional>

using Shape = std::function<float(float x, float y)>;

Shape Circle(float cx, float cy, float radius);
// A rectangle from (left, top) to (right, bottom) in pixel edges, with rounded corners.
Shape Box(float left, float top, float right, float bottom, float cornerRadius = 0);
// A stroke of the given half width from (x0, y0) to (x1, y1), with round ends.
Shape Capsule(float x0, float y0, float x1, float y1, float halfWidth);
// A round-ended ring stroke around the centre that leaves a gap at the top; the gap spans
// gapDegrees in all.
Shape OpenRing(float cx, float cy, float radius, float halfWidth, float gapDegrees);

Shape Union(Shape a, Shape b);
Shape Intersection(Shape a, Shape b);
Shape Difference(Shape a, Shape b);
// Grows a shape by the given distance (shrinks it when negative).
Shape Grow(Shape shape, float distance);
// Moves a shape by (dx, dy).
Shape Move(Shape shape, float dx, float dy);
