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
// column baseline.x (both rounded to whole pixels), so that ordinary text covers rows
// baseline.y - ascent + 1 to baseline.y + descent and columns baseline.x to
// baseline.x + string_width - 1 (a few wide symbols reach a pixel further). Glyphs are
// anti-aliased: `color` is composited through their coverage over what is below, inside
// the painter's clip. A baseline that is not a number draws nothing.
void draw_string(Painter& painter, const char* utf8, BPoint baseline, rgb_color color,
    const BFont* font = nullptr);

void get_font_height(font_height* height, const BFont* font = nullptr);

// Whether a face was found and opened; the first call looks for it.
bool fonts_available();

// Looks up and opens the face, and renders the printable ASCII glyphs of the plain font,
// on a thread of its own, so that a caller with other start-up work (reading the screen,
// building windows) need not wait some 10 ms for fontconfig at its first text. Text calls
// made meanwhile wait for that work, never repeat it. Calls after the first do nothing.
void prepare_fonts_in_background();

} // namespace BPrivate
