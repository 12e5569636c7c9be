// Text measuring and drawing with FreeType, for views and controls.
//
// The face is looked up through fontconfig and opened with FreeType on first use, not at
// start-up; every function here may be called from any thread. Where no font can be found
// the first call says so once on standard error; widths and heights are then estimated
// and nothing is drawn.
//
// Text is UTF-8. Bytes that do not form a valid sequence count as U+FFFD each (a
// truncated sequence as one), control characters take no room, and nothing is read past
// the terminating NUL or the given length.
#pragma once

#include "Font.h"
#include "GraphicsDefs.h"
#include "Rect.h"

namespace BPrivate {

class Painter;

// The advance width in whole pixels. A null font means be_plain_font.
float string_width(const char* utf8, const BFont* font = nullptr);
// The same for at most `length` bytes (a negative length means up to the NUL).
float string_width(const char* utf8, int32 length, const BFont* font = nullptr);

// Draws the text with its baseline at the local point `baseline` of the painter: the
// bottoms of letters without descenders fall on pixel row baseline.y, the pen starts at
// column baseline.x (both rounded to whole pixels), so the text covers rows
// baseline.y - ascent + 1 to baseline.y + descent and columns baseline.x to
// baseline.x + string_width - 1. Glyphs are anti-aliased: `color` is composited through
// their coverage over what is below, inside the painter's clip.
void draw_string(Painter& painter, const char* utf8, BPoint baseline, rgb_color color,
    const BFont* font = nullptr);

void get_font_height(font_height* height, const BFont* font = nullptr);

// Whether a face was found and opened; the first call looks for it.
bool fonts_available();

} // namespace BPrivate
