// SPDX-License-Identifier: MIT
// The classic frame: a yellow tab above the window, as wide as its title needs, with the
// close box at its left and the zoom box at its right, and a five-pixel bevelled grey
// border around the content. Bordered windows get a single dark line.
#include "Decorator.h"

#include <algorithm>
#include <cmath>

#include "ControlLook.h"
#include "Font.h"
#include "Painter.h"
#include "TextRenderer.h"
#include "Window.h"

namespace BPrivate {

namespace {

    // _DrawBorder() spends exactly these five pixels, 1 + 1 + 2 + 1 from the outside in, so a
    // change here needs matching steps there.
    constexpr float kBorder = 5;
    // The space between the tab's edge and its boxes, between the close box and the title,
    // and after the title.
    constexpr float kBoxInset = 5;
    constexpr float kTitleGap = 6;
    // Also the space before the title when there is no close box, in both _TabWidth() and
    // _DrawTab().
    constexpr float kTitleEnd = 10;

    constexpr rgb_color kTabLight = { 255, 236, 140, 255 };
    constexpr rgb_color kTabShadow = { 200, 150, 0, 255 };
    constexpr rgb_color kTabOutline = { 128, 128, 128, 255 };
    constexpr rgb_color kBoxFace = { 255, 224, 96, 255 };
    constexpr rgb_color kBoxPressed = { 214, 162, 0, 255 };
    constexpr rgb_color kBoxDark = { 150, 110, 0, 255 };
    constexpr rgb_color kBorderLine = { 0, 0, 0, 255 };

} // namespace

bool Decorator::_HasTab() const
{
    if (fWindow->_IsMenu())
        return false;
    window_look look = fWindow->Look();
    return look == B_TITLED_WINDOW_LOOK || look == B_DOCUMENT_WINDOW_LOOK
        || look == B_FLOATING_WINDOW_LOOK;
}

bool Decorator::_HasCloseBox() const
{
    return _HasTab() && !(fWindow->Flags() & B_NOT_CLOSABLE);
}

bool Decorator::_HasZoomBox() const
{
    return _HasTab() && !(fWindow->Flags() & B_NOT_ZOOMABLE);
}

// Looks not listed get the full border, whether or not they have a tab. Zero also tells Draw()
// that there is nothing to paint.
float Decorator::_Border() const
{
    if (fWindow->_IsMenu())
        return 0;
    switch (fWindow->Look()) {
    case B_NO_BORDER_WINDOW_LOOK:
        return 0;
    case B_BORDERED_WINDOW_LOOK:
        return 1;
    default:
        return kBorder;
    }
}

// Rounded up to whole pixel rows. The boxes are this height less 9, a figure repeated in
// _TabWidth() and both box methods: a line height of 13.2 gives a tab of 21 and boxes of 12.
float Decorator::_TabHeight() const
{
    if (!_HasTab())
        return 0;
    font_height height;
    get_font_height(&height);
    return std::ceil(height.ascent + height.descent) + 7;
}

// The width the tab would like, before TabRect() limits it to the frame. With boxes of 12 and a
// title of 60, the close box part is 5 + 12 + 6 = 23, the title makes it 93 and the zoom box 110.
float Decorator::_TabWidth() const
{
    float boxSize = _TabHeight() - 9;
    float width = _HasCloseBox() ? kBoxInset + boxSize + kTitleGap : kTitleEnd;
    width += string_width(fWindow->Title()) + kTitleEnd;
    if (_HasZoomBox())
        width += boxSize + kBoxInset;
    return width;
}

// All four pointers are written without a check, so none may be null. With a tab of 21 and the
// full border, the top inset is 26 and the others are 5.
void Decorator::GetInsets(float* left, float* top, float* right, float* bottom) const
{
    float border = _Border();
    *left = *right = *bottom = border;
    *top = border + _TabHeight();
}

// Negative insets grow the content rect outwards by the border; the tab is not part of the result.
BRect Decorator::_FrameRect(BRect content) const
{
    float border = _Border();
    return content.InsetByCopy(-border, -border);
}

BRect Decorator::TabRect(BRect content) const
{
    if (!_HasTab())
        return BRect();
    BRect frame = _FrameRect(content);
    // The + 1 turns the frame's Width() into a pixel count. A tab cut down here loses the end of
    // its title to the clip in _DrawTab().
    float width = std::min(_TabWidth(), frame.Width() + 1);
    float height = _TabHeight();
    return BRect(frame.left, frame.top - height, frame.left + width - 1, frame.top - 1);
}

BRect Decorator::CloseBoxRect(BRect content) const
{
    if (!_HasCloseBox())
        return BRect();
    BRect tab = TabRect(content);
    float size = _TabHeight() - 9;
    // The tab is always 9 rows taller than the box, so rounding down leaves 4 rows above it and 5
    // below.
    float top = tab.top + std::floor((tab.Height() + 1 - size) / 2);
    return BRect(tab.left + kBoxInset, top, tab.left + kBoxInset + size - 1, top + size - 1);
}

BRect Decorator::ZoomBoxRect(BRect content) const
{
    if (!_HasZoomBox())
        return BRect();
    BRect tab = TabRect(content);
    float size = _TabHeight() - 9;
    float top = tab.top + std::floor((tab.Height() + 1 - size) / 2);
    // Measured from the tab's right edge, so the box stays inside the right end when the tab is
    // limited to the frame's width.
    return BRect(tab.right - kBoxInset - size + 1, top, tab.right - kBoxInset, top + size - 1);
}

// The strip beside a tab narrower than the frame stays outside the shape.
Region Decorator::Shape(BRect content) const
{
    Region shape(_FrameRect(content));
    if (_HasTab())
        shape.Include(TabRect(content));
    return shape;
}

void Decorator::Draw(Painter& painter, BRect content)
{
    if (_Border() == 0)
        return;
    if (fWindow->Look() == B_BORDERED_WINDOW_LOOK) {
        BRect frame = _FrameRect(content);
        stroke_bevel(painter, frame, kBorderLine, kBorderLine);
        return;
    }
    _DrawBorder(painter, content);
    if (_HasTab())
        _DrawTab(painter, content);
}

void Decorator::_DrawBorder(Painter& painter, BRect content)
{
    // Outside in: a dark outline, a raised bevel, the flat panel grey, and a sunken edge
    // around the content.
    BRect frame = _FrameRect(content);
    stroke_bevel(painter, frame, kLookShadow, kLookOutline);
    frame.InsetBy(1, 1);
    stroke_bevel(painter, frame, kLookWhite, kLookMidShadow);
    frame.InsetBy(1, 1);
    // This fills the whole inner rect and not just a ring, so the content area is painted too
    // wherever the painter's clip lets it through.
    painter.FillRectCopy(frame, ui_color(B_PANEL_BACKGROUND_COLOR));
    frame.InsetBy(2, 2);
    // The colours are swapped against the raised bevel, dark at the top left, which makes this
    // edge look sunken. It is the last pixel before the content.
    stroke_bevel(painter, frame, kLookShadow, kLookWhite);
}

void Decorator::_DrawTab(Painter& painter, BRect content)
{
    BRect tab = TabRect(content);
    // Everything below is cut to the tab, within the clip already set. The old clip must be put
    // back at the end, so a return added in between has to restore it too.
    Region saved = painter.Clip();
    Region clip(saved);
    clip.IntersectWith(tab);
    painter.SetClip(clip);

    painter.FillRectCopy(tab, ui_color(B_WINDOW_TAB_COLOR));
    // The outline runs over the top and down both sides; the tab's bottom edge is the
    // border's top line.
    painter.FillRectCopy(BRect(tab.left, tab.top, tab.right, tab.top), kTabOutline);
    painter.FillRectCopy(BRect(tab.left, tab.top, tab.left, tab.bottom), kTabOutline);
    painter.FillRectCopy(BRect(tab.right, tab.top, tab.right, tab.bottom), kTabOutline);
    // The rect reaches one row below the tab. That row, with the bevel's bottom line, falls
    // outside the clip, so the sides run down to the border without a closing line.
    stroke_bevel(painter, BRect(tab.left + 1, tab.top + 1, tab.right - 1, tab.bottom + 1),
        kTabLight, kTabShadow);

    BRect close = CloseBoxRect(content);
    if (close.IsValid()) {
        // A small raised square; pressed it sinks and darkens.
        rgb_color face = fClosePressed ? kBoxPressed : kBoxFace;
        stroke_bevel(painter, close, fClosePressed ? kBoxDark : kTabLight, kBoxDark);
        BRect inner = close.InsetByCopy(1, 1);
        stroke_bevel(painter, inner, fClosePressed ? kBoxDark : kLookWhite,
            fClosePressed ? kTabLight : kTabShadow);
        painter.FillRectCopy(inner.InsetByCopy(1, 1), face);
    }
    BRect zoom = ZoomBoxRect(content);
    if (zoom.IsValid()) {
        // Two overlapping squares: the small window and the large one.
        BRect large(zoom.left + 3, zoom.top + 3, zoom.right, zoom.bottom);
        BRect small(zoom.left, zoom.top, zoom.left + 6, zoom.top + 6);
        stroke_bevel(painter, large, kBoxDark, kBoxDark);
        painter.FillRectCopy(large.InsetByCopy(1, 1), kBoxFace);
        // Painted after the large square, so that it covers the large one's upper left corner.
        stroke_bevel(painter, small, kBoxDark, kBoxDark);
        painter.FillRectCopy(small.InsetByCopy(1, 1), kBoxFace);
    }

    // This must agree with the sums in _TabWidth(): with a box of 12 the title starts 5 + 12 + 6 =
    // 23 pixels from the tab's left edge.
    float left = close.IsValid() ? close.right + 1 + kTitleGap : tab.left + kTitleEnd;
    draw_string(painter, fWindow->Title(), BPoint(left, centred_baseline(tab)),
        ui_color(B_WINDOW_TEXT_COLOR));
    painter.SetClip(saved);
}

// Only the tab answers; a point on the border gives kNone. The close box is asked first and so
// wins where a very narrow tab makes the boxes overlap. What is left of the tab drags.
Decorator::Action Decorator::HitTest(BPoint point, BRect content) const
{
    if (!_HasTab())
        return kNone;
    BRect tab = TabRect(content);
    if (!tab.Contains(point))
        return kNone;
    if (CloseBoxRect(content).Contains(point))
        return kClose;
    if (ZoomBoxRect(content).Contains(point))
        return kZoom;
    return kDrag;
}

// Returns true only when the close box's look has changed, which tells the caller that a redraw is
// due. Other actions keep no pressed state.
bool Decorator::SetPressed(Action action, bool pressed)
{
    if (action != kClose || fClosePressed == pressed)
        return false;
    fClosePressed = pressed;
    return true;
}

// The object comes from new, so the caller has to see to its deletion. Its methods read the
// window's look, flags and title afresh on use.
Decorator* make_decorator(BWindow* window)
{
    return new Decorator(window);
}

} // namespace BPrivate
