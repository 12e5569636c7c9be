// SPDX-License-Identifier: MIT
// Points and rectangles with floating-point coordinates. Rectangles are inclusive:
// a rectangle from 0 to 249 covers 250 pixels.
#pragma once

#include <algorithm>
#include <cmath>

#include "SupportDefs.h"

// Value arithmetic for points and rectangles. A rectangle is just its four edges, and nothing
// forces them into order: an empty area is one whose right or bottom edge lies before its left or
// top, and IsValid() tells the two apart. The moving and insetting methods change the object and
// return it for chaining, while the Copy variants apply them to a local copy. Intersection can
// yield an empty rectangle and union skips empty ones.
class BPoint {
public:
    float x = 0;
    float y = 0;

    constexpr BPoint() = default;
    constexpr BPoint(float px, float py)
        : x(px)
        , y(py)
    {
    }

    void Set(float px, float py)
    {
        x = px;
        y = py;
    }
    BPoint operator+(const BPoint& o) const { return BPoint(x + o.x, y + o.y); }
    BPoint operator-(const BPoint& o) const { return BPoint(x - o.x, y - o.y); }
    BPoint& operator+=(const BPoint& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    BPoint& operator-=(const BPoint& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    bool operator==(const BPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const BPoint& o) const { return !(*this == o); }
};

class BRect {
public:
    float left = 0;
    float top = 0;
    // With left and top at 0, an edge of -1 makes a default rectangle invalid, so it can seed a
    // running union.
    float right = -1;
    float bottom = -1;

    constexpr BRect() = default;
    constexpr BRect(float l, float t, float r, float b)
        : left(l)
        , top(t)
        , right(r)
        , bottom(b)
    {
    }
    constexpr BRect(BPoint leftTop, BPoint rightBottom)
        : left(leftTop.x)
        , top(leftTop.y)
        , right(rightBottom.x)
        , bottom(rightBottom.y)
    {
    }

    void Set(float l, float t, float r, float b)
    {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    bool IsValid() const { return left <= right && top <= bottom; }
    // The distance between the edges, one less than the pixels covered: 0 to 249 gives 249. A
    // single column gives 0 and is still valid.
    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    // Rounds a fractional distance up: edges 0 and 10.2 give 11.
    int32 IntegerWidth() const { return int32(std::ceil(right - left)); }
    int32 IntegerHeight() const { return int32(std::ceil(bottom - top)); }
    BPoint LeftTop() const { return BPoint(left, top); }

    bool Contains(BPoint p) const
    {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    bool Contains(const BRect& r) const
    {
        return r.left >= left && r.right <= right && r.top >= top && r.bottom <= bottom;
    }

    BRect& OffsetBy(float dx, float dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
        return *this;
    }
    BRect& OffsetBy(BPoint d) { return OffsetBy(d.x, d.y); }
    // Moves by the difference from the current corner, so the size is kept.
    BRect& OffsetTo(float x, float y) { return OffsetBy(x - left, y - top); }
    BRect& OffsetTo(BPoint p) { return OffsetTo(p.x, p.y); }
    BRect OffsetByCopy(float dx, float dy) const
    {
        BRect r = *this;
        return r.OffsetBy(dx, dy);
    }
    BRect OffsetByCopy(BPoint d) const { return OffsetByCopy(d.x, d.y); }
    BRect OffsetToCopy(float x, float y) const
    {
        BRect r = *this;
        return r.OffsetTo(x, y);
    }
    // Moves both opposite edges, so the width shrinks by twice dx; negative values grow it. Too
    // large an inset crosses the edges: 0 to 9 inset by 5 becomes 5 to 4, which is invalid.
    BRect& InsetBy(float dx, float dy)
    {
        left += dx;
        right -= dx;
        top += dy;
        bottom -= dy;
        return *this;
    }
    BRect InsetByCopy(float dx, float dy) const
    {
        BRect r = *this;
        return r.InsetBy(dx, dy);
    }

    // Intersection and union.
    BRect operator&(const BRect& r) const
    {
        // Disjoint inputs give crossed edges: 0 to 9 with 20 to 29 gives left 20, right 9. Check
        // IsValid() before using the result.
        return BRect(std::max(left, r.left), std::max(top, r.top), std::min(right, r.right),
            std::min(bottom, r.bottom));
    }
    BRect operator|(const BRect& r) const
    {
        // Without these checks the 0 and -1 edges of an empty rectangle would stretch the union
        // towards the origin.
        if (!IsValid())
            return r;
        if (!r.IsValid())
            return *this;
        return BRect(std::min(left, r.left), std::min(top, r.top), std::max(right, r.right),
            std::max(bottom, r.bottom));
    }
    bool operator==(const BRect& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const BRect& r) const { return !(*this == r); }
};
