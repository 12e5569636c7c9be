// SPDX-License-Identifier: MIT
// Draws into a 32-bit back buffer through a clip region, at an origin, with the
// colours and modes of the view being drawn. Views never touch pixels themselves.
// The painter holds drawing state only: every call has done its work when it returns.
//
// Everything given to the painter is in points; the back buffer has `scale` device pixels
// a point, and every rectangle lands on whole device pixels (PixelGrid.h).
#pragma once

#include <pixman.h>

#include "GraphicsDefs.h"
#include "PixelGrid.h"
#include "Rect.h"
#include "Region.h"

class BBitmap;

namespace BPrivate {

class Painter {
public:
    // `grid` maps the target's points to its pixels (one pixel a point by default).
    explicit Painter(pixman_image_t* target, const PixelGrid& grid = PixelGrid());
    ~Painter();

    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    // The origin is where the local point (0, 0) lies in the target.
    void SetOrigin(BPoint origin) { fOrigin = origin; }
    BPoint Origin() const { return fOrigin; }
    // The clip is in target coordinates, in points.
    void SetClip(const Region& clip);
    const Region& Clip() const { return fPointClip; }
    // The same in the target's device pixels.
    const Region& DeviceClip() const { return fClip; }
    const PixelGrid& Grid() const { return fGrid; }
    // The device pixel edge in the target of a local point edge.
    int32 DeviceX(float x) const { return fGrid.EdgeX(double(fOrigin.x) + x); }
    int32 DeviceY(float y) const { return fGrid.EdgeY(double(fOrigin.y) + y); }

    void SetHighColor(rgb_color c) { fHigh = c; }
    void SetLowColor(rgb_color c) { fLow = c; }
    void SetDrawingMode(drawing_mode mode) { fMode = mode; }
    void SetBlendingMode(source_alpha s, alpha_function f)
    {
        fSourceAlpha = s;
        fAlphaFunction = f;
    }

    // All rectangles and points below are local (relative to the origin), inclusive.
    void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    // Fills with a colour as it stands, whatever the drawing mode.
    void FillRectCopy(BRect rect, rgb_color color);
    void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);
    // FillRectCopy(rect, color) and then DrawBitmap(bitmap, source, destination), with the
    // same pixels, in one call: a large area (a full-screen backdrop over its view colour)
    // is filled and blended band by band while the band's rows are still in the cache.
    void FillRectAndDrawBitmap(
        BRect rect, rgb_color color, const BBitmap* bitmap, BRect source, BRect destination);
    // Composites `colour` through an 8-bit coverage mask (text glyphs) whose top-left
    // lies at the local point `where`, honouring the drawing mode's alpha rules.
    void MaskColor(pixman_image_t* mask, BPoint where, rgb_color color);
    // The same with the mask's top-left at device pixel (x, y) of the target.
    void MaskColorAt(pixman_image_t* mask, int32 x, int32 y, rgb_color color);

    // An opaque fill done in the same pass as a composite.
    struct Fill {
        Region area;
        pixman_color_t color;
    };

private:
    pixman_op_t _Operator() const;
    Region _Area(BRect rect) const;
    void _FillColor(BRect rect, rgb_color color, pixman_op_t op);
    pixman_box32_t _Box(BRect local) const;
    // Returns false when nothing of the bitmap lies in the clip; `before` is then not done.
    bool _DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination, const Fill* before);

    pixman_image_t* fTarget;
    PixelGrid fGrid;
    BPoint fOrigin;
    Region fPointClip;
    // fPointClip in device pixels, within the target.
    Region fClip;
    rgb_color fHigh = { 0, 0, 0, 255 };
    rgb_color fLow = { 255, 255, 255, 255 };
    drawing_mode fMode = B_OP_COPY;
    source_alpha fSourceAlpha = B_PIXEL_ALPHA;
    alpha_function fAlphaFunction = B_ALPHA_OVERLAY;
};

pixman_color_t to_pixman(rgb_color c);

} // namespace BPrivate
