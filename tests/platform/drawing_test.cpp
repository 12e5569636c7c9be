// SPDX-License-Identifier: MIT
// Drawing: modes and blending on tiny buffers, and how a window's update fills, clips
// and presents its views.
#include <gtest/gtest.h>

#include <pixman.h>

#include <algorithm>
#include <vector>

#include "Bitmap.h"
#include "HeadlessApp.h"
#include "Painter.h"
#include "View.h"
#include "Window.h"

using BPrivate::Painter;

namespace {

// A one-row x8r8g8b8 image filled with one colour.
struct TinyBuffer {
    // The pixel vector is declared before the image, so its storage already exists when the body
    // hands pixman a pointer into it. Pixman draws into that memory without copying it, so the
    // vector must not be resized while the image lives.
    explicit TinyBuffer(int width, rgb_color fill)
        : pixels(size_t(width), 0)
    {
        // The top byte is unused in x8r8g8b8 and is simply set to ff; a fill of (0, 0, 60) becomes
        // 0xff00003c.
        for (auto& p : pixels)
            p = 0xff000000u | (uint32(fill.red) << 16) | (uint32(fill.green) << 8) | fill.blue;
        // Pixman takes the stride in bytes, hence four per pixel.
        image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, 1, pixels.data(), width * 4);
    }
    // The body runs before the members are destroyed, so the image is released while its pixels
    // still exist.
    ~TinyBuffer() { pixman_image_unref(image); }
    rgb_color At(int x) const
    {
        uint32 p = pixels[size_t(x)];
        return make_color(uint8(p >> 16), uint8(p >> 8), uint8(p));
    }
    std::vector<uint32> pixels;
    pixman_image_t* image;
};

// The caller owns the returned bitmap; the tests hold it in a unique_ptr.
BBitmap* solid_bitmap(int width, int height, rgb_color color)
{
    // BRect edges are inclusive, so a width of 5 spans 0 to 4.
    auto* bitmap = new BBitmap(BRect(0, 0, width - 1, height - 1), B_RGB32);
    std::vector<uint8> rgb;
    for (int i = 0; i < width * height; i++) {
        rgb.push_back(color.red);
        rgb.push_back(color.green);
        rgb.push_back(color.blue);
    }
    // The input has three bytes per pixel, in the order red, green, blue, even though the B_RGB32
    // bitmap stores four.
    bitmap->SetBits(rgb.data(), int32(rgb.size()), 0, B_RGB32);
    return bitmap;
}

// The view borrows its bitmap and never deletes it, so whoever creates the bitmap must keep it
// alive while the view can still draw.
class BitmapView : public BView {
public:
    BitmapView(BBitmap* bitmap, BRect frame)
        : BView(frame, "bitmap", B_FOLLOW_NONE, B_WILL_DRAW)
        , fBitmap(bitmap)
    {
    }
    // Notes the update rectangle, then draws the whole bitmap whatever that rectangle is. Limiting
    // the output to the view and to the changed area is left to the code beneath, which is what
    // the window tests check.
    void Draw(BRect update) override
    {
        updates.push_back(update);
        DrawBitmap(fBitmap, BPoint(0, 0));
    }
    std::vector<BRect> updates;

private:
    BBitmap* fBitmap;
};

} // namespace

// The weight is 95 of 255. Over blue 60, a black source leaves 60 * 160 / 255 = 37.6, expected as
// 38; a white source adds 95 to that, giving 132.6, expected as 133.
TEST(Blending, ConstantAlphaRoundsToTheNearestValue)
{
    struct Case {
        rgb_color source;
        rgb_color expected;
    };
    const Case cases[] = {
        { { 255, 255, 255, 255 }, { 95, 95, 133, 255 } },
        { { 0, 0, 0, 255 }, { 0, 0, 38, 255 } },
    };
    for (const Case& c : cases) {
        TinyBuffer buffer(1, make_color(0, 0, 60));
        std::unique_ptr<BBitmap> bitmap(solid_bitmap(1, 1, c.source));
        Painter painter(buffer.image);
        painter.SetDrawingMode(B_OP_ALPHA);
        painter.SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
        // Only the alpha of the high colour matters here: its black does not show in the results,
        // where a white source still yields 95 in red and green.
        painter.SetHighColor(make_color(0, 0, 0, 95));
        painter.DrawBitmap(bitmap.get(), bitmap->Bounds(), bitmap->Bounds());
        EXPECT_TRUE(ColorNear(buffer.At(0), c.expected));
    }
}

TEST(Blending, ModesTreatTransparentColourMapPixelsAsTheyShould)
{
    // Two pixels: index 0 (black) and the transparent index, drawn over grey.
    BBitmap icon(BRect(0, 0, 1, 0), B_CMAP8);
    uint8 indices[2] = { 0, B_TRANSPARENT_MAGIC_CMAP8 };
    icon.SetBits(indices, 2, 0, B_CMAP8);
    struct Case {
        drawing_mode mode;
        rgb_color second;
    };
    // Over and alpha leave the grey backdrop under the transparent index, while copy replaces it
    // with black. The alpha case relies on the painter's initial blending mode, as none is set
    // here.
    const Case cases[] = {
        { B_OP_OVER, { 216, 216, 216, 255 } },
        { B_OP_ALPHA, { 216, 216, 216, 255 } },
        { B_OP_COPY, { 0, 0, 0, 255 } },
    };
    for (const Case& c : cases) {
        // Each mode gets a new buffer, so the grey under the second pixel is never the result of
        // an earlier case.
        TinyBuffer buffer(2, make_color(216, 216, 216));
        Painter painter(buffer.image);
        painter.SetDrawingMode(c.mode);
        painter.DrawBitmap(&icon, icon.Bounds(), icon.Bounds());
        EXPECT_TRUE(ColorNear(buffer.At(0), make_color(0, 0, 0))) << "mode " << c.mode;
        EXPECT_TRUE(ColorNear(buffer.At(1), c.second)) << "mode " << c.mode;
    }
}

TEST(Blending, FillRectAndDrawBitmapPaintsWhatAFillAndThenTheBitmapPaint)
{
    // A bitmap whose pixels all differ, on buffers small enough for one thread and large
    // enough to be done in bands, in the backdrop's mode and in plain copy.
    struct Case {
        const char* name;
        int width, height;
        BRect fill, destination, clip;
        // Where the bitmap covers all of the visible fill, as in the full-screen case, this has to
        // be true: a plain copy would hide the fill, and the check against the bitmap drawn alone
        // would fail.
        bool constantAlpha;
    };
    // In the second case the bitmap's columns 20 to 29 lie past the fill. In the third the bitmap
    // ends at column 19 and the clip starts at 25, so only the fill can leave a mark.
    const Case cases[] = {
        { "bitmap inside the fill", 40, 30, BRect(2, 3, 37, 27), BRect(5, 5, 24, 19),
            BRect(0, 0, 39, 29), true },
        { "bitmap across the fill's edge", 40, 30, BRect(0, 0, 19, 19), BRect(10, 10, 29, 24),
            BRect(0, 0, 39, 29), false },
        { "bitmap outside the clip", 40, 30, BRect(0, 0, 39, 29), BRect(0, 0, 19, 14),
            BRect(25, 20, 39, 29), true },
        { "a full screen, in bands", 1000, 700, BRect(0, 0, 999, 699), BRect(0, 0, 999, 699),
            BRect(0, 0, 999, 699), true },
        { "a large fill under a small bitmap", 1000, 700, BRect(0, 0, 999, 699),
            BRect(300, 200, 319, 214), BRect(0, 100, 999, 699), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // IntegerWidth() is the distance between the edges, one less than the pixel count: 5 to 24
        // gives 19, so 20 pixels. The source thus has the destination's size and nothing is
        // scaled.
        int bitmapWidth = c.destination.IntegerWidth() + 1;
        int bitmapHeight = c.destination.IntegerHeight() + 1;
        BBitmap bitmap(BRect(0, 0, bitmapWidth - 1, bitmapHeight - 1), B_RGB32);
        std::vector<uint8> rgb;
        for (int i = 0; i < bitmapWidth * bitmapHeight; i++) {
            // The casts wrap at 256. Red still moves by 7 and green by 13 from one pixel to the
            // next, so a copy that is off by one pixel shows up.
            rgb.push_back(uint8(i * 7));
            rgb.push_back(uint8(i * 13));
            rgb.push_back(uint8(i / 3));
        }
        bitmap.SetBits(rgb.data(), int32(rgb.size()), 0, B_RGB32);

        enum Steps { kBitmapOnly, kOneAfterTheOther, kInOneCall };
        // Every call starts from a new buffer of the same backdrop colour, with the same clip and
        // modes, so two results can differ only through the drawing steps chosen.
        auto draw = [&](Steps steps) {
            std::vector<uint32> pixels(size_t(c.width) * c.height, 0xff102030u);
            pixman_image_t* image = pixman_image_create_bits(
                PIXMAN_x8r8g8b8, c.width, c.height, pixels.data(), c.width * 4);
            Painter painter(image);
            painter.SetClip(BPrivate::Region(c.clip));
            if (c.constantAlpha) {
                painter.SetDrawingMode(B_OP_ALPHA);
                painter.SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
                painter.SetHighColor(make_color(0, 0, 0, 95));
            }
            BRect source = bitmap.Bounds();
            if (steps == kInOneCall) {
                painter.FillRectAndDrawBitmap(
                    c.fill, make_color(0, 0, 60), &bitmap, source, c.destination);
            } else {
                // The fill colour is passed as an argument, which leaves the high colour free to
                // carry the alpha of 95 for the bitmap that follows.
                if (steps == kOneAfterTheOther)
                    painter.FillRectCopy(c.fill, make_color(0, 0, 60));
                painter.DrawBitmap(&bitmap, source, c.destination);
            }
            pixman_image_unref(image);
            return pixels;
        };
        std::vector<uint32> together = draw(kInOneCall);
        // The buffers are compared word for word, without the ColorNear used elsewhere, so a
        // rounding difference at a single pixel fails the test.
        EXPECT_TRUE(together == draw(kOneAfterTheOther));
        // The fill was done at all.
        EXPECT_FALSE(together == draw(kBitmapOnly));
    }
}

TEST(Bitmap, SetBitsTakesUnpaddedRedGreenBlueRows)
{
    // 3 x 2 pixels; rows of 9 bytes with no padding between them.
    const uint8 rgb[18] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18 };
    BBitmap bitmap(BRect(0, 0, 2, 1), B_RGB32);
    bitmap.SetBits(rgb, sizeof(rgb), 0, B_RGB32);
    const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
    // Second row, first pixel: memory order blue, green, red.
    const uint8* pixel = bits + bitmap.BytesPerRow();
    // The second row starts at input byte 9, so its first pixel is red 10, green 11, blue 12. The
    // row is found through BytesPerRow(), since stored rows are longer than the 9 input bytes.
    EXPECT_EQ(pixel[0], 12);
    EXPECT_EQ(pixel[1], 11);
    EXPECT_EQ(pixel[2], 10);
    // Data longer than the bitmap is cut at its end, never written past it.
    std::vector<uint8> tooLong(1000, 7);
    bitmap.SetBits(tooLong.data(), int32(tooLong.size()), 0, B_RGB32);
    // 3 pixels of 4 bytes in 2 rows make 24; the 1000 input bytes do not enlarge the bitmap.
    EXPECT_EQ(bitmap.BitsLength(), 24);
}

class WindowDrawing : public ::testing::Test {
protected:
    // The backdrop colour differs from the window's border and content, so a test can tell where
    // the window ends.
    HeadlessApp harness { 200, 150, make_color(10, 20, 30) };

    // A bordered window at (20, 20) whose content is panel grey, with one bitmap view.
    BitmapView* ShowBitmapView(BBitmap* bitmap, BRect viewFrame)
    {
        window = new BWindow(BRect(20, 20, 119, 99), "w", B_BORDERED_WINDOW, 0);
        auto* parent = new BView(window->Bounds(), "parent", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        parent->SetViewColor(216, 216, 216);
        window->AddChild(parent);
        auto* view = new BitmapView(bitmap, viewFrame);
        // Blue differs from the grey parent and the red bitmaps, so one pixel tells which layer is
        // showing.
        view->SetViewColor(0, 0, 255);
        parent->AddChild(view);
        window->Show();
        harness.Run();
        // An ASSERT macro cannot be used here, because it returns without a value and this
        // function returns the view.
        EXPECT_TRUE(harness.Idle());
        return view;
    }

    // A pixel of the window's content, in window coordinates.
    rgb_color At(int x, int y) { return harness.display.PixelAt(20 + x, 20 + y); }

    // Null until a test shows its window, through ShowBitmapView() or by itself.
    BWindow* window = nullptr;
};

TEST_F(WindowDrawing, ABitmapLargerThanItsViewIsClippedAtTheViewsEdges)
{
    // Twice the view's 20 pixels each way, so unclipped drawing would reach the parent at column
    // 30 and row 30, the two places tested for grey.
    std::unique_ptr<BBitmap> red(solid_bitmap(40, 40, make_color(255, 0, 0)));
    ShowBitmapView(red.get(), BRect(10, 10, 29, 29));
    EXPECT_TRUE(ColorNear(At(10, 10), make_color(255, 0, 0)));
    EXPECT_TRUE(ColorNear(At(29, 29), make_color(255, 0, 0)));
    EXPECT_TRUE(ColorNear(At(30, 15), make_color(216, 216, 216)));
    EXPECT_TRUE(ColorNear(At(15, 30), make_color(216, 216, 216)));
    // The one-pixel border of a bordered window lies outside the content.
    EXPECT_TRUE(ColorNear(harness.display.PixelAt(19, 50), make_color(0, 0, 0)));
    // The content starts at display column 20 and the border is column 19, so column 18 is already
    // the backdrop.
    EXPECT_TRUE(ColorNear(harness.display.PixelAt(18, 50), make_color(10, 20, 30)));
}

TEST_F(WindowDrawing, ABitmapSmallerThanItsViewLeavesTheRestInTheViewColour)
{
    std::unique_ptr<BBitmap> red(solid_bitmap(5, 5, make_color(255, 0, 0)));
    ShowBitmapView(red.get(), BRect(10, 10, 29, 29));
    EXPECT_TRUE(ColorNear(At(14, 14), make_color(255, 0, 0)));
    // The 5 pixels starting at 10 end at 14, so (15, 15) is the first diagonal pixel beyond the
    // bitmap.
    EXPECT_TRUE(ColorNear(At(15, 15), make_color(0, 0, 255)));
    EXPECT_TRUE(ColorNear(At(29, 29), make_color(0, 0, 255)));
}

TEST_F(WindowDrawing, WhatAViewDrawsBeforeItsBitmapStaysUnderIt)
{
    // The view fills a stripe and then blends a bitmap over the stripe and its view colour.
    class StripeThenBitmap : public BView {
    public:
        explicit StripeThenBitmap(BBitmap* bitmap)
            : BView(BRect(10, 10, 29, 29), "stripe", B_FOLLOW_NONE, B_WILL_DRAW)
            , fBitmap(bitmap)
        {
        }
        void Draw(BRect) override
        {
            // FillRect paints in the high colour, so yellow has to be set before the stripe; the
            // colour set later only supplies the alpha for the blend.
            SetHighColor(255, 255, 0);
            FillRect(BRect(0, 0, 19, 4));
            SetDrawingMode(B_OP_ALPHA);
            SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
            SetHighColor(0, 0, 0, 128);
            DrawBitmap(fBitmap, BPoint(0, 0));
        }

    private:
        BBitmap* fBitmap;
    };
    std::unique_ptr<BBitmap> red(solid_bitmap(20, 10, make_color(255, 0, 0)));
    window = new BWindow(BRect(20, 20, 119, 99), "w", B_BORDERED_WINDOW, 0);
    auto* view = new StripeThenBitmap(red.get());
    view->SetViewColor(0, 0, 255);
    window->AddChild(view);
    window->Show();
    harness.Run();
    ASSERT_TRUE(harness.Idle());
    // Half red over yellow, half red over blue, and the view colour below the bitmap.
    EXPECT_TRUE(ColorNear(At(15, 12), make_color(255, 127, 0)));
    // Row 17 is row 7 of the view: below the stripe's rows 0 to 4 but within the bitmap's 0 to 9.
    // Red weighs 128 of 255 and the blue beneath it the remaining 127.
    EXPECT_TRUE(ColorNear(At(15, 17), make_color(128, 0, 127)));
    EXPECT_TRUE(ColorNear(At(15, 25), make_color(0, 0, 255)));
}

TEST_F(WindowDrawing, APartialUpdateDrawsTheWholeBitmapAgainAtTheOrigin)
{
    // A bitmap whose pixels all differ, so a shifted copy would show.
    auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 19, 19), B_RGB32);
    std::vector<uint8> rgb;
    for (int y = 0; y < 20; y++) {
        for (int x = 0; x < 20; x++) {
            // 19 * 12 is 228, so the values do not wrap and each pixel encodes its own position:
            // (5, 6) holds (60, 72, 100).
            rgb.push_back(uint8(x * 12));
            rgb.push_back(uint8(y * 12));
            rgb.push_back(100);
        }
    }
    bitmap->SetBits(rgb.data(), int32(rgb.size()), 0, B_RGB32);
    BitmapView* view = ShowBitmapView(bitmap.get(), BRect(10, 10, 29, 29));

    // Invalidate() is called from the test's own thread, so the window is locked around it.
    window->Lock();
    view->Invalidate(BRect(5, 6, 8, 9));
    window->Unlock();
    ASSERT_TRUE(harness.Idle());

    // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
    // drawn.
    ASSERT_FALSE(view->updates.empty());
    // Showing the window may already have recorded updates, so the last one is the one to check.
    EXPECT_EQ(view->updates.back(), BRect(5, 6, 8, 9));
    EXPECT_TRUE(ColorNear(At(10 + 5, 10 + 6), make_color(60, 72, 100)));
    EXPECT_TRUE(ColorNear(At(10 + 8, 10 + 9), make_color(96, 108, 100)));
    // Only the changed region went to the screen (back-buffer coordinates: one pixel of
    // border before the content).
    BPrivate::Region presented = harness.display.LastPresented(window);
    // The view starts at 10 in the content, so its column 5 is content column 15 and back-buffer
    // column 16. Both edges are inclusive, giving a frame of 4 by 4 pixels.
    EXPECT_EQ(presented.Frame(), BRect(1 + 15, 1 + 16, 1 + 18, 1 + 19));
}
