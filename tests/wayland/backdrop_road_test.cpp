// SPDX-License-Identifier: MIT
// The backdrop's road on Wayland, in process on a headless sway of the test's own: a
// picture of every channel value is put on the screen by a window of the test's, copied
// with BScreen::ReadBitmap and shown under a backdrop as the program builds it (the copy
// over the blue tint at a constant alpha). The copy stays in the compositor's buffers as
// the bitmap's display image; the screen shows exactly the painter's blend, again after a
// window has covered part of it and gone, without the backdrop drawing again; and the
// bitmap's pixels, read afterwards, are the screen's own.
#include <gtest/gtest.h>

#include <pixman.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "Application.h"
#include "Bitmap.h"
#include "Screen.h"
#include "SwayDesk.h"
#include "View.h"
#include "Window.h"
#include "display/wayland/WaylandDisplay.h"

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 1200;
constexpr rgb_color kTint = { 0, 0, 60, 255 };
constexpr uint8 kAlpha = 95;

// The headless compositor draws the pointer into the output, so into every copy of it:
// the pointer rests at the far corner, and the few pixels it may show there are left out.
constexpr int kPointerX = kWidth - 1;
constexpr int kPointerY = kHeight - 1;
bool under_pointer(int x, int y)
{
    return x >= kPointerX - 40 && y >= kPointerY - 40;
}

// Every value of every channel, in a pattern that a shifted copy would not match.
uint32 known_pixel(int x, int y)
{
    return 0xff000000u | uint32(x & 0xff) << 16 | uint32(y & 0xff) << 8
        | uint32((x * 3 + y * 7 + (x >> 8) * 50) & 0xff);
}

// The known picture under the tint as the painter blends it: the tint filled, the picture
// composited over it through a uniform alpha.
std::vector<uint32> painted(const std::vector<uint32>& picture)
{
    std::vector<uint32> source(picture);
    std::vector<uint32> target(picture.size());
    pixman_image_t* src
        = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, source.data(), kWidth * 4);
    pixman_image_t* dst
        = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
    pixman_color_t tint = { 0, 0, uint16_t(kTint.blue * 257), 0xffff };
    pixman_box32_t box = { 0, 0, kWidth, kHeight };
    pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &tint, 1, &box);
    pixman_color_t uniform = { 0, 0, 0, uint16_t(kAlpha * 257) };
    pixman_image_t* mask = pixman_image_create_solid_fill(&uniform);
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return target;
}

class BitmapView : public BView {
public:
    BitmapView(BRect frame, BBitmap* bitmap)
        : BView(frame, "bitmap", B_FOLLOW_NONE, B_WILL_DRAW)
        , fBitmap(bitmap)
    {
    }
    void Draw(BRect) override
    {
        draws++;
        DrawBitmap(fBitmap, BPoint(0, 0));
    }
    std::atomic<int> draws { 0 };

private:
    BBitmap* fBitmap;
};

class PlainWindow : public BWindow {
public:
    PlainWindow(BRect frame, const char* title)
        : BWindow(frame, title, B_NO_BORDER_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_AVOID_FOCUS)
    {
    }
    bool QuitRequested() override { return true; }
};

class BackdropRoad : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(fDesk.Start(&why, Scale())) << why;
        fDesk.MovePointer(kPointerX, kPointerY);
        fDisplay = BPrivate::WaylandDisplay::Open(fDesk.SocketPath().c_str(), &why);
        ASSERT_TRUE(fDisplay) << why;
        BPrivate::Display::Install(fDisplay.get());
        fApp = std::make_unique<BApplication>("application/x-vnd.backdrop-road");
        fRunner = std::thread([this] { fApp->Run(); });
    }

    // The output's scale, as sway's configuration names it ("" for its own, 1).
    virtual std::string Scale() const { return ""; }

    void TearDown() override
    {
        if (HasFailure() && fDesk.Grab()) {
            std::string path = std::string(OUTPUT_DIR) + "/backdrop-road.png";
            if (fDesk.SavePng(path))
                printf("screen saved as %s\n", path.c_str());
        }
        // The application's end closes the windows.
        if (fRunner.joinable()) {
            be_app->PostMessage(B_QUIT_REQUESTED);
            fRunner.join();
        }
        fApp.reset();
        BPrivate::Display::Install(nullptr);
        fDisplay.reset();
    }

    // Waits until the screen, grabbed, holds `wanted` everywhere.
    bool WaitForScreen(const std::vector<uint32>& wanted, int timeoutMs = 15000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (fDesk.Grab() && Mismatches(wanted) == 0)
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // How many pixels of the last grab differ from `wanted`; the first one is described.
    int Mismatches(const std::vector<uint32>& wanted)
    {
        int count = 0;
        fFirstMismatch.clear();
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) {
                if (under_pointer(x, y))
                    continue;
                uint32 want = wanted[size_t(y) * kWidth + size_t(x)];
                e2e::Rgb got = fDesk.Pixel(x, y);
                e2e::Rgb expected
                    = { int((want >> 16) & 0xff), int((want >> 8) & 0xff), int(want & 0xff) };
                if (!(got == expected) && count++ == 0) {
                    std::ostringstream text;
                    text << x << "," << y << ": " << got << " instead of " << expected;
                    fFirstMismatch = text.str();
                }
            }
        }
        return count;
    }

    // The backdrop as the program makes it, over `shot`: a bordered window of the
    // picture's bounds, the picture laid over the tint at a constant alpha. Its view.
    BitmapView* ShowBackdrop(BBitmap* shot)
    {
        BWindow* backdrop = new PlainWindow(shot->Bounds(), "backdrop");
        backdrop->SetLook(B_BORDERED_WINDOW_LOOK);
        auto* view = new BitmapView(shot->Bounds(), shot);
        view->SetViewColor(kTint);
        view->SetDrawingMode(B_OP_ALPHA);
        view->SetBlendingMode(B_CONSTANT_ALPHA, B_ALPHA_OVERLAY);
        view->SetHighColor(rgb_color { 0, 0, 0, kAlpha });
        backdrop->AddChild(view);
        backdrop->Show();
        return view;
    }

    // The last grab, as x8r8g8b8 pixels.
    std::vector<uint32> Grabbed()
    {
        std::vector<uint32> pixels(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; y++) {
            for (int x = 0; x < kWidth; x++) {
                e2e::Rgb rgb = fDesk.Pixel(x, y);
                pixels[size_t(y) * kWidth + size_t(x)]
                    = 0xff000000u | uint32(rgb.r) << 16 | uint32(rgb.g) << 8 | uint32(rgb.b);
            }
        }
        return pixels;
    }

    wayland_e2e::SwayDesk fDesk;
    std::unique_ptr<BPrivate::WaylandDisplay> fDisplay;
    std::unique_ptr<BApplication> fApp;
    std::thread fRunner;
    std::string fFirstMismatch;
};

// The same output at two device pixels a point: 800 x 600 points.
class BackdropRoadAtTwo : public BackdropRoad {
protected:
    std::string Scale() const override { return "2"; }
};

} // namespace

TEST_F(BackdropRoad, ShowsThePaintersBlendThroughCoverAndGivesTheScreensPixelsBack)
{
    // The known picture on the screen.
    std::vector<uint32> picture(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++)
            picture[size_t(y) * kWidth + size_t(x)] = known_pixel(x, y);
    }
    BBitmap known(BRect(0, 0, kWidth - 1, kHeight - 1), B_RGB32);
    memcpy(known.Bits(), picture.data(), picture.size() * 4);
    PlainWindow* under = new PlainWindow(BRect(0, 0, kWidth - 1, kHeight - 1), "picture");
    under->AddChild(new BitmapView(under->Bounds(), &known));
    under->Show();
    ASSERT_TRUE(WaitForScreen(picture)) << "the picture never showed: " << fFirstMismatch;

    // The copy stays with the compositor: the bitmap holds an image of the display's and
    // none of its pixels has come here.
    BBitmap shot(BRect(0, 0, kWidth, kHeight), B_RGB32);
    ASSERT_EQ(BScreen().ReadBitmap(&shot, false, nullptr), B_OK);
    EXPECT_NE(shot._DisplayImage(), nullptr);
    EXPECT_FALSE(shot._PixelsTouched());
    // The picture goes; the copy alone keeps it.
    under->PostMessage(B_QUIT_REQUESTED);

    // The backdrop as the program makes it: a bordered window one pixel larger than the
    // screen, the copy laid over the tint at a constant alpha.
    BitmapView* view = ShowBackdrop(&shot);
    const std::vector<uint32> dimmed = painted(picture);
    ASSERT_TRUE(WaitForScreen(dimmed)) << "the backdrop never showed the blend: " << fFirstMismatch;
    EXPECT_FALSE(shot._PixelsTouched()) << "the backdrop was drawn from the bitmap's memory";
    int draws = view->draws;

    // A window covers part of the output and goes: the compositor shows the backdrop's
    // buffer again, with nothing asked of the backdrop.
    PlainWindow* cover = new PlainWindow(BRect(200, 150, 599, 449), "cover");
    cover->AddChild(new BView(cover->Bounds(), "red", B_FOLLOW_NONE, B_WILL_DRAW));
    cover->ChildAt(0)->SetViewColor(255, 0, 0);
    cover->Show();
    std::vector<uint32> covered(dimmed);
    for (int y = 150; y < 450; y++) {
        for (int x = 200; x < 600; x++)
            covered[size_t(y) * kWidth + size_t(x)] = 0xffff0000u;
    }
    ASSERT_TRUE(WaitForScreen(covered)) << "the cover never showed: " << fFirstMismatch;
    cover->PostMessage(B_QUIT_REQUESTED);
    ASSERT_TRUE(WaitForScreen(dimmed)) << "the backdrop did not come back: " << fFirstMismatch;
    EXPECT_EQ(view->draws, draws);

    // Read now, the bitmap's pixels are the screen's own, undimmed exactly; the screen
    // keeps the blend.
    const auto* bits = static_cast<const uint8*>(shot.Bits());
    int wrong = 0;
    for (int y = 0; y < kHeight; y++) {
        const auto* row = reinterpret_cast<const uint32*>(bits + size_t(y) * shot.BytesPerRow());
        for (int x = 0; x < kWidth; x++) {
            if (under_pointer(x, y))
                continue;
            if ((row[x] & 0xffffff) != (picture[size_t(y) * kWidth + size_t(x)] & 0xffffff)
                && wrong++ == 0) {
                ADD_FAILURE() << "the bitmap's " << x << "," << y << " is " << std::hex << row[x]
                              << " instead of " << picture[size_t(y) * kWidth + size_t(x)];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
    ASSERT_TRUE(fDesk.Grab());
    EXPECT_EQ(Mismatches(dimmed), 0) << fFirstMismatch;
}

// At two device pixels a point the program's backdrop, at least 1600 x 1200 points, is
// larger than the screen; the copy still stays with the compositor and is dimmed there.
TEST_F(BackdropRoadAtTwo, TheCopyLargerThanTheScreenIsDimmedInTheCompositorsBuffers)
{
    ASSERT_TRUE(fDesk.Grab());
    const std::vector<uint32> desktop = Grabbed();
    BBitmap shot(BRect(0, 0, kWidth, kHeight), B_RGB32);
    ASSERT_EQ(BScreen().ReadBitmap(&shot, false, nullptr), B_OK);
    EXPECT_NE(shot._DisplayImage(), nullptr);

    ShowBackdrop(&shot);
    ASSERT_TRUE(WaitForScreen(painted(desktop)))
        << "the backdrop never showed the blend: " << fFirstMismatch;
    EXPECT_FALSE(shot._PixelsTouched()) << "the backdrop was drawn from the bitmap's memory";
}
