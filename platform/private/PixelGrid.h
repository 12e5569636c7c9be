// SPDX-License-Identifier: MIT
// How points land on device pixels. The kits and the program speak in points; a display
// shows `scale` device pixels for one point. A point edge maps to the nearest device pixel
// edge, so every rectangle covers whole device pixels, two rectangles that meet in points
// meet in pixels too (no gap, no overlap), and a one-point line at 1.5 is one or two
// device pixels wide, never a blurred pixel and a half.
//
// The screen has one grid. A back buffer's grid is the screen's, seen from the buffer's
// top-left corner (its anchor, a whole point of the screen): so the point (350, 200) of the
// screen starts at the same device pixel whichever window draws it, and a device pixel of
// the screen belongs to the same point for every window.
#pragma once

#include <pixman.h>

#include "Rect.h"
#include "Region.h"

namespace BPrivate {

class PixelGrid {
public:
    explicit PixelGrid(double scale = 1, BPoint anchor = BPoint(0, 0));

    double Scale() const { return fScale; }
    bool IsIdentity() const { return fScale == 1; }

    // The device edge of a point edge, across and down.
    int32 EdgeX(double point) const { return _Edge(point + fAnchorX) - fAnchorEdgeX; }
    int32 EdgeY(double point) const { return _Edge(point + fAnchorY) - fAnchorEdgeY; }
    // The device pixels of an inclusive rectangle in points (its pixel box, as to_box has
    // it, with each edge mapped).
    pixman_box32_t Box(BRect rect) const;
    // The same as an inclusive rectangle of device pixels.
    BRect Rect(BRect rect) const;
    Region ToDevice(const Region& points) const;

    // The whole point whose device pixels include device pixel `device` (the inverse of
    // the edges: EdgeX(p) <= device < EdgeX(p + 1)).
    BPoint PointAt(BPoint device) const;
    // Every point that covers some of the device pixels.
    Region ToPoints(const Region& device) const;

private:
    int32 _Edge(double point) const;
    int32 _PointAt(int32 device) const;

    double fScale;
    int32 fAnchorX;
    int32 fAnchorY;
    int32 fAnchorEdgeX;
    int32 fAnchorEdgeY;
};

} // namespace BPrivate
