// SPDX-License-Identifier: MIT
// The PNG writer: each pixel layout read back through libpng as it lies in the file.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <vector>

#include "PngWriter.h"

namespace {

// Writes small pictures with png_writer::write and checks what lands on disk. Each layout goes to
// a file under TEST_BINARY_DIR, read_png decodes that file into a ReadBack, and the test compares
// size, alpha flag and pixels before removing it. The ok flag stays false unless both the header
// and the pixels were read, so it has to be checked before the pixels are used.
struct ReadBack {
    bool ok = false;
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> rgba;
};

ReadBack read_png(const std::string& path)
{
    ReadBack result;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return result;
    result.width = int(image.width);
    result.height = int(image.height);
    // Must be taken while format still describes the file: the next assignment asks for RGBA
    // output, after which the alpha flag would be set for every picture.
    result.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = PNG_FORMAT_RGBA;
    // The size follows from the format just set: 2 x 2 pixels of 4 bytes give 16.
    result.rgba.resize(PNG_IMAGE_SIZE(image));
    result.ok = png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr) != 0;
    return result;
}

} // namespace

TEST(PngWriter, EveryLayoutReadsBackAsItsPixels)
{
    // Two rows of two pixels: red, green / blue, a grey half covered (alpha 128).
    const uint8_t rgb[] = { 255, 0, 0, 0, 255, 0, /* row 2 */ 0, 0, 255, 90, 90, 90 };
    const uint8_t rgba[] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 90, 90, 90, 128 };
    // Rows three words apart, the last one padding; the top byte is noise that must not
    // reach the file.
    const uint32_t xrgb[]
        = { 0x12ff0000u, 0x0000ff00u, 0xdeadbeefu, 0xab0000ffu, 0x005a5a5au, 0xdeadbeefu };
    struct Case {
        const char* name;
        png_writer::Pixels layout;
        const void* pixels;
        // Bytes from one row to the next: 2 x 3 = 6 for rgb, 2 x 4 = 8 for rgba, 3 words x 4 = 12
        // for the padded rows.
        size_t stride;
        bool alpha;
        uint8_t lastAlpha;
    };
    const Case cases[] = {
        { "rgb", png_writer::Pixels::kRgb, rgb, 6, false, 255 },
        { "rgba", png_writer::Pixels::kRgba, rgba, 8, true, 128 },
        { "xrgb32 with padded rows", png_writer::Pixels::kXrgb32, xrgb, 12, false, 255 },
    };
    const uint8_t expected[] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 90, 90, 90 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string(TEST_BINARY_DIR "/png-writer-") + c.name + ".png";
        std::string why;
        ASSERT_TRUE(png_writer::write(path, 2, 2, c.layout, c.pixels, c.stride, &why)) << why;
        ReadBack back = read_png(path);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.width, 2);
        EXPECT_EQ(back.height, 2);
        EXPECT_EQ(back.alpha, c.alpha);
        ASSERT_EQ(back.rgba.size(), 16u);
        // Only the sixteenth byte, the last pixel's alpha, differs between layouts, so it is
        // compared on its own.
        EXPECT_EQ(std::vector<uint8_t>(back.rgba.begin(), back.rgba.begin() + 15),
            std::vector<uint8_t>(expected, expected + 15));
        EXPECT_EQ(back.rgba[15], c.lastAlpha);
        std::remove(path.c_str());
    }
}

TEST(PngWriter, AFileThatCannotBeWrittenSaysWhy)
{
    const uint8_t rgb[3] = { 1, 2, 3 };
    std::string why;
    EXPECT_FALSE(png_writer::write(
        "/nonexistent-folder/picture.png", 1, 1, png_writer::Pixels::kRgb, rgb, 3, &why));
    EXPECT_FALSE(why.empty());
    // Otherwise the text of the first failure would satisfy the last check.
    why.clear();
    EXPECT_FALSE(png_writer::write(
        TEST_BINARY_DIR "/png-writer-empty.png", 0, 1, png_writer::Pixels::kRgb, rgb, 3, &why));
    EXPECT_FALSE(why.empty());
}
