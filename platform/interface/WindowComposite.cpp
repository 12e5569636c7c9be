// SPDX-License-Identifier: MIT
// The road of a window whose whole content is one picture laid over its view colour (a
// dimmed snapshot of the screen): the display may compose it in its server and keep it
// there, so that neither the first frame nor any exposure after it costs this process a
// pixel. The window finds out by recording what the view's Draw asks for instead of
// painting it; when the display declines, or the view draws anything else, the record is
// played onto the back buffer and the update goes on as usual.
#include <pixman.h>

#include <algorithm>

#include "Bitmap.h"
#include "Decorator.h"
#include "Display.h"
#include "DrawingRecord.h"
#include "Painter.h"
#include "PixelGrid.h"
#include "Region.h"
#include "View.h"
#include "Window.h"

using BPrivate::DrawingRecord;
using BPrivate::Painter;
using BPrivate::PixelGrid;
using BPrivate::Region;

namespace {

// The one view that can be composed: the only child of the top view, covering the whole
// content, painting its view colour and drawing, with no children of its own.
BView* composable_view(BView* top, BRect bounds)
{
    if (top->CountChildren() != 1)
        return nullptr;
    BView* view = top->ChildAt(0);
    if (view->IsHidden() || view->CountChildren() != 0 || !(view->Flags() & B_WILL_DRAW)
        || view->ViewColor() == B_TRANSPARENT_COLOR || !view->Frame().Contains(bounds))
        return nullptr;
    return view;
}

// The constant alpha a bitmap of 32-bit pixels without alpha is drawn with in `mode`, or
// -1 when the mode does more than lay the picture over what is there.
int32 picture_alpha(drawing_mode mode, source_alpha sourceAlpha, rgb_color high)
{
    switch (mode) {
    case B_OP_COPY:
    case B_OP_OVER:
        return 255;
    case B_OP_ALPHA:
        return sourceAlpha == B_CONSTANT_ALPHA ? high.alpha : 255;
    default:
        return -1;
    }
}

} // namespace

bool BWindow::_UpdateComposited(Region& dirty, BRect content, BPoint offset,
    const PixelGrid& grid, std::unique_ptr<Painter>& painter, std::unique_ptr<DrawingRecord>& record)
{
    BView* view = composable_view(fTopView, Bounds());
    Region contentDirty(dirty);
    contentDirty.IntersectWith(content);
    bool composited = fComposited;
    // The back buffer holds nothing of a composed window: whatever it draws now is drawn
    // whole.
    auto leave = [&] {
        if (fComposited) {
            fComposited = false;
            dirty = Region(_OuterFrame().OffsetToCopy(0, 0));
        }
    };
    if (!view) {
        leave();
        return false;
    }
    if (contentDirty.IsEmpty()) {
        if (!composited)
            return false;
        // Only decorations to draw; the display keeps the rest.
        _PresentDecorations(dirty, content, grid);
        return true;
    }

    BPoint viewOffset = offset + view->Frame().LeftTop();
    record = std::make_unique<DrawingRecord>(
        [this, view, viewOffset, content, leave, grid, &dirty, &painter]() {
            leave();
            if (!painter)
                painter = std::make_unique<Painter>(fDisplayWindow->BackBuffer(), grid);
            Region area(content);
            area.IntersectWith(dirty);
            painter->SetClip(area);
            painter->SetOrigin(viewOffset);
            view->_BeginDraw(*painter);
        });
    // The view's state as Draw finds it comes first, so that a playback starts from it.
    rgb_color high = view->fHighColor, low = view->fLowColor;
    drawing_mode mode = view->fDrawingMode;
    source_alpha sourceAlpha = view->fSourceAlpha;
    alpha_function alphaFunction = view->fAlphaFunction;
    record->AddState([=](BView& v) {
        v.SetHighColor(high);
        v.SetLowColor(low);
        v.SetDrawingMode(mode);
        v.SetBlendingMode(sourceAlpha, alphaFunction);
    });
    view->fRecord = record.get();
    view->Draw(contentDirty.Frame().OffsetByCopy(-viewOffset.x, -viewOffset.y));
    view->fRecord = nullptr;
    // A view that went live has drawn on the painter: finished as any drawing is.
    if (record->IsLive())
        view->_EndDraw();

    if (!record->IsLive() && _Compose(*record, view, content, viewOffset, grid)) {
        fComposited = true;
        // Decorations drawn before, into the back buffer, are not on the screen any more
        // once the display shows its own content: they are drawn anew beside it.
        Region decorations(composited ? dirty : Region(_OuterFrame().OffsetToCopy(0, 0)));
        _PresentDecorations(decorations, content, grid);
        record.reset();
        return true;
    }
    leave();
    // Played back (or drawn already) when the update reaches the view.
    fRecordedView = view;
    fRecording = record.get();
    return false;
}

bool BWindow::_Compose(
    const DrawingRecord& record, BView* view, BRect content, BPoint offset, const PixelGrid& grid)
{
    if (!record.IsOneBitmap())
        return false;
    const BBitmap* bitmap = record.Bitmap();
    BPrivate::DisplayImage* image = bitmap->_DisplayImage();
    int32 alpha = picture_alpha(record.Mode(), record.SourceAlpha(), record.High());
    // The display lays one pixel of the picture on one device pixel: a picture of another
    // density is left to the painter, which scales it.
    double density = bitmap->_Density();
    if (!image || bitmap->ColorSpace() != B_RGB32 || alpha < 0 || density != grid.Scale())
        return false;
    // The same geometry as the painter's, in device pixels: the smaller of source and
    // destination, from their top-left corners, and only where the source lies inside the
    // bitmap.
    pixman_box32_t destination = grid.Box(record.Destination().OffsetByCopy(offset));
    pixman_box32_t source = PixelGrid(density).Box(record.Source());
    BPoint origin(float(destination.x1 - source.x1), float(destination.y1 - source.y1));
    int32 width = std::min(destination.x2 - destination.x1, source.x2 - source.x1);
    int32 height = std::min(destination.y2 - destination.y1, source.y2 - source.y1);
    BRect drawn(float(destination.x1), float(destination.y1), float(destination.x1 + width - 1),
        float(destination.y1 + height - 1));
    BRect inside(origin.x, origin.y, origin.x + float(bitmap->Width() - 1),
        origin.y + float(bitmap->Height() - 1));
    BRect deviceContent = grid.Rect(content);

    BPrivate::CompositeContent composite;
    composite.area = Region(deviceContent);
    composite.image = image;
    composite.imageOrigin = origin;
    composite.imageArea = width > 0 && height > 0 ? drawn & inside & deviceContent : BRect();
    composite.alpha = uint8(alpha);
    composite.colour = view->ViewColor();
    composite.colour.alpha = 255;
    return fDisplayWindow->Composite(composite);
}

void BWindow::_PresentDecorations(const Region& dirty, BRect content, const PixelGrid& grid)
{
    if (!fDecorator)
        return;
    Region decorations(dirty);
    decorations.Exclude(content);
    decorations.IntersectWith(fDecorator->Shape(content));
    // Each rectangle is drawn into a small image of its own and put on the screen from
    // there: a window's border runs down every row of the back buffer, and drawing it there
    // would bring in a page of memory for each row.
    // Each strip's grid is the window's, seen from the strip's corner.
    pixman_box32_t outer = BPrivate::to_box(_OuterFrame());
    for (const BRect& rect : decorations.Rects()) {
        pixman_box32_t box = grid.Box(rect);
        int32 width = box.x2 - box.x1, height = box.y2 - box.y1;
        if (width <= 0 || height <= 0)
            continue;
        pixman_image_t* strip
            = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, nullptr, 0);
        if (!strip)
            continue;
        {
            Painter painter(strip,
                PixelGrid(grid.Scale(), BPoint(float(outer.x1) + rect.left, float(outer.y1) + rect.top)));
            painter.SetOrigin(BPoint(0, 0));
            fDecorator->Draw(painter, content.OffsetByCopy(-rect.left, -rect.top));
        }
        fDisplayWindow->PresentImage(strip, BPoint(float(box.x1), float(box.y1)));
        pixman_image_unref(strip);
    }
}
