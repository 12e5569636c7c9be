// SPDX-License-Identifier: MIT
// How points land on device pixels: whole pixels, no gaps, the inverse for input.
#include <gtest/gtest.h>

#include "PixelGrid.h"

using BPrivate::PixelGrid;
using BPrivate::Region;

namespace {

struct GridCase {
    double scale;
    // The device edges of points 0 to 6.
    int32 edges[7];
};

const GridCase kGrids[] = {
    { 1, { 0, 1, 2, 3, 4, 5, 6 } },
    // One-point lines at 1.5 are one or two device pixels, never a pixel and a half.
    { 1.5, { 0, 2, 3, 5, 6, 8, 9 } },
    { 2, { 0, 2, 4, 6, 8, 10, 12 } },
    { 2.5, { 0, 3, 5, 8, 10, 13, 15 } },
    { 3, { 0, 3, 6, 9, 12, 15, 18 } },
};

} // namespace

TEST(PixelGrid, PointEdgesLandOnWholeDevicePixelsAndDevicePixelsMapBackToTheirPoint)
{
    for (const GridCase& c : kGrids) {
        SCOPED_TRACE(c.scale);
        PixelGrid grid(c.scale);
        for (int32 p = 0; p < 7; p++) {
            EXPECT_EQ(grid.EdgeX(p), c.edges[p]) << "point " << p;
            EXPECT_EQ(grid.EdgeY(p), c.edges[p]) << "point " << p;
        }
        // Every device pixel belongs to exactly the point whose edges enclose it.
        for (int32 p = 0; p < 6; p++) {
            for (int32 d = c.edges[p]; d < c.edges[p + 1]; d++)
                EXPECT_EQ(grid.PointAt(BPoint(float(d), float(d))), BPoint(float(p), float(p)))
                    << "device pixel " << d;
        }
    }
}

TEST(PixelGrid, RectanglesThatMeetInPointsMeetInDevicePixels)
{
    for (const GridCase& c : kGrids) {
        SCOPED_TRACE(c.scale);
        PixelGrid grid(c.scale);
        // A bevel's lines side by side: each starts where the one before ends.
        for (int32 x = 0; x < 5; x++) {
            pixman_box32_t line = grid.Box(BRect(float(x), 0, float(x), 10));
            pixman_box32_t next = grid.Box(BRect(float(x + 1), 0, float(x + 1), 10));
            EXPECT_EQ(line.x2, next.x1);
            EXPECT_GE(line.x2 - line.x1, 1) << "a line of point " << x << " vanished";
        }
        // A region keeps its area: the device pixels of its parts, neither more nor less.
        Region points(BRect(0, 0, 9, 9));
        points.Exclude(BRect(3, 3, 5, 5));
        Region device = grid.ToDevice(points);
        Region whole(grid.Rect(BRect(0, 0, 9, 9)));
        Region hole(grid.Rect(BRect(3, 3, 5, 5)));
        Region expected(whole);
        expected.Exclude(hole.Frame());
        EXPECT_EQ(device.Rects().size(), expected.Rects().size());
        EXPECT_EQ(device.Frame(), expected.Frame());
        EXPECT_FALSE(device.Contains(hole.Frame().LeftTop()));
        // Back to points: the points covering those pixels.
        EXPECT_EQ(grid.ToPoints(device).Frame(), BRect(0, 0, 9, 9));
    }
}

TEST(PixelGrid, ABufferAnchoredOnTheScreenSharesTheScreensEdges)
{
    PixelGrid screen(1.5);
    // A window whose buffer starts at the screen's point 345: its point 5 is the
    // screen's 350, at the same device pixel.
    PixelGrid buffer(1.5, BPoint(345, 197));
    EXPECT_EQ(buffer.EdgeX(5) + screen.EdgeX(345), screen.EdgeX(350));
    EXPECT_EQ(buffer.EdgeY(3) + screen.EdgeY(197), screen.EdgeY(200));
    BPoint device(float(screen.EdgeX(351) - screen.EdgeX(345)), 0);
    EXPECT_EQ(buffer.PointAt(device).x, 6);
}
