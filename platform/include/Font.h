// Fonts: the system's sans-serif face, plain or bold, at a size, with string widths and
// line metrics. Sizes are in pixels per em: the platform draws one point as one pixel.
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

enum : uint16 {
    B_BOLD_FACE = 0x0020,
    B_REGULAR_FACE = 0x0040,
};

// The size of be_plain_font and be_bold_font: the classic 10-point interface font at one
// pixel a point. DejaVu Sans at 10 pixels per em takes 13 pixels a line (ascent 10,
// descent 3, no leading), which sits inside the 20-pixel menu field and the 25-pixel
// buttons of a dialog with room for a bevel. It is also the largest whole size at which
// DejaVu Sans, a wide face, fits the dialog's longest line, a 62-character description,
// into the 325 pixels from its labels' left edge (x = 85) to the right edge of the
// 410-pixel window: 307 pixels at 10, where 11 would need 354.
constexpr float B_DEFAULT_FONT_SIZE = 10.0f;
// Sizes outside this range are clamped to it.
constexpr float B_MIN_FONT_SIZE = 1.0f;
constexpr float B_MAX_FONT_SIZE = 512.0f;

class BFont {
public:
    // The plain font.
    constexpr BFont() = default;
    // A copy of `font`, or the plain font where it is null.
    constexpr explicit BFont(const BFont* font)
        : BFont(font ? *font : BFont())
    {
    }

    constexpr float Size() const { return fSize; }
    // Clamps to B_MIN_FONT_SIZE..B_MAX_FONT_SIZE; a size that is not a number is ignored.
    constexpr void SetSize(float size)
    {
        if (size != size)
            return;
        fSize = size < B_MIN_FONT_SIZE ? B_MIN_FONT_SIZE
            : size > B_MAX_FONT_SIZE   ? B_MAX_FONT_SIZE
                                       : size;
    }
    // B_BOLD_FACE for the bold face; any other value gives the regular one.
    constexpr uint16 Face() const { return fFace; }
    constexpr void SetFace(uint16 face)
    {
        fFace = face == B_BOLD_FACE ? B_BOLD_FACE : B_REGULAR_FACE;
    }

    // The advance width in pixels of UTF-8 text, up to its end or `length` bytes.
    float StringWidth(const char* string) const;
    float StringWidth(const char* string, int32 length) const;
    void GetHeight(font_height* height) const;

    constexpr bool operator==(const BFont& o) const { return fSize == o.fSize && fFace == o.fFace; }
    constexpr bool operator!=(const BFont& o) const { return !(*this == o); }

private:
    float fSize = B_DEFAULT_FONT_SIZE;
    uint16 fFace = B_REGULAR_FACE;
};

// The interface fonts: the regular and the bold face at B_DEFAULT_FONT_SIZE.
extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
