// SPDX-License-Identifier: MIT
// The classic look shared by the controls and the window frames: the colours of bevels
// and the few shapes (bevelled boxes, focus marks, check marks) that they are made of.
#pragma once

#include "GraphicsDefs.h"
#include "Rect.h"

namespace BPrivate {

class Painter;

// Shades of the panel grey, lightest first, as the classic look pairs them: light edges
// face the top-left light source, dark ones the bottom-right.
constexpr rgb_color kLookWhite = { 255, 255, 255, 255 };
constexpr rgb_color kLookLight = { 240, 240, 240, 255 };
constexpr rgb_color kLookFace = { 232, 232, 232, 255 };
constexpr rgb_color kLookMidShadow = { 184, 184, 184, 255 };
constexpr rgb_color kLookShadow = { 152, 152, 152, 255 };
constexpr rgb_color kLookDarkShadow = { 108, 108, 108, 255 };
constexpr rgb_color kLookOutline = { 96, 96, 96, 255 };
constexpr rgb_color kLookPressedFace = { 168, 168, 168, 255 };
constexpr rgb_color kLookDisabledText = { 152, 152, 152, 255 };

// One-pixel edges of `rect`: the top and left ones in `topLeft`, the bottom and right
// ones in `bottomRight`. The two corners where they meet take the bottom-right colour.
void stroke_bevel(Painter& painter, BRect rect, rgb_color topLeft, rgb_color bottomRight);

// A one-pixel outline whose four corner pixels are left alone, which reads as a slightly
// rounded box at this size.
void stroke_rounded(Painter& painter, BRect rect, rgb_color color);

// The baseline that centres a line of the plain font vertically in `rect`.
float centred_baseline(BRect rect);

// The keyboard-focus mark: a line in the navigation colour under text that starts at
// `left`, is `width` pixels wide and sits on `baseline`.
void draw_focus_underline(Painter& painter, float left, float width, float baseline);

// A check mark of about 9 x 8 pixels whose box has its top-left corner at `where`.
void draw_check_mark(Painter& painter, BPoint where, rgb_color color);

// A small down-pointing triangle, `width` pixels wide at the top (odd), centred on
// `centreX`, with its top row at `top`.
void draw_down_triangle(Painter& painter, float centreX, float top, int32 width, rgb_color color);

} // namespace BPrivate
