// SPDX-License-Identifier: MIT
// A bitmap's larger copies: given compressed, drawn at the scales they suit, decoded only
// there, never drawn when their data is broken or the pixels have changed since.
#include <gtest/gtest.h>
#include <pixman.h>
#include <zlib.h>

#include <vector>

#include "Bitmap.h"

namespace {

// A picture of width x height red-green-blue pixels whose every pixel says where it is
// and at what density it was drawn.
std::vector<unsigned char> Picture(int width, int height, int density)
{
    std::vector<unsigned char> rgb;
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            rgb.push_back(static_cast<unsigned char>(x));
            rgb.push_back(static_cast<unsigned char>(y));
            rgb.push_back(static_cast<unsigned char>(density));
        }
    }
    return rgb;
}

std::vector<unsigned char> Compressed(const std::vector<unsigned char>& data)
{
    uLongf length = compressBound(uLong(data.size()));
    std::vector<unsigned char> out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), uLong(data.size()), 9), Z_OK);
    out.resize(length);
    return out;
}

// The density the picture drawn at `scale` comes from, checked against its pixels: -1 when
// its size or a pixel is not that of a copy.
int DrawnDensity(const BBitmap& bitmap, double scale)
{
    double density = 0;
    pixman_image_t* image = bitmap._ImageFor(scale, &density);
    if (!image)
        return -1;
    int width = pixman_image_get_width(image), height = pixman_image_get_height(image);
    if (width != int(bitmap.Width() * density) || height != int(bitmap.Height() * density))
        return -1;
    const uint32_t* pixels = pixman_image_get_data(image);
    int stride = pixman_image_get_stride(image) / 4;
    uint32_t last = pixels[(height - 1) * stride + width - 1] & 0xffffff;
    uint32_t expected
        = (uint32_t(width - 1) << 16) | (uint32_t(height - 1) << 8) | uint32_t(density);
    return last == expected ? int(density) : -1;
}

class LargerCopies : public testing::Test {
protected:
    void SetUp() override
    {
        one = Picture(10, 6, 1);
        twice = Compressed(Picture(20, 12, 2));
        thrice = Compressed(Picture(30, 18, 3));
        bitmap.SetBits(one.data(), int32(one.size()), 0, B_RGB32);
    }

    BBitmap bitmap { BRect(0, 0, 9, 5), B_RGB32 };
    std::vector<unsigned char> one, twice, thrice;
};

} // namespace

TEST_F(LargerCopies, EachScaleDrawsTheSmallestCopyAtLeastAsSharpAsIt)
{
    ASSERT_EQ(bitmap.AddLargerCopy(3, thrice.data(), thrice.size()), B_OK);
    ASSERT_EQ(bitmap.AddLargerCopy(2, twice.data(), twice.size()), B_OK);
    const struct {
        double scale;
        int density;
    } cases[] = { { 1, 1 }, { 1.5, 2 }, { 2, 2 }, { 2.5, 3 }, { 3, 3 }, { 4, 3 }, { 1, 1 } };
    for (const auto& c : cases)
        EXPECT_EQ(DrawnDensity(bitmap, c.scale), c.density) << "at " << c.scale;
}

TEST_F(LargerCopies, BrokenDataIsPassedOverAndChangedPixelsLeaveTheCopiesBehind)
{
    // Cut short, and a copy of another size: neither is ever drawn.
    std::vector<unsigned char> cut(twice.begin(), twice.begin() + long(twice.size() / 2));
    std::vector<unsigned char> wrongSize = Compressed(Picture(20, 13, 2));
    ASSERT_EQ(bitmap.AddLargerCopy(2, cut.data(), cut.size()), B_OK);
    ASSERT_EQ(bitmap.AddLargerCopy(3, thrice.data(), thrice.size()), B_OK);
    EXPECT_EQ(DrawnDensity(bitmap, 2), 3) << "the next copy in its place";
    ASSERT_EQ(bitmap.AddLargerCopy(3, wrongSize.data(), wrongSize.size()), B_OK);
    EXPECT_EQ(DrawnDensity(bitmap, 3), 1) << "the bitmap's own pixels";

    // A new picture: the copies were for the old one.
    BBitmap other(BRect(0, 0, 9, 5), B_RGB32);
    other.SetBits(one.data(), int32(one.size()), 0, B_RGB32);
    ASSERT_EQ(other.AddLargerCopy(2, twice.data(), twice.size()), B_OK);
    other.SetBits(one.data(), int32(one.size()), 0, B_RGB32);
    EXPECT_EQ(DrawnDensity(other, 2), 1);

    // What cannot have copies says so.
    BBitmap indexed(BRect(0, 0, 9, 5), B_CMAP8);
    EXPECT_EQ(indexed.AddLargerCopy(2, twice.data(), twice.size()), B_BAD_VALUE);
    EXPECT_EQ(bitmap.AddLargerCopy(1, twice.data(), twice.size()), B_BAD_VALUE);
    EXPECT_EQ(bitmap.AddLargerCopy(2, nullptr, 10), B_BAD_VALUE);
}
