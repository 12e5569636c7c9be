// SPDX-License-Identifier: MIT
// Text measuring and drawing with FreeType, for views and controls, in the one interface
// font: a regular sans-serif face (DejaVu Sans where installed) at 10 pixels per em.
//
// The face is found (FontLocator.h) and opened on first use; every function here may be
// called from any thread. BApplication asks for it before any window exists and ends the
// program where there is none, so that no window is ever shown without its words. Where
// no face can be had the first call says so once on standard error; widths and heights
// are then estimated and nothing is drawn.
//
// Text is UTF-8. Bytes that do not form a valid sequence count as U+FFFD each (a
// truncated sequence as one), control characters take no room, and nothing is read past
// the terminating NUL.
#pragma once

#include "Font.h"
#include "GraphicsDefs.h"
#include "Rect.h"

namespace BPrivate {

class Painter;

// The advance width in whole pixels; 0 for null.
float string_width(const char* utf8);

// Draws the text with its baseline at the local point `baseline` of the painter: the
// bottoms of letters without descenders fall on pixel row baseline.y, the pen starts at
// column baseline.x (both rounded to whole pixels), so that ordinary text covers rows
// baseline.y - ascent + 1 to baseline.y + descent and columns baseline.x to
// baseline.x + string_width - 1, and the last letter's anti-aliased edge may reach one
// column further (in some faces at small sizes; a few wide symbols too). Glyphs are
// anti-aliased: `color` is composited through their coverage over what is below, inside
// the painter's clip. A baseline that is not a number draws nothing.
void draw_string(Painter& painter, const char* utf8, BPoint baseline, rgb_color color);

void get_font_height(font_height* height);

// Whether the face was found and opened; the first call looks for it.
bool fonts_available();

} // namespace BPrivate
