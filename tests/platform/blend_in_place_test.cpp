// SPDX-License-Identifier: MIT
// The blend a display does in a screen copy's own memory: the same values as the
// painter's fill and constant-alpha composite with pixman, and the copy's pixels had back
// exactly from it.
#include <gtest/gtest.h>

#include <pixman.h>

#include <vector>

#include "BlendInPlace.h"

using BPrivate::BlendInPlace;

namespace {

// Pixels that give every channel every value: grey, and two mixed ramps.
std::vector<uint32> every_value()
{
    std::vector<uint32> pixels;
    for (uint32 v = 0; v < 256; v++) {
        pixels.push_back(0xff000000u | v << 16 | v << 8 | v);
        pixels.push_back(0xff000000u | v << 16 | (255 - v) << 8 | ((v * 37) & 0xff));
        pixels.push_back(0xff000000u | ((v * 101) & 0xff) << 16 | v << 8 | (255 - v));
    }
    return pixels;
}

// What the painter makes of the picture over `colour` at `alpha`: the colour filled, then
// the picture composited over it through a uniform mask.
std::vector<uint32> painted(const std::vector<uint32>& picture, rgb_color colour, uint8 alpha)
{
    int width = int(picture.size());
    std::vector<uint32> source(picture);
    std::vector<uint32> target(picture.size());
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, width, 1, source.data(), width * 4);
    pixman_image_t* dst = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, width, 1, target.data(), width * 4);
    pixman_color_t fill = { uint16_t(colour.red * 257), uint16_t(colour.green * 257),
        uint16_t(colour.blue * 257), 0xffff };
    pixman_box32_t box = { 0, 0, width, 1 };
    pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &fill, 1, &box);
    pixman_color_t uniform = { 0, 0, 0, uint16_t(alpha * 257) };
    pixman_image_t* mask = pixman_image_create_solid_fill(&uniform);
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, width, 1);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return target;
}

} // namespace

TEST(BlendInPlace, GivesThePaintersValuesAndTheOriginalBack)
{
    const std::vector<uint32> picture = every_value();
    for (rgb_color colour : { rgb_color { 0, 0, 60, 255 }, rgb_color { 255, 255, 255, 255 },
             rgb_color { 0, 0, 0, 255 }, rgb_color { 13, 200, 97, 255 } }) {
        for (int alpha = BlendInPlace::kMinimumAlpha; alpha <= 255; alpha++) {
            BlendInPlace blend(colour, uint8(alpha));
            std::vector<uint32> pixels(picture);
            blend.Blend(pixels.data(), int32(pixels.size()));
            std::vector<uint32> expected = painted(picture, colour, uint8(alpha));
            std::vector<uint32> restored(pixels.size());
            blend.Restore(pixels.data(), restored.data(), int32(pixels.size()));
            for (size_t i = 0; i < picture.size(); i++) {
                ASSERT_EQ(pixels[i] & 0xffffff, expected[i] & 0xffffff)
                    << "alpha " << alpha << ", pixel " << std::hex << picture[i];
                ASSERT_EQ(restored[i], picture[i]) << "alpha " << alpha << ", pixel " << std::hex
                                                   << picture[i];
            }
        }
    }
}

TEST(BlendInPlace, DimsTheBackdropAsTheDialogShowsIt)
{
    // The backdrop's tint and alpha: (102, 157, 207) becomes (38, 58, 115), and the tint
    // alone is 160/255 of (0, 0, 60).
    BlendInPlace blend({ 0, 0, 60, 255 }, 95);
    uint32 pixel = 0xff000000u | 102 << 16 | 157 << 8 | 207;
    blend.Blend(&pixel, 1);
    EXPECT_EQ(pixel & 0xffffff, uint32(38 << 16 | 58 << 8 | 115));
    EXPECT_EQ(blend.Colour(), 0xff000000u | 38);
    EXPECT_FALSE(BlendInPlace::Supports(63));
    EXPECT_TRUE(BlendInPlace::Supports(95));
}
