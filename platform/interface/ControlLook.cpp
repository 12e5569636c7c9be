// SPDX-License-Identifier: MIT
#include "ControlLook.h"

#include <cmath>

#include "Font.h"
#include "InterfaceDefs.h"
#include "Painter.h"
#include "TextRenderer.h"

namespace BPrivate {

void stroke_bevel(Painter& painter, BRect rect, rgb_color topLeft, rgb_color bottomRight)
{
    if (!rect.IsValid())
        return;
    painter.FillRectCopy(BRect(rect.left, rect.top, rect.right - 1, rect.top), topLeft);
    painter.FillRectCopy(BRect(rect.left, rect.top, rect.left, rect.bottom - 1), topLeft);
    painter.FillRectCopy(BRect(rect.left, rect.bottom, rect.right, rect.bottom), bottomRight);
    painter.FillRectCopy(BRect(rect.right, rect.top, rect.right, rect.bottom), bottomRight);
}

void stroke_rounded(Painter& painter, BRect rect, rgb_color color)
{
    // Width() is one less than the pixel count, so three pixels each way are the least that leaves
    // a side between the four unpainted corners.
    if (rect.Width() < 2 || rect.Height() < 2)
        return;
    painter.FillRectCopy(BRect(rect.left + 1, rect.top, rect.right - 1, rect.top), color);
    painter.FillRectCopy(BRect(rect.left + 1, rect.bottom, rect.right - 1, rect.bottom), color);
    painter.FillRectCopy(BRect(rect.left, rect.top + 1, rect.left, rect.bottom - 1), color);
    painter.FillRectCopy(BRect(rect.right, rect.top + 1, rect.right, rect.bottom - 1), color);
}

float centred_baseline(BRect rect)
{
    font_height height;
    get_font_height(&height);
    float lineHeight = height.ascent + height.descent;
    // Height() + 1 counts pixel rows. With ascent 10, descent 3 and a rect from 0 to 19, the 7
    // spare rows put the top at 3 and the baseline at 12, the last row of the ascent.
    float top = rect.top + std::floor((rect.Height() + 1 - lineHeight) / 2);
    return top + height.ascent - 1;
}

void draw_focus_underline(Painter& painter, float left, float width, float baseline)
{
    if (width < 1)
        return;
    painter.FillRectCopy(BRect(left, baseline + 2, left + width - 1, baseline + 2),
        ui_color(B_KEYBOARD_NAVIGATION_COLOR));
}

// The point is the top left corner of a mark 9 pixels wide and 8 high.
void draw_check_mark(Painter& painter, BPoint where, rgb_color color)
{
    // Two strokes two pixels thick: a short one down to the right, a long one up.
    float x = std::floor(where.x);
    float y = std::floor(where.y);
    for (int32 i = 0; i < 3; i++) {
        painter.FillRectCopy(BRect(x + i, y + 4 + i, x + i, y + 5 + i), color);
    }
    for (int32 i = 0; i < 6; i++) {
        painter.FillRectCopy(BRect(x + 3 + i, y + 5 - i, x + 3 + i, y + 6 - i), color);
    }
}

// Rows shrink by a pixel at both ends: width 7 gives rows of 7, 5, 3 and 1.
void draw_down_triangle(Painter& painter, float centreX, float top, int32 width, rgb_color color)
{
    float x = std::floor(centreX);
    float y = std::floor(top);
    for (int32 half = width / 2, row = 0; half >= 0; half--, row++)
        painter.FillRectCopy(BRect(x - half, y + row, x + half, y + row), color);
}

} // namespace BPrivate
