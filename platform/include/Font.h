// SPDX-License-Identifier: MIT
// Line metrics of the interface font. The platform has one font for all of its text, a
// sans-serif face at one size (see TextRenderer.h for measuring and drawing with it).
#pragma once

#include "SupportDefs.h"

// Line metrics in whole pixels. A line of text needs ascent + descent + leading pixels:
// `ascent` rows above the baseline row's bottom edge (the baseline row included), then
// `descent` rows below it, then `leading` rows of gap before the next line.
struct font_height {
    float ascent;
    float descent;
    float leading;
};
