// SPDX-License-Identifier: MIT
// A set of pixels as a list of rectangles, in whole-pixel coordinates (pixman regions).
#pragma once

#include <pixman.h>

#include <vector>

#include "Rect.h"

namespace BPrivate {

class Region {
public:
    Region();
    explicit Region(BRect rect);
    Region(const Region& other);
    Region& operator=(const Region& other);
    ~Region();

    void MakeEmpty();
    bool IsEmpty() const;
    // Inclusive platform rectangle in, covering every pixel it touches.
    void Include(BRect rect);
    void Include(const Region& other);
    void IntersectWith(BRect rect);
    void IntersectWith(const Region& other);
    void Exclude(BRect rect);
    void OffsetBy(int32 dx, int32 dy);
    bool Contains(BPoint point) const;
    // The bounding rectangle, inclusive.
    BRect Frame() const;
    std::vector<BRect> Rects() const;

    pixman_region32_t* Native() { return &fRegion; }
    const pixman_region32_t* Native() const { return &fRegion; }

private:
    pixman_region32_t fRegion;
};

// The pixel box of an inclusive rectangle: left and top rounded down, right and bottom up.
pixman_box32_t to_box(BRect rect);
BRect from_box(const pixman_box32_t& box);

} // namespace BPrivate
