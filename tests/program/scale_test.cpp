// SPDX-License-Identifier: MIT
// The dialog on screens of more than one device pixel a point: the same layout in points,
// every point drawn as whole device pixels of the colour it has at one pixel a point, text
// and banner drawn afresh at the device's size, and the backdrop still one device pixel a
// screen pixel; and on a screen of two monitors, the dialog on the primary one.
#include <gtest/gtest.h>

#include <Banner.h>
#include <ScaledBanner.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "HeadlessApp.h"
#include "PixelGrid.h"
#include "ProgramRun.h"
#include "ProgramTest.h"
#include "ui/PictureWindow.h"

namespace {

const rgb_color kPanel = { 216, 216, 216, 255 };
const rgb_color kWhite = { 255, 255, 255, 255 };
const rgb_color kDesktop = { 40, 80, 120, 255 };
// The dialog's frame (content area) in points of the primary monitor.
const BPoint kContent(350, 200);

// The whole screen, read once.
class Picture {
public:
    explicit Picture(BPrivate::HeadlessDisplay& display)
    {
        BRect frame = display.ScreenFrame();
        fBitmap = std::make_unique<BBitmap>(frame, B_RGB32);
        display.ReadScreen(fBitmap.get(), frame);
    }

    rgb_color At(int32 x, int32 y) const
    {
        if (x < 0 || y < 0 || x >= fBitmap->Width() || y >= fBitmap->Height())
            return make_color(0, 0, 0, 0);
        const uint8* p
            = static_cast<const uint8*>(fBitmap->Bits()) + y * fBitmap->BytesPerRow() + x * 4;
        return make_color(p[2], p[1], p[0]);
    }

private:
    std::unique_ptr<BBitmap> fBitmap;
};

bool Same(rgb_color a, rgb_color b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

bool Inked(rgb_color c)
{
    return c.red < 128 && c.green < 128 && c.blue < 128;
}

// The dialog drawn at one scale: where a point of its content lies on the screen.
struct Dialog {
    double scale;
    std::unique_ptr<Picture> picture;

    BPrivate::PixelGrid Grid() const { return BPrivate::PixelGrid(scale); }
    // The device pixels of content point (x, y): [x0, x1) x [y0, y1).
    pixman_box32_t Pixels(int32 x, int32 y) const
    {
        return Grid().Box(BRect(kContent.x + x, kContent.y + y, kContent.x + x, kContent.y + y));
    }
    rgb_color AtPoint(int32 x, int32 y) const
    {
        pixman_box32_t box = Pixels(x, y);
        return picture->At(box.x1, box.y1);
    }
    // Whether every device pixel of content point (x, y) has the colour `expected`.
    bool Whole(int32 x, int32 y, rgb_color expected) const
    {
        pixman_box32_t box = Pixels(x, y);
        for (int32 dy = box.y1; dy < box.y2; dy++) {
            for (int32 dx = box.x1; dx < box.x2; dx++) {
                if (!Same(picture->At(dx, dy), expected))
                    return false;
            }
        }
        return true;
    }
};

class DialogAtScale : public ProgramTest {
protected:
    // Runs the program on a 1600 x 1200 screen at the scale, reads the screen, cancels.
    Dialog Draw(double scale)
    {
        ProgramRun run(sandbox, 1600, 1200, kDesktop);
        run.Screen().SetScale(scale);
        run.Start();
        Dialog dialog { scale, std::make_unique<Picture>(run.Screen()) };
        if (HasFailure()) {
            std::string path = std::string(PROGRAM_TEST_OUTPUT_DIR) + "/dialog-at-"
                + std::to_string(int(scale * 10)) + ".png";
            run.Screen().SavePNG(path.c_str());
        }
        run.ClickView(run.DialogButton("Cancel"));
        EXPECT_TRUE(run.Finish());
        return dialog;
    }
};

// The inclusive content rectangles that hold no text and no picture: bevels, frames and
// the bare panel, drawn of whole points at any scale.
struct Area {
    const char* what;
    BRect points;
};
const Area kFlatAreas[] = {
    { "the bare panel left of the buttons", BRect(2, 185, 80, 238) },
    { "the banner view's white right of the picture", BRect(252, 0, 409, 104) },
    { "the panel's top edge under the banner", BRect(0, 105, 84, 110) },
    { "OK's bevels, top", BRect(240, 207, 320, 209) },
    { "OK's bevels, bottom", BRect(240, 230, 320, 232) },
    { "OK's bevels, left", BRect(240, 207, 242, 232) },
    { "Cancel's bevels, right", BRect(405, 207, 407, 232) },
    { "the gap between the buttons", BRect(321, 207, 323, 232) },
    { "the menu field's frame, left", BRect(85, 135, 87, 155) },
    { "the window's border, left", BRect(-5, 0, -1, 240) },
    { "the window's border, bottom", BRect(-5, 241, 414, 245) },
};

} // namespace

TEST_F(DialogAtScale, EveryPointOfTheFrameAndControlsIsWholeDevicePixelsOfItsColourAtOne)
{
    Dialog one = Draw(1);
    for (double scale : { 1.5, 2.0 }) {
        Dialog scaled = Draw(scale);
        SCOPED_TRACE(scale);
        // The content's top-left corner lands where the scale puts the frame's corner.
        BPrivate::PixelGrid grid(scale);
        EXPECT_TRUE(Same(scaled.picture->At(grid.EdgeX(350), grid.EdgeY(200)), kWhite));
        EXPECT_FALSE(Same(scaled.picture->At(grid.EdgeX(350) - 1, grid.EdgeY(200)), kWhite));
        for (const Area& area : kFlatAreas) {
            int32 wrong = 0;
            std::string first;
            for (int32 y = int32(area.points.top); y <= int32(area.points.bottom); y++) {
                for (int32 x = int32(area.points.left); x <= int32(area.points.right); x++) {
                    if (!scaled.Whole(x, y, one.AtPoint(x, y)) && wrong++ == 0)
                        first = std::to_string(x) + ", " + std::to_string(y);
                }
            }
            EXPECT_EQ(wrong, 0) << area.what << ": points not drawn as at one pixel a point, "
                                << "the first at " << first;
        }
    }
}

TEST_F(DialogAtScale, TextIsRasterisedAtTheDeviceSizeOnTheSameBaseline)
{
    Dialog one = Draw(1);
    // The OK label's ink at one pixel a point: its rows and columns within the face.
    const BRect face(243, 210, 317, 229);
    auto ink = [&](const Dialog& dialog, pixman_box32_t* extent, int32* pixels) {
        pixman_box32_t area = dialog.Grid().Box(face.OffsetByCopy(kContent));
        *extent = { INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN };
        *pixels = 0;
        for (int32 y = area.y1; y < area.y2; y++) {
            for (int32 x = area.x1; x < area.x2; x++) {
                if (!Inked(dialog.picture->At(x, y)))
                    continue;
                ++*pixels;
                extent->x1 = std::min(extent->x1, x);
                extent->y1 = std::min(extent->y1, y);
                extent->x2 = std::max(extent->x2, x + 1);
                extent->y2 = std::max(extent->y2, y + 1);
            }
        }
    };
    pixman_box32_t base;
    int32 basePixels;
    ink(one, &base, &basePixels);
    ASSERT_GT(basePixels, 10) << "no label on OK";

    for (double scale : { 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        Dialog scaled = Draw(scale);
        BPrivate::PixelGrid grid(scale);
        pixman_box32_t box;
        int32 pixels;
        ink(scaled, &box, &pixels);
        // "OK" has no descender: its lowest ink sits on the baseline, whose device row is
        // the last of the baseline point's rows.
        EXPECT_EQ(box.y2, grid.EdgeY(base.y2)) << "the baseline moved";
        // As tall and as wide as the scale makes it, within a device pixel or two of
        // hinting.
        EXPECT_NEAR(box.y2 - box.y1, (base.y2 - base.y1) * scale, 2.0);
        EXPECT_NEAR(box.x2 - box.x1, (base.x2 - base.x1) * scale, 3.0);
        EXPECT_NEAR(double(pixels), basePixels * scale * scale, basePixels * scale * scale * 0.35);
        if (scale == 2) {
            // An enlarged picture of the small text would be made of 2 x 2 blocks.
            int32 uneven = 0;
            for (int32 y = box.y1 & ~1; y < box.y2; y += 2) {
                for (int32 x = box.x1 & ~1; x < box.x2; x += 2) {
                    rgb_color c = scaled.picture->At(x, y);
                    if (!Same(c, scaled.picture->At(x + 1, y))
                        || !Same(c, scaled.picture->At(x, y + 1))
                        || !Same(c, scaled.picture->At(x + 1, y + 1)))
                        uneven++;
                }
            }
            EXPECT_GT(uneven, 10) << "the label looks like a doubled bitmap";
        }
    }
}

TEST_F(DialogAtScale, TheBannerComesFromItsSharperTwinAndTheIconGrowsByWholePixels)
{
    Dialog one = Draw(1);
    for (double scale : { 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        Dialog scaled = Draw(scale);
        BPrivate::PixelGrid grid(scale);
        int32 left = grid.EdgeX(kContent.x);
        int32 top = grid.EdgeY(kContent.y);

        // The banner: at 2 the twin's own pixels; at 1.5 the twin scaled down, so each
        // device pixel is close to the average of the twin pixels it covers, and closer
        // than to the 1x banner enlarged.
        auto twinAverage = [&](int32 x, int32 y, int channel) {
            double from = 2 / scale;
            double sum = 0, weight = 0;
            for (int32 ty = int32(y * from); ty < std::ceil((y + 1) * from); ty++) {
                double wy
                    = std::min<double>(ty + 1, (y + 1) * from) - std::max<double>(ty, y * from);
                for (int32 tx = int32(x * from); tx < std::ceil((x + 1) * from); tx++) {
                    double wx
                        = std::min<double>(tx + 1, (x + 1) * from) - std::max<double>(tx, x * from);
                    sum += wx * wy * beos_logo_2x[(ty * 500 + tx) * 3 + channel];
                    weight += wx * wy;
                }
            }
            return sum / weight;
        };
        double twinError = 0, oneError = 0;
        int32 samples = 0, exactMisses = 0;
        for (int32 y = 0; y < int32(104 * scale); y += 2) {
            for (int32 x = 0; x < int32(249 * scale); x += 2) {
                rgb_color shown = scaled.picture->At(left + x, top + y);
                const unsigned char* small
                    = beos_logo + (int32(y / scale) * 250 + int32(x / scale)) * 3;
                uint8 channels[3] = { shown.red, shown.green, shown.blue };
                for (int c = 0; c < 3; c++) {
                    double expected = twinAverage(x, y, c);
                    twinError += std::abs(channels[c] - expected);
                    oneError += std::abs(channels[c] - small[c]);
                    if (scale == 2 && channels[c] != expected)
                        exactMisses++;
                }
                samples += 3;
            }
        }
        EXPECT_EQ(exactMisses, 0) << "banner pixels that are not the twin's own";
        EXPECT_LT(twinError / samples, 3.0);
        EXPECT_LT(twinError, oneError / 2) << "the banner looks enlarged from 1x";

        // The icon at (20, 125): each of its 32 x 32 pixels as a block of whole device
        // pixels of exactly its colour, none blended with a neighbour.
        int32 wrong = 0;
        for (int32 y = 0; y < 32; y++) {
            for (int32 x = 0; x < 32; x++) {
                if (!scaled.Whole(20 + x, 125 + y, one.AtPoint(20 + x, 125 + y)))
                    wrong++;
            }
        }
        if (scale == 2) {
            EXPECT_EQ(wrong, 0) << "icon pixels not doubled";
        }
        // At 1.5 a device pixel can fall between two icon pixels: it takes one of them.
        pixman_box32_t icon = scaled.Pixels(20, 125);
        pixman_box32_t end = scaled.Pixels(51, 156);
        int32 blended = 0;
        for (int32 dy = icon.y1; dy < end.y2; dy++) {
            for (int32 dx = icon.x1; dx < end.x2; dx++) {
                BPoint p = grid.PointAt(BPoint(float(dx), float(dy)));
                int32 x = int32(p.x - kContent.x), y = int32(p.y - kContent.y);
                rgb_color shown = scaled.picture->At(dx, dy);
                bool any = false;
                for (int32 ny = std::max(y - 1, 125); ny <= std::min(y + 1, 156); ny++) {
                    for (int32 nx = std::max(x - 1, 20); nx <= std::min(x + 1, 51); nx++)
                        any = any || Same(shown, one.AtPoint(nx, ny));
                }
                if (!any)
                    blended++;
            }
        }
        EXPECT_EQ(blended, 0) << "icon pixels blended";
    }
}

TEST_F(DialogAtScale, TheBackdropShowsTheScreenOneDevicePixelAPixel)
{
    ProgramRun run(sandbox, 1600, 1200, kDesktop);
    // Columns and rows one device pixel wide, which any enlargement would smear.
    for (int32 x = 0; x < 200; x += 2)
        run.Screen().FillScreen(BRect(float(x), 0, float(x), 1199), kWhite);
    for (int32 y = 0; y < 100; y += 2)
        run.Screen().FillScreen(BRect(1000, float(y), 1599, float(y)), kWhite);
    run.Screen().SetScale(2);
    run.Start();
    Picture picture(run.Screen());
    // 95/255 of the desktop over (0, 0, 60), as at one pixel a point.
    const rgb_color dimmedWhite = { 95, 95, 133, 255 };
    const rgb_color dimmedDesktop = { uint8((40 * 95 + 127) / 255), uint8((80 * 95 + 127) / 255),
        uint8((120 * 95 + 60 * 160 + 127) / 255), 255 };
    int32 wrong = 0;
    for (int32 x = 0; x < 200; x++) {
        if (!ColorNear(picture.At(x, 1100), x % 2 == 0 ? dimmedWhite : dimmedDesktop, 1))
            wrong++;
    }
    for (int32 y = 0; y < 100; y++) {
        if (!ColorNear(picture.At(1500, y), y % 2 == 0 ? dimmedWhite : dimmedDesktop, 1))
            wrong++;
    }
    EXPECT_EQ(wrong, 0) << "backdrop pixels that are not the dimmed screen pixel below them";
    // The far corner of the screen is dimmed too.
    EXPECT_TRUE(ColorNear(picture.At(1599, 1199), dimmedDesktop, 1));
    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
}

TEST_F(DialogAtScale, AClickLandsOnThePointItsDevicePixelShows)
{
    ProgramRun run(sandbox, 1600, 1200, kDesktop);
    run.Screen().SetScale(1.5);
    run.Start();
    BPrivate::PixelGrid grid(1.5);
    // The three columns between OK and Cancel (points 321 to 323) are neither: a click on
    // their first and last device pixels does nothing.
    for (int32 x : { grid.EdgeX(350 + 321), grid.EdgeX(350 + 324) - 1 }) {
        run.Click(BPoint(float(x), float(grid.EdgeY(200 + 220))));
        EXPECT_FALSE(run.Ended()) << "a click at device column " << x << " pressed a button";
    }
    // The first device pixel of Cancel's first column is Cancel.
    run.Click(BPoint(float(grid.EdgeX(350 + 324)), float(grid.EdgeY(200 + 220))));
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.Output(), "");
}

TEST_F(DialogAtScale, OnTwoMonitorsTheDialogStandsOnThePrimaryOneAndTheBackdropCoversBoth)
{
    ProgramRun run(sandbox, 3840, 1200, kDesktop);
    run.Screen().SetPrimaryFrame(BRect(1920, 0, 3839, 1199));
    run.Start();
    Picture picture(run.Screen());
    EXPECT_TRUE(Same(picture.At(1920 + 350, 200), kWhite));
    EXPECT_TRUE(Same(picture.At(1920 + 350 + 20, 200 + 190), kPanel));
    // Where the dialog would stand on the left monitor, and at both far corners, the
    // dimmed desktop.
    const rgb_color dimmedDesktop = { uint8((40 * 95 + 127) / 255), uint8((80 * 95 + 127) / 255),
        uint8((120 * 95 + 60 * 160 + 127) / 255), 255 };
    for (BPoint p : { BPoint(350, 200), BPoint(0, 0), BPoint(3839, 1199), BPoint(1919, 600) })
        EXPECT_TRUE(ColorNear(picture.At(int32(p.x), int32(p.y)), dimmedDesktop, 1))
            << p.x << ", " << p.y;
    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
}

TEST_F(DialogAtScale, TheMenuOpensAndPicksUnderTheMouseAtItsDevicePixels)
{
    sandbox.WriteSettings("1");
    ProgramRun run(sandbox, 1600, 1200, kDesktop);
    run.Screen().SetScale(1.5);
    run.Start();
    run.ClickView(run.DialogView("_UserChoice"));
    BRect menu;
    for (const BPrivate::HeadlessDisplay::WindowInfo& window : run.Screen().ShownWindows()) {
        if (window.isMenu)
            menu = window.content;
    }
    ASSERT_TRUE(menu.IsValid()) << "no menu opened";
    // Five rows between frames of two points: the middle of the third row, "Lock
    // Workstation".
    double frame = 2 * 1.5;
    double row = (menu.Height() + 1 - 2 * frame) / 5;
    run.Click(BPoint(
        std::floor((menu.left + menu.right) / 2), float(std::floor(menu.top + frame + row * 2.5))));
    DialogState state = ReadDialogState(run.Dialog());
    EXPECT_EQ(state.fieldText, "Lock Workstation");
    EXPECT_EQ(state.selection, 3);
    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
}

TEST_F(DialogAtScale, TheWindowsCarryTheLargeIconEnlargedByWholePixelsToo)
{
    for (double scale : { 1.5, 2.0 }) {
        SCOPED_TRACE(scale);
        ProgramRun run(sandbox, 1600, 1200, kDesktop);
        run.Screen().SetScale(scale);
        run.Start();
        std::vector<BPrivate::HeadlessDisplay::WindowInfo> windows = run.Screen().ShownWindows();
        ASSERT_FALSE(windows.empty());
        const std::vector<BPrivate::IconImage>& icon = windows[0].icon;
        // 64, 32 and 16 pixels, largest first; each 64 pixel block of four the 32 one's.
        ASSERT_EQ(icon.size(), 3u);
        EXPECT_EQ(icon[0].width, 64);
        EXPECT_EQ(icon[1].width, 32);
        EXPECT_EQ(icon[2].width, 16);
        int32 wrong = 0;
        for (int32 y = 0; y < 64; y++) {
            for (int32 x = 0; x < 64; x++) {
                if (icon[0].argb[size_t(y * 64 + x)] != icon[1].argb[size_t(y / 2 * 32 + x / 2)])
                    wrong++;
            }
        }
        EXPECT_EQ(wrong, 0);
        run.ClickView(run.DialogButton("Cancel"));
        ASSERT_TRUE(run.Finish());
    }
}
