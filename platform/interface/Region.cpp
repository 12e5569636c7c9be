// SPDX-License-Identifier: MIT
#include "Region.h"

#include <cmath>

namespace BPrivate {

// Turns a rectangle whose right and bottom are its last pixels into a half-open box: 0 to 9
// becomes 0 to 10. Flooring comes before the + 1, so 0.5 to 9.5 gives the same box.
pixman_box32_t to_box(BRect rect)
{
    pixman_box32_t box;
    box.x1 = int32_t(std::floor(rect.left));
    box.y1 = int32_t(std::floor(rect.top));
    box.x2 = int32_t(std::floor(rect.right)) + 1;
    box.y2 = int32_t(std::floor(rect.bottom)) + 1;
    return box;
}

BRect from_box(const pixman_box32_t& box)
{
    return BRect(float(box.x1), float(box.y1), float(box.x2 - 1), float(box.y2 - 1));
}

Region::Region()
{
    pixman_region32_init(&fRegion);
}

Region::Region(BRect rect)
{
    // The region has to be initialised before Include() unites into it; an invalid rectangle
    // leaves it empty.
    pixman_region32_init(&fRegion);
    Include(rect);
}

Region::Region(const Region& other)
{
    // pixman's copy reuses or frees what the target already holds, so the target must be a valid
    // region first.
    pixman_region32_init(&fRegion);
    pixman_region32_copy(&fRegion, &other.fRegion);
}

Region& Region::operator=(const Region& other)
{
    if (this != &other)
        pixman_region32_copy(&fRegion, &other.fRegion);
    return *this;
}

Region::~Region()
{
    pixman_region32_fini(&fRegion);
}

void Region::MakeEmpty()
{
    pixman_region32_clear(&fRegion);
}

bool Region::IsEmpty() const
{
    return !pixman_region32_not_empty(const_cast<pixman_region32_t*>(&fRegion));
}

// Skipping invalid rectangles also protects the unsigned sizes below: left 5 and right 2 would
// give a width of -2, which wraps to a huge number.
void Region::Include(BRect rect)
{
    if (!rect.IsValid())
        return;
    pixman_box32_t box = to_box(rect);
    pixman_region32_union_rect(
        &fRegion, &fRegion, box.x1, box.y1, uint32_t(box.x2 - box.x1), uint32_t(box.y2 - box.y1));
}

void Region::Include(const Region& other)
{
    pixman_region32_union(&fRegion, &fRegion, const_cast<pixman_region32_t*>(&other.fRegion));
}

// An invalid rectangle holds no pixels, so the intersection is empty, whereas Include() and
// Exclude() leave the region unchanged for one.
void Region::IntersectWith(BRect rect)
{
    if (!rect.IsValid()) {
        MakeEmpty();
        return;
    }
    pixman_box32_t box = to_box(rect);
    pixman_region32_intersect_rect(
        &fRegion, &fRegion, box.x1, box.y1, uint32_t(box.x2 - box.x1), uint32_t(box.y2 - box.y1));
}

void Region::IntersectWith(const Region& other)
{
    pixman_region32_intersect(&fRegion, &fRegion, const_cast<pixman_region32_t*>(&other.fRegion));
}

void Region::Exclude(BRect rect)
{
    if (!rect.IsValid())
        return;
    // The subtraction takes two regions, so the rectangle becomes a temporary one, freed on
    // return.
    Region other(rect);
    pixman_region32_subtract(&fRegion, &fRegion, &other.fRegion);
}

void Region::OffsetBy(int32 dx, int32 dy)
{
    pixman_region32_translate(&fRegion, dx, dy);
}

// Flooring picks the pixel that holds the point, also below zero: -0.5 lies in pixel -1, where a
// plain cast would give 0.
bool Region::Contains(BPoint point) const
{
    return pixman_region32_contains_point(const_cast<pixman_region32_t*>(&fRegion),
        int(std::floor(point.x)), int(std::floor(point.y)), nullptr);
}

BRect Region::Frame() const
{
    if (IsEmpty())
        return BRect();
    return from_box(*pixman_region32_extents(const_cast<pixman_region32_t*>(&fRegion)));
}

std::vector<BRect> Region::Rects() const
{
    int count = 0;
    pixman_box32_t* boxes
        = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&fRegion), &count);
    // The boxes belong to the region and may go when it changes; the copies returned here stay
    // valid.
    std::vector<BRect> rects;
    rects.reserve(size_t(count));
    for (int i = 0; i < count; i++)
        rects.push_back(from_box(boxes[i]));
    return rects;
}

} // namespace BPrivate
