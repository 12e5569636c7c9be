// SPDX-License-Identifier: MIT
// Text through FreeType. One process-wide state holds the FreeType library, the one face
// of the interface at its one size, and the glyphs rendered so far; on a screen of more
// than one device pixel a point the same face is also sized for the device, with glyphs
// of its own. A single mutex guards
// all of it, since FreeType faces are not safe to use from two threads at once and every
// window draws on its own thread. Glyphs are rendered once into 8-bit coverage images;
// a string is drawn by adding its glyphs into one coverage mask and compositing the
// colour through that mask, so that overlapping glyph edges do not darken twice.
#include "TextRenderer.h"

#include <errno.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "FontLocator.h"
#include "Mutex.h"
#include "Painter.h"
#include "Region.h"

namespace {

constexpr uint32 kReplacementCharacter = 0xFFFD;

// ---- UTF-8 ----

// Decodes the code point at `p`, which lies before `end`, and moves `p` past it. An
// ill-formed sequence gives U+FFFD and consumes only its longest valid beginning, so that
// the byte that broke it starts the next character (the W3C/Unicode practice).
uint32 next_code_point(const uint8*& p, const uint8* end)
{
    uint8 lead = *p++;
    if (lead < 0x80)
        return lead;

    int32 following;
    uint32 code;
    uint8 low = 0x80;
    uint8 high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        following = 1;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        following = 2;
        code = lead & 0x0F;
        // No overlong forms and no surrogates.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        following = 3;
        code = lead & 0x07;
        // No overlong forms and nothing above U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return kReplacementCharacter;
    }

    for (int32 i = 0; i < following; i++) {
        if (p == end || *p < low || *p > high)
            return kReplacementCharacter;
        code = (code << 6) | (*p++ & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return code;
}

// Line breaks, tabs and other control characters are not drawn and take no room.
bool takes_no_room(uint32 code)
{
    return code < 0x20 || (code >= 0x7F && code < 0xA0);
}

struct TextRange {
    const uint8* begin;
    const uint8* end;
};

TextRange text_range(const char* utf8)
{
    const uint8* begin = reinterpret_cast<const uint8*>(utf8);
    return { begin, begin + std::strlen(utf8) };
}

// ---- The face and its glyphs ----

// The interface font's size in pixels per em (the platform draws one point as one pixel):
// the classic 10-point interface font. DejaVu Sans at 10 pixels per em takes 13 pixels a
// line (ascent 10, descent 3, no leading), which sits inside the 20-pixel menu field and
// the 25-pixel buttons of a dialog with room for a bevel. It is also the largest whole
// size at which DejaVu Sans, a wide face, fits the dialog's longest line, a 62-character
// description, into the 325 pixels from its labels' left edge (x = 85) to the right edge
// of the 410-pixel window: 307 pixels at 10, where 11 would need 354.
constexpr int32 kPixelsPerEm = 10;

// A rendered glyph: its coverage (null for blank glyphs such as the space), where that
// lies from the pen (`left` columns right, `top` rows above the baseline), and how far
// the pen moves on, in 26.6 fixed point, with the hinter's side-bearing changes.
struct Glyph {
    pixman_image_t* image = nullptr;
    int32 left = 0;
    int32 top = 0;
    int32 width = 0;
    int32 height = 0;
    FT_Pos advance = 0;
    FT_Pos lsbDelta = 0;
    FT_Pos rsbDelta = 0;
};

// Glyphs are kept for the life of the process: a dialog uses a few dozen, and the face's
// glyph count bounds them. The maps never erase, so pointers to their glyphs stay valid
// while they grow.
using GlyphMap = std::unordered_map<FT_UInt, Glyph>;

// The face sized for a screen's device pixels: the interface size times the scale.
struct DeviceStrike {
    FT_Size size = nullptr;
    GlyphMap glyphs;
};

// The face at the interface size, which every measure is made at (sizes are points), and
// at the device sizes text has been drawn at.
// Every window's text goes through it: the lock is held for a whole measure or drawing.
struct TextState {
    BPrivate::Mutex lock;
    bool started GUARDED_BY(lock) = false;
    FT_Library library GUARDED_BY(lock) = nullptr;
    FT_Face face GUARDED_BY(lock) = nullptr;
    FT_Size interfaceSize GUARDED_BY(lock) = nullptr;
    bool kerning GUARDED_BY(lock) = false;
    font_height height GUARDED_BY(lock) {};
    GlyphMap glyphs GUARDED_BY(lock);
    // By pixels per em in 26.6.
    std::map<FT_F26Dot6, DeviceStrike> strikes GUARDED_BY(lock);
};

TextState& text_state()
{
    // Created on first use and never destroyed, since window threads may still be
    // drawing while the process exits.
    static TextState* state = new TextState;
    return *state;
}

void complain(const char* message)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message);
}

int32 to_pixels(FT_Long units, FT_UShort unitsPerEm, bool up)
{
    double value = double(units) * kPixelsPerEm / unitsPerEm;
    return int32(up ? std::ceil(value - 1e-6) : std::lround(value));
}

// Opens the face at the interface size, with its line metrics; false where FreeType
// cannot, which leaves no face behind.
bool open_face(TextState& state, const BPrivate::FontFile& file) REQUIRES(state.lock)
{
    FT_Face face = nullptr;
    if (FT_New_Face(state.library, file.path.c_str(), file.index, &face) != 0)
        return false;
    if (!FT_IS_SCALABLE(face) || FT_Set_Char_Size(face, 0, kPixelsPerEm * 64, 72, 72) != 0) {
        FT_Done_Face(face);
        return false;
    }
    state.face = face;
    state.interfaceSize = face->size;
    state.kerning = FT_HAS_KERNING(face);
    // Whole pixels, rounded outwards, so that a line of `ascent + descent` rows holds
    // every glyph that stays within the face's own ascender and descender.
    int32 ascent = to_pixels(face->ascender, face->units_per_EM, true);
    int32 descent = to_pixels(-face->descender, face->units_per_EM, true);
    int32 lineHeight = to_pixels(face->height, face->units_per_EM, false);
    state.height.ascent = float(ascent);
    state.height.descent = float(descent);
    state.height.leading = float(std::max(0, lineHeight - ascent - descent));
    return true;
}

// Finds and opens the face on the first call; later calls return at once. Whether there
// is a face afterwards is state.face.
void start(TextState& state) REQUIRES(state.lock)
{
    if (state.started)
        return;
    state.started = true;
    if (FT_Init_FreeType(&state.library) != 0) {
        state.library = nullptr;
        complain("cannot start the FreeType font engine");
        return;
    }
    BPrivate::FontFile found;
    if (!BPrivate::locate_font(
            BPrivate::default_font_sources(),
            // Called before locate_font returns, with the lock still held.
            [&](const BPrivate::FontFile& file)
                REQUIRES(state.lock) { return open_face(state, file); },
            &found))
        complain("no usable font: neither fontconfig's choice nor DejaVu Sans or Liberation "
                 "Sans opens (install fonts-dejavu-core)");
}

// The face, found and opened on first use, or null where there is none.
FT_Face face_for(TextState& state) REQUIRES(state.lock)
{
    start(state);
    return state.face;
}

// Copies FreeType's bitmap (grey levels or one bit a pixel) into a new a8 image.
pixman_image_t* coverage_image(const FT_Bitmap& bitmap)
{
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
        return nullptr;
    int32 width = int32(bitmap.width);
    int32 height = int32(bitmap.rows);
    pixman_image_t* image = pixman_image_create_bits(PIXMAN_a8, width, height, nullptr, 0);
    if (!image)
        return nullptr;
    uint8* pixels = reinterpret_cast<uint8*>(pixman_image_get_data(image));
    int32 stride = pixman_image_get_stride(image);
    int32 pitch = std::abs(bitmap.pitch);
    int32 grays = bitmap.num_grays > 1 ? bitmap.num_grays : 256;
    for (int32 row = 0; row < height; row++) {
        // A negative pitch stores the rows bottom first.
        const uint8* source = bitmap.buffer + (bitmap.pitch >= 0 ? row : height - 1 - row) * pitch;
        uint8* target = pixels + row * stride;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
            for (int32 x = 0; x < width; x++)
                target[x] = (source[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else if (grays == 256) {
            std::memcpy(target, source, size_t(width));
        } else {
            for (int32 x = 0; x < width; x++)
                target[x] = uint8(std::min(255, source[x] * 255 / (grays - 1)));
        }
    }
    return image;
}

// The glyphs at `scale` device pixels a point, with the face's size for them made active
// (as loading glyphs and kerning need); null where FreeType cannot size the face so. The
// interface size is the face's own, active whenever nothing else is drawing.
GlyphMap* glyphs_at(TextState& state, double scale) REQUIRES(state.lock)
{
    if (scale == 1) {
        FT_Activate_Size(state.interfaceSize);
        return &state.glyphs;
    }
    FT_F26Dot6 pixels = FT_F26Dot6(std::lround(kPixelsPerEm * scale * 64));
    auto found = state.strikes.find(pixels);
    if (found == state.strikes.end()) {
        DeviceStrike strike;
        if (FT_New_Size(state.face, &strike.size) != 0)
            return nullptr;
        FT_Activate_Size(strike.size);
        if (FT_Set_Char_Size(state.face, 0, pixels, 72, 72) != 0) {
            FT_Done_Size(strike.size);
            FT_Activate_Size(state.interfaceSize);
            return nullptr;
        }
        found = state.strikes.emplace(pixels, std::move(strike)).first;
    }
    FT_Activate_Size(found->second.size);
    return &found->second.glyphs;
}

// The glyph at the active size, rendered on first use into that size's map. A glyph that
// FreeType cannot load stays blank and without advance, and is not tried again.
const Glyph& glyph_for(TextState& state, GlyphMap& glyphs, FT_UInt index) REQUIRES(state.lock)
{
    auto [entry, inserted] = glyphs.try_emplace(index);
    Glyph& glyph = entry->second;
    if (!inserted)
        return glyph;

    // Light hinting snaps horizontal stems and the baseline to the pixel grid, which keeps
    // small text crisp, without distorting the letter shapes sideways.
    if (FT_Load_Glyph(state.face, index, FT_LOAD_TARGET_LIGHT) != 0)
        return glyph;
    FT_GlyphSlot slot = state.face->glyph;
    // Whole-pixel advances keep every glyph on the same pixel phase, so that a letter
    // looks the same wherever it appears; the side-bearing deltas correct the spacing.
    glyph.advance = (slot->advance.x + 32) & ~FT_Pos(63);
    glyph.lsbDelta = slot->lsb_delta;
    glyph.rsbDelta = slot->rsb_delta;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        return glyph;
    if (slot->bitmap.width == 0 || slot->bitmap.rows == 0)
        return glyph;
    glyph.image = coverage_image(slot->bitmap);
    if (glyph.image) {
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = int32(slot->bitmap.width);
        glyph.height = int32(slot->bitmap.rows);
    }
    return glyph;
}

// Walks the text with the pen starting at 0, calling visit(glyph, penX) for every glyph
// in whole pixels of the active size, whose glyphs `glyphs` holds, and returns where the
// pen ends, in pixels.
template <typename Visit>
int64 lay_out(TextState& state, GlyphMap& glyphs, TextRange text, Visit&& visit)
    REQUIRES(state.lock)
{
    FT_Pos pen = 0;
    bool first = true;
    FT_UInt previous = 0;
    FT_Pos previousRsbDelta = 0;
    for (const uint8* p = text.begin; p < text.end;) {
        uint32 code = next_code_point(p, text.end);
        if (takes_no_room(code))
            continue;
        // Characters the face lacks get its missing-glyph box (index 0).
        FT_UInt index = FT_Get_Char_Index(state.face, code);
        const Glyph& glyph = glyph_for(state, glyphs, index);
        if (!first) {
            FT_Vector kerning;
            if (state.kerning
                && FT_Get_Kerning(state.face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
                pen += (kerning.x + 32) & ~FT_Pos(63);
            if (previousRsbDelta - glyph.lsbDelta > 32)
                pen -= 64;
            else if (previousRsbDelta - glyph.lsbDelta < -31)
                pen += 64;
        }
        visit(glyph, int64(pen >> 6));
        pen += glyph.advance;
        first = false;
        previous = index;
        previousRsbDelta = glyph.rsbDelta;
    }
    return int64(pen >> 6);
}

// Without a face, layouts still get sizes: half an em a character, about the average of a
// sans-serif face, and the line of one.
float estimated_width(TextRange text)
{
    int64 characters = 0;
    for (const uint8* p = text.begin; p < text.end;) {
        if (!takes_no_room(next_code_point(p, text.end)))
            characters++;
    }
    return float(characters) * std::round(kPixelsPerEm / 2.0f);
}

font_height estimated_height()
{
    return font_height { std::ceil(kPixelsPerEm * 0.93f), std::ceil(kPixelsPerEm * 0.24f), 0.0f };
}

// Keeps coordinates in a range where whole-pixel arithmetic cannot overflow.
int64 to_pixel(float value)
{
    if (!std::isfinite(value))
        return 0;
    return int64(std::floor(std::clamp(value, -1e9f, 1e9f) + 0.5f));
}

} // namespace

namespace BPrivate {

float string_width(const char* utf8)
{
    if (!utf8)
        return 0;
    TextRange text = text_range(utf8);
    TextState& state = text_state();
    BPrivate::MutexLocker guard(state.lock);
    if (!face_for(state))
        return estimated_width(text);
    return float(lay_out(state, state.glyphs, text, [](const Glyph&, int64) {}));
}

void get_font_height(font_height* height)
{
    if (!height)
        return;
    TextState& state = text_state();
    BPrivate::MutexLocker guard(state.lock);
    *height = face_for(state) ? state.height : estimated_height();
}

bool fonts_available()
{
    TextState& state = text_state();
    BPrivate::MutexLocker guard(state.lock);
    return face_for(state) != nullptr;
}

void draw_string(Painter& painter, const char* utf8, BPoint baseline, rgb_color color)
{
    if (!utf8 || !*utf8 || painter.DeviceClip().IsEmpty() || !std::isfinite(baseline.x)
        || !std::isfinite(baseline.y))
        return;
    TextRange text = text_range(utf8);

    // The clip's bounds in device pixels of the target, as a half-open box: glyphs wholly
    // outside it are skipped, and the mask never grows beyond it however long the text.
    const pixman_box32_t* clip = pixman_region32_extents(painter.DeviceClip().Native());
    int64 clipLeft = clip->x1;
    int64 clipTop = clip->y1;
    int64 clipRight = clip->x2;
    int64 clipBottom = clip->y2;

    int64 penX = painter.DeviceX(float(to_pixel(baseline.x)));
    // FreeType's bitmap_top counts the pixel rows above the baseline line, and the lowest
    // of those is our baseline row: a glyph's top row lies bitmap_top - 1 rows above it.
    // The line is the bottom edge of the baseline row, wherever it falls on the device.
    int64 baseRow = painter.DeviceY(float(to_pixel(baseline.y) + 1));

    struct Placement {
        const Glyph* glyph;
        int64 x;
        int64 y;
    };
    std::vector<Placement> placements;
    int64 left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    pixman_image_t* mask = nullptr;
    {
        TextState& state = text_state();
        BPrivate::MutexLocker guard(state.lock);
        if (!face_for(state))
            return;
        // The glyphs are rendered at the size the text has on the device: at two device
        // pixels a point the interface font is drawn from a face of twice the size, never
        // enlarged from the small one.
        GlyphMap* glyphs = glyphs_at(state, painter.Grid().Scale());
        if (!glyphs)
            return;
        lay_out(state, *glyphs, text, [&](const Glyph& glyph, int64 pen) {
            if (!glyph.image)
                return;
            int64 x = penX + pen + glyph.left;
            int64 y = baseRow - glyph.top;
            if (x >= clipRight || x + glyph.width <= clipLeft || y >= clipBottom
                || y + glyph.height <= clipTop)
                return;
            placements.push_back({ &glyph, x, y });
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + glyph.width);
            bottom = std::max(bottom, y + glyph.height);
        });
        // Measures are made at the interface size.
        FT_Activate_Size(state.interfaceSize);
        if (placements.empty())
            return;
        left = std::max(left, clipLeft);
        top = std::max(top, clipTop);
        right = std::min(right, clipRight);
        bottom = std::min(bottom, clipBottom);
        mask
            = pixman_image_create_bits(PIXMAN_a8, int(right - left), int(bottom - top), nullptr, 0);
        if (!mask)
            return;
        // Adding coverage where neighbouring glyphs touch keeps a shared edge pixel from
        // being blended twice.
        for (const Placement& placed : placements) {
            pixman_image_composite32(PIXMAN_OP_ADD, placed.glyph->image, nullptr, mask, 0, 0, 0, 0,
                int32(placed.x - left), int32(placed.y - top), placed.glyph->width,
                placed.glyph->height);
        }
    }
    painter.MaskColorAt(mask, int32(left), int32(top), color);
    pixman_image_unref(mask);
}

} // namespace BPrivate
