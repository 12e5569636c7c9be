// SPDX-License-Identifier: MIT
// PictureView: the whole bitmap at the view's origin on every redraw, clipped to the view.
#include <memory>
#include <vector>

#include "HeadlessApp.h"
#include "ui/PictureView.h"

namespace {

// Red-green-blue rows of `width` x `height` pixels, pixel (x, y) being
// (10 x + 1, 10 y + 1, base).
std::vector<uint8> PatternRows(int32 width, int32 height, uint8 base)
{
    std::vector<uint8> rgb;
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++) {
            rgb.push_back(uint8(10 * x + 1));
            rgb.push_back(uint8(10 * y + 1));
            rgb.push_back(base);
        }
    }
    return rgb;
}

// Declared before the application, so that it outlives the windows that draw it.
std::unique_ptr<BBitmap> PatternBitmap(int32 width, int32 height, uint8 base)
{
    auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, width - 1, height - 1), B_RGB32);
    std::vector<uint8> rgb = PatternRows(width, height, base);
    bitmap->SetBits(rgb.data(), int32(rgb.size()), 0, B_RGB32);
    return bitmap;
}

rgb_color PatternColor(int32 x, int32 y, uint8 base)
{
    return make_color(uint8(10 * x + 1), uint8(10 * y + 1), base);
}

const rgb_color kViewColor = { 200, 0, 200, 255 };
const rgb_color kWindowColor = { 0, 200, 0, 255 };

// A window at (100, 100) with a root view in kWindowColor and the picture view at (2, 2).
// The application, running, closes it at the end.
struct PictureWindowFixture {
    PictureWindowFixture(BBitmap* bitmap, BRect frame)
    {
        window = new BWindow(BRect(100, 100, 139, 139), "picture", B_BORDERED_WINDOW, 0);
        BView* root = new BView(window->Bounds(), "root", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        root->SetViewColor(kWindowColor);
        window->AddChild(root);
        view = new PictureView(bitmap, frame);
        view->SetViewColor(kViewColor);
        root->AddChild(view);
        window->Show();
    }

    BWindow* window;
    PictureView* view;
};

} // namespace

TEST(PictureView, IsAPlainDrawingViewOfItsBitmap)
{
    HeadlessApp app;
    BBitmap bitmap(BRect(0, 0, 3, 3), B_RGB32);
    {
        PictureView view(&bitmap, BRect(5, 6, 20, 30));
        EXPECT_STREQ(view.Name(), "pictureview");
        EXPECT_EQ(view.Frame(), BRect(5, 6, 20, 30));
        EXPECT_EQ(view.ResizingMode(), uint32(B_FOLLOW_NONE));
        EXPECT_EQ(view.Flags(), uint32(B_WILL_DRAW));
    }
    // The view has gone and the bitmap, which it does not own, is still whole.
    EXPECT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.Width(), 4);
}

TEST(PictureView, ABitmapLargerThanTheViewIsClippedAtItsEdges)
{
    std::unique_ptr<BBitmap> bitmap = PatternBitmap(8, 8, 50);
    HeadlessApp app;
    app.Run();
    PictureWindowFixture fixture(bitmap.get(), BRect(2, 2, 5, 5));
    ASSERT_TRUE(app.Idle());
    for (int32 y = 0; y < 4; y++) {
        for (int32 x = 0; x < 4; x++)
            EXPECT_TRUE(ColorNear(app.display.PixelAt(102 + x, 102 + y), PatternColor(x, y, 50)));
    }
    EXPECT_TRUE(ColorNear(app.display.PixelAt(106, 103), kWindowColor));
    EXPECT_TRUE(ColorNear(app.display.PixelAt(103, 106), kWindowColor));
}

TEST(PictureView, ASmallerBitmapLeavesTheRestInTheViewColor)
{
    std::unique_ptr<BBitmap> bitmap = PatternBitmap(2, 2, 50);
    HeadlessApp app;
    app.Run();
    PictureWindowFixture fixture(bitmap.get(), BRect(2, 2, 9, 9));
    ASSERT_TRUE(app.Idle());
    EXPECT_TRUE(ColorNear(app.display.PixelAt(102, 102), PatternColor(0, 0, 50)));
    EXPECT_TRUE(ColorNear(app.display.PixelAt(103, 103), PatternColor(1, 1, 50)));
    EXPECT_TRUE(ColorNear(app.display.PixelAt(104, 102), kViewColor));
    EXPECT_TRUE(ColorNear(app.display.PixelAt(109, 109), kViewColor));
    EXPECT_TRUE(ColorNear(app.display.PixelAt(110, 110), kWindowColor));
}

// A redraw of one pixel of the view draws the bitmap at the view's origin again, not at
// the corner of the part being redrawn.
TEST(PictureView, ARedrawOfAPartDrawsTheBitmapAtTheOrigin)
{
    std::unique_ptr<BBitmap> bitmap = PatternBitmap(4, 4, 50);
    HeadlessApp app;
    app.Run();
    PictureWindowFixture fixture(bitmap.get(), BRect(2, 2, 5, 5));
    ASSERT_TRUE(app.Idle());

    ASSERT_TRUE(fixture.window->Lock());
    std::vector<uint8> changed = PatternRows(4, 4, 90);
    bitmap->SetBits(changed.data(), int32(changed.size()), 0, B_RGB32);
    fixture.view->Invalidate(BRect(2, 3, 2, 3));
    fixture.window->Unlock();
    ASSERT_TRUE(app.Idle());

    EXPECT_TRUE(ColorNear(app.display.PixelAt(104, 105), PatternColor(2, 3, 90)));
    // Outside the redrawn part the old picture stays.
    EXPECT_TRUE(ColorNear(app.display.PixelAt(102, 102), PatternColor(0, 0, 50)));
    EXPECT_TRUE(ColorNear(app.display.PixelAt(105, 105), PatternColor(3, 3, 50)));
}
