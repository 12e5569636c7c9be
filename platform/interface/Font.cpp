#include "Font.h"

#include "TextRenderer.h"

namespace {

// Constant-initialised, so that the interface fonts exist before any constructor runs
// and cost nothing at start-up; the face behind them is opened on first use.
constinit const BFont sPlainFont;
constinit const BFont sBoldFont = [] {
    BFont font;
    font.SetFace(B_BOLD_FACE);
    return font;
}();

} // namespace

const BFont* be_plain_font = &sPlainFont;
const BFont* be_bold_font = &sBoldFont;

float BFont::StringWidth(const char* string) const
{
    return BPrivate::string_width(string, this);
}

float BFont::StringWidth(const char* string, int32 length) const
{
    return BPrivate::string_width(string, length, this);
}

void BFont::GetHeight(font_height* height) const
{
    BPrivate::get_font_height(height, this);
}
