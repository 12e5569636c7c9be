// SPDX-License-Identifier: MIT
#include "Previews.h"

#include "BannerArt.h"
#include "IconArt.h"

#include <GraphicsDefs.h>

#include <algorithm>

namespace {

// Turns finished art into pictures for viewing, either an icon on a checkerboard or a mock of the
// whole dialog. Both are composed at one picture pixel per art pixel and passed to Enlarge as the
// last step, so the coordinates in the drawing code are unscaled. Pixels are written through Put,
// which drops those outside the picture, so callers may draw past the edges. Icon indices become
// colours through the system colour map.
void Put(Picture& picture, int x, int y, uint8_t r, uint8_t g, uint8_t b)
{
    if (x < 0 || y < 0 || x >= picture.width || y >= picture.height)
        return;
    uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.width) + size_t(x)) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

// Fills the inclusive rectangle, as the platform's rectangles are.
void FillRect(
    Picture& picture, int left, int top, int right, int bottom, uint8_t r, uint8_t g, uint8_t b)
{
    for (int y = top; y <= bottom; y++) {
        for (int x = left; x <= right; x++)
            Put(picture, x, y, r, g, b);
    }
}

// A raised control in the classic style: light top and left edges, dark bottom and right.
void Bevel(Picture& picture, int left, int top, int right, int bottom)
{
    // Each rectangle covers part of the one before and leaves a one-pixel line of it showing. With
    // left 85 and right 200, the outline is at columns 85 and 200, the white edge at 86, the dark
    // edge at 199 and the face from 87 to 198.
    FillRect(picture, left, top, right, bottom, 96, 96, 96);
    FillRect(picture, left + 1, top + 1, right - 1, bottom - 1, 255, 255, 255);
    FillRect(picture, left + 2, top + 2, right - 1, bottom - 1, 152, 152, 152);
    FillRect(picture, left + 2, top + 2, right - 2, bottom - 2, 232, 232, 232);
}

// Repeats pixels without smoothing, so single art pixels stay countable. At scale 8, columns 0 to
// 7 read source column 0 and columns 8 to 15 read column 1.
Picture Enlarge(const Picture& picture, int scale)
{
    Picture big { picture.width * scale, picture.height * scale, {} };
    big.rgb.resize(size_t(big.width) * size_t(big.height) * 3);
    for (int y = 0; y < big.height; y++) {
        for (int x = 0; x < big.width; x++) {
            const uint8_t* p
                = &picture.rgb[(size_t(y / scale) * size_t(picture.width) + size_t(x / scale)) * 3];
            Put(big, x, y, p[0], p[1], p[2]);
        }
    }
    return big;
}

} // namespace

// The indices must hold size x size bytes, as they are read without a length check.
Picture IconPreview(const std::vector<uint8_t>& indices, int size, int scale)
{
    Picture picture { size, size, std::vector<uint8_t>(size_t(size) * size_t(size) * 3) };
    const color_map* map = system_colors();
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            uint8_t index = indices[size_t(y) * size_t(size) + size_t(x)];
            if (index == B_TRANSPARENT_MAGIC_CMAP8) {
                // Neighbouring squares differ in the parity of x + y; the darker one is the panel
                // grey that the icon's edges were blended against.
                uint8_t v = (x + y) % 2 ? kPanelGrey : 236;
                Put(picture, x, y, v, v, v);
            } else {
                const rgb_color& c = map->color_list[index];
                Put(picture, x, y, c.red, c.green, c.blue);
            }
        }
    }
    return Enlarge(picture, scale);
}

Picture DialogMock(const std::vector<uint8_t>& banner, const std::vector<uint8_t>& icon, int scale)
{
    constexpr int kWidth = 410;
    constexpr int kHeight = 241;
    Picture picture { kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 3) };
    // The same grey as kPanelGrey, so the icon's blended edges merge into the panel.
    FillRect(picture, 0, 0, kWidth - 1, kHeight - 1, 216, 216, 216);

    // The banner view: white, 105 rows, wider than the window; the banner over it.
    FillRect(picture, 0, 0, 415, 104, 255, 255, 255);
    // The view is one row shorter than the banner, so the banner's row 105 is not shown. The
    // banner must be the 1x one, because the row stride is kBannerWidth.
    for (int y = 0; y <= 104; y++) {
        for (int x = 0; x < kBannerWidth; x++) {
            const uint8_t* p = &banner[(size_t(y) * kBannerWidth + size_t(x)) * 3];
            Put(picture, x, y, p[0], p[1], p[2]);
        }
    }

    // The icon at (20, 125); its transparent pixels show the panel.
    const color_map* map = system_colors();
    // The size is fixed at 32, so this must be the large icon; it covers columns 20 to 51 and rows
    // 125 to 156.
    for (int y = 0; y < 32; y++) {
        for (int x = 0; x < 32; x++) {
            uint8_t index = icon[size_t(y) * 32 + size_t(x)];
            if (index != B_TRANSPARENT_MAGIC_CMAP8) {
                const rgb_color& c = map->color_list[index];
                Put(picture, 20 + x, 125 + y, c.red, c.green, c.blue);
            }
        }
    }

    // Blocks where the question, the menu field, the description and the buttons go.
    FillRect(picture, 88, 114, 300, 125, 64, 64, 64);
    Bevel(picture, 85, 135, 200, 155);
    FillRect(picture, 92, 141, 160, 149, 64, 64, 64);
    FillRect(picture, 88, 166, 290, 175, 96, 96, 96);
    Bevel(picture, 240, 207, 320, 232);
    FillRect(picture, 270, 216, 290, 223, 32, 32, 32);
    Bevel(picture, 324, 207, 407, 232);
    FillRect(picture, 345, 216, 386, 223, 32, 32, 32);
    // A factor below 1 would give an empty or negative size, so it is raised to 1.
    return Enlarge(picture, std::max(scale, 1));
}
