// SPDX-License-Identifier: MIT
// Window decorations drawn by the kits: the yellow title tab as wide as its title, the
// close box and (where allowed) the zoom box, the bevelled border, the see-through rest
// of the tab's row, the one-pixel line of bordered windows, and what clicks and drags on
// the tab do.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "Decorator.h"
#include "DialogFixture.h"
#include "HeadlessApp.h"
#include "TextRenderer.h"
#include "View.h"
#include "Window.h"

namespace {

// Checks window decorations by opening real windows on a headless 800 by 600 display and comparing
// screen pixels with the rectangles the decorator computes. A test opens a window through the
// fixture, which shows it, starts the application once and waits for idle, so drawing is finished
// before pixels are read. Mouse input and changes to a window are likewise followed by a wait for
// idle before their effect is checked. Close requests reach the test through an atomic counter
// shared with the window.
const rgb_color kDesktop = make_color(51, 102, 152);
const rgb_color kTab = make_color(255, 203, 0);

// Counts close requests in a counter it does not own and agrees to each one. The counter may be
// null and must otherwise outlive the window.
class CountingWindow : public BWindow {
public:
    CountingWindow(BRect frame, const char* title, window_type type, uint32 flags,
        std::atomic<int>* quitRequests = nullptr)
        : BWindow(frame, title, type, flags)
        , fQuitRequests(quitRequests)
    {
        // The panel covers the whole content area and follows its size, so a pixel just inside the
        // border shows the panel's grey.
        auto* panel = new BView(Bounds(), "panel", B_FOLLOW_ALL_SIDES, B_WILL_DRAW);
        panel->SetViewColor(ui_color(B_PANEL_BACKGROUND_COLOR));
        AddChild(panel);
    }
    bool QuitRequested() override
    {
        // Runs in the window's own thread while the test reads the counter from another, hence the
        // atomic.
        if (fQuitRequests)
            (*fQuitRequests)++;
        // Agreeing makes the window quit and delete itself, so a test must not use its pointer
        // after a close request.
        return true;
    }

private:
    std::atomic<int>* fQuitRequests;
};

class DecoratorTest : public ::testing::Test {
protected:
    DecoratorTest()
        : harness(800, 600, kDesktop)
    {
    }

    BWindow* Open(BRect frame, const char* title, window_type type, uint32 flags)
    {
        BWindow* window = new CountingWindow(frame, title, type, flags, &quitRequests);
        window->Show();
        // Several tests open windows in a loop, but the application may be started only once;
        // later windows join the one already running.
        if (!running) {
            harness.Run();
            running = true;
        }
        // An ASSERT cannot stand here, since gtest's fatal checks return without a value and this
        // method returns the window.
        EXPECT_TRUE(harness.Idle());
        return window;
    }
    // Finds the window by its token and returns a copy. That copy does not follow later moves, so
    // fetch it again after a drag.
    BPrivate::HeadlessDisplay::WindowInfo Info(BWindow* window)
    {
        for (const auto& info : harness.display.ShownWindows()) {
            if (info.token == window->Token())
                return info;
        }
        ADD_FAILURE() << "the window is not shown";
        return {};
    }
    // A part of the decorations, from back-buffer to screen coordinates.
    BRect Part(BWindow* window, BRect (BPrivate::Decorator::*part)(BRect) const)
    {
        // The content rectangle, the part and the outer frame are read under one lock, so the
        // window's thread cannot change them in between.
        window->Lock();
        BRect content = window->Bounds().OffsetByCopy(window->_ContentOffset());
        BRect rect = (window->_Decorator()->*part)(content);
        BPoint outer = window->_OuterFrame().LeftTop();
        window->Unlock();
        // With the outer frame's left edge at 345, buffer column 0 becomes screen column 345.
        // Shifting keeps width and height, so a part that is invalid because the window lacks it
        // stays invalid, which the tests rely on.
        return rect.OffsetByCopy(outer);
    }
    rgb_color At(float x, float y) { return harness.display.PixelAt(int32(x), int32(y)); }
    // The tab's last column: where the yellow ends along a row above the title's text.
    int32 TabRightEdge(const BPrivate::HeadlessDisplay::WindowInfo& info)
    {
        // Starts two pixels in from the corner, past the outline. The row must stay above the
        // letters, as dark ink would end the scan early.
        int32 y = int32(info.outer.top) + 2;
        int32 x = int32(info.outer.left) + 2;
        // Looks one column ahead: if the yellow ends at column 500, x stops there and 501 is
        // returned.
        while (ColorNear(At(float(x + 1), float(y)), kTab, 60))
            x++;
        return x + 1; // the outline
    }

    HeadlessApp harness;
    std::atomic<int> quitRequests { 0 };
    bool running = false;
};

} // namespace

TEST(UiColor, ThePanelBackgroundIsTheClassicLightGrey)
{
    EXPECT_EQ(int32(B_PANEL_BACKGROUND_COLOR), 1);
    EXPECT_EQ(ui_color(B_PANEL_BACKGROUND_COLOR), make_color(216, 216, 216));
    EXPECT_EQ(ui_color(B_WINDOW_TAB_COLOR), kTab);
}

TEST_F(DecoratorTest, ATitledWindowHasAYellowTabAsWideAsItsTitleAndABevelledBorder)
{
    BWindow* window = Open(BRect(350, 200, 759, 440), "Shut Down BeOS", B_TITLED_WINDOW, 0x4043);
    auto info = Info(window);
    EXPECT_EQ(info.content, BRect(350, 200, 759, 440));
    ASSERT_LT(info.outer.top, info.content.top - 10) << "the tab lies above the frame";

    // The tab: yellow, from the window's left edge, with the title inside it.
    EXPECT_TRUE(ColorNear(At(info.outer.left + 40, info.outer.top + 2), kTab));
    int32 right = TabRightEdge(info);
    float title = BPrivate::string_width("Shut Down BeOS");
    // The two limits bracket the tab: room for the close box and margins must be added to the
    // title's width, yet less than 50 pixels in all.
    EXPECT_GT(right - info.outer.left, title + 15);
    EXPECT_LT(right - info.outer.left, title + 50) << "as wide as the title needs, no wider";
    BRect tab = Part(window, &BPrivate::Decorator::TabRect);
    // Ties the decorator's arithmetic to what was drawn: its right edge must be the column found
    // by scanning pixels.
    EXPECT_EQ(tab.right, float(right));
    int32 ink = 0;
    for (int32 x = int32(tab.left); x <= int32(tab.right); x++) {
        for (int32 y = int32(tab.top) + 3; y < int32(tab.bottom) - 2; y++) {
            rgb_color c = At(float(x), float(y));
            // The tab's yellow has red 255 and green 203, so it fails both limits and only dark
            // pixels count.
            ink += c.red < 100 && c.green < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 40) << "the title is written on the tab";

    // The rest of the tab's row is see-through: the desktop shows beside the tab.
    EXPECT_TRUE(ColorNear(At(float(right) + 5, tab.top + 5), kDesktop));
    EXPECT_TRUE(ColorNear(At(info.outer.right - 1, info.outer.top + 1), kDesktop));

    // The border: a dark outline at the outer edge, a light bevel inside it and the
    // panel grey, on all four sides, with the desktop just outside.
    BRect frame(info.outer.left, tab.bottom + 1, info.outer.right, info.outer.bottom);
    // The border starts on the row below the tab. For this window its left is 350 - 5 = 345, its
    // top 200 - 5 = 195 and its bottom 440 + 5 = 445.
    EXPECT_EQ(frame.left, info.content.left - 5);
    EXPECT_EQ(frame.top, info.content.top - 5);
    EXPECT_EQ(frame.bottom, info.content.bottom + 5);
    // Sampling at the middle of each side keeps clear of the corners, where differently shaded
    // edges meet. Rounding down gives a whole pixel when the sum of the edges is odd.
    float midX = std::floor((frame.left + frame.right) / 2);
    float midY = std::floor((frame.top + frame.bottom) / 2);
    EXPECT_TRUE(ColorNear(At(frame.left - 1, midY), kDesktop));
    EXPECT_TRUE(ColorNear(At(frame.right + 1, midY), kDesktop));
    EXPECT_TRUE(ColorNear(At(midX, frame.bottom + 1), kDesktop));
    EXPECT_TRUE(ColorNear(At(frame.right, midY), make_color(96, 96, 96)));
    EXPECT_TRUE(ColorNear(At(midX, frame.bottom), make_color(96, 96, 96)));
    EXPECT_TRUE(ColorNear(At(frame.left + 1, midY), make_color(255, 255, 255)));
    EXPECT_TRUE(ColorNear(At(midX, frame.top + 1), make_color(255, 255, 255)));
    EXPECT_TRUE(ColorNear(At(frame.left + 2, midY), make_color(216, 216, 216)));
    EXPECT_TRUE(ColorNear(At(frame.right - 2, midY), make_color(216, 216, 216)));
}

TEST_F(DecoratorTest, TheTabGrowsWithTheTitleAndHasAZoomBoxOnlyWhereZoomable)
{
    struct Case {
        const char* title;
        uint32 flags;
        bool zoom;
    };
    // The first two cases differ only in title and the first and third only in flags, so each
    // difference in width has a single cause.
    const Case cases[] = {
        { "Short", B_NOT_ZOOMABLE, false },
        { "A much longer title for the tab", B_NOT_ZOOMABLE, false },
        { "Short", 0, true },
    };
    // Tops fall at 40, 160 and 280. Each content area is 60 rows high, which leaves 60 free rows
    // for the next window's tab and borders.
    float y = 40;
    std::vector<float> widths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        BWindow* window = Open(BRect(100, y, 499, y + 59), c.title, B_TITLED_WINDOW, c.flags);
        y += 120;
        BRect tab = Part(window, &BPrivate::Decorator::TabRect);
        BRect zoom = Part(window, &BPrivate::Decorator::ZoomBoxRect);
        BRect close = Part(window, &BPrivate::Decorator::CloseBoxRect);
        EXPECT_EQ(zoom.IsValid(), c.zoom);
        EXPECT_TRUE(close.IsValid());
        EXPECT_TRUE(tab.Contains(close));
        widths.push_back(tab.Width());
        // The zoom box, where there is one, shows its dark outline at the tab's right end,
        // right of where the title ends.
        int32 dark = 0;
        // Stops short of the tab's own dark right edge, which would otherwise count in every case.
        // Plain yellow has red 255, well over the limit of 180.
        for (float x = tab.right - 8; x < tab.right - 1; x++) {
            for (float row = tab.top + 2; row < tab.bottom - 1; row++) {
                rgb_color p = At(x, row);
                dark += p.red < 180 ? 1 : 0;
            }
        }
        EXPECT_EQ(dark > 0, c.zoom);
    }
    float grown = BPrivate::string_width(cases[1].title) - BPrivate::string_width(cases[0].title);
    // The margins and the close box cancel out in the subtraction, leaving just the difference
    // between the titles; one pixel is allowed for rounding.
    EXPECT_NEAR(widths[1] - widths[0], grown, 1);
    EXPECT_GT(widths[2], widths[0] + 8) << "the zoom box takes room of its own";
}

TEST_F(DecoratorTest, NewFlagsAndANewTitleRedrawTheTab)
{
    BWindow* window = Open(BRect(100, 100, 499, 199), "Title", B_TITLED_WINDOW, 0);
    BRect zoomable = Part(window, &BPrivate::Decorator::TabRect);
    window->Lock();
    window->SetFlags(B_NOT_ZOOMABLE);
    window->Unlock();
    // The lock has to be released first, because the window's thread needs it to handle the change
    // before the display can become idle.
    ASSERT_TRUE(harness.Idle());
    BRect fixed = Part(window, &BPrivate::Decorator::TabRect);
    EXPECT_LT(fixed.right, zoomable.right);
    EXPECT_TRUE(ColorNear(At(zoomable.right - 2, zoomable.top + 4), kDesktop))
        << "where the zoom box was, the desktop shows";
    EXPECT_TRUE(ColorNear(At(fixed.right - 2, fixed.top + 4), make_color(200, 150, 0), 60));

    window->Lock();
    window->SetTitle("A longer title than before");
    window->Unlock();
    ASSERT_TRUE(harness.Idle());
    BRect retitled = Part(window, &BPrivate::Decorator::TabRect);
    EXPECT_GT(retitled.right, fixed.right + 50);
    // This spot lies more than 47 pixels right of the previous tab's edge, so it is yellow only if
    // the longer tab was really drawn.
    EXPECT_TRUE(ColorNear(At(retitled.right - 3, retitled.top + 2), kTab));
}

TEST_F(DecoratorTest, AClickOnTheCloseBoxReachesQuitRequested)
{
    BWindow* window = Open(BRect(100, 100, 399, 299), "Closable", B_TITLED_WINDOW, 0);
    BRect close = Part(window, &BPrivate::Decorator::CloseBoxRect);
    BPoint middle(
        std::floor((close.left + close.right) / 2), std::floor((close.top + close.bottom) / 2));

    // Pressed and released away from the box: no close request.
    harness.display.PressMouse(middle);
    // Lets the press on the box be handled before the pointer leaves it, so the release is seen as
    // a separate, later step.
    ASSERT_TRUE(harness.Idle());
    harness.display.MoveMouse(middle + BPoint(40, 0));
    harness.display.ReleaseMouse(middle + BPoint(40, 0));
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(quitRequests, 0);
    // The window must still be there for the click that follows, so the test stops here if it is
    // not.
    ASSERT_EQ(harness.display.ShownWindows().size(), 1u);

    // A full click at the same point also shows that the abandoned press left nothing behind that
    // blocks the next one.
    harness.display.Click(middle);
    ASSERT_TRUE(harness.Idle());
    EXPECT_EQ(quitRequests, 1);
    EXPECT_TRUE(harness.display.ShownWindows().empty()) << "it agreed, so it closed";
    EXPECT_TRUE(dialog::wait_for_window_count(0));
}

TEST_F(DecoratorTest, OnlyMovableWindowsCanBeDraggedByTheTab)
{
    struct Case {
        const char* name;
        uint32 flags;
        bool moves;
    };
    const Case cases[] = { { "movable", 0, true }, { "not movable", B_NOT_MOVABLE, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BWindow* window = Open(BRect(200, 200, 399, 299), c.name, B_TITLED_WINDOW, c.flags);
        BRect tab = Part(window, &BPrivate::Decorator::TabRect);
        BRect close = Part(window, &BPrivate::Decorator::CloseBoxRect);
        // Between the close box and the title.
        BPoint grip(close.right + 3, tab.top + 4);
        harness.display.PressMouse(grip);
        ASSERT_TRUE(harness.Idle());
        // Two moves show that the drag is measured from the grip: the window ends at 200 + 50 =
        // 250 and 200 + 40 = 240, not at 280 and 260 as when adding both offsets.
        harness.display.MoveMouse(grip + BPoint(30, 20));
        harness.display.MoveMouse(grip + BPoint(50, 40));
        harness.display.ReleaseMouse(grip + BPoint(50, 40));
        ASSERT_TRUE(harness.Idle());
        BRect expected = c.moves ? BRect(250, 240, 449, 339) : BRect(200, 200, 399, 299);
        window->Lock();
        // The window's own idea of its frame and the display's record are checked separately,
        // since a move has to reach both.
        EXPECT_EQ(window->Frame(), expected);
        window->Unlock();
        EXPECT_EQ(Info(window).content, expected);
        EXPECT_TRUE(ColorNear(At(expected.left + 40, Info(window).outer.top + 2), kTab));
        // The message is handled later in the window's thread. Waiting for the count to reach zero
        // keeps this window from overlapping the next case's, which opens at the original place.
        window->PostMessage(B_QUIT_REQUESTED);
        ASSERT_TRUE(harness.Idle());
        EXPECT_TRUE(dialog::wait_for_window_count(0));
    }
}

TEST_F(DecoratorTest, ABorderedWindowHasAOnePixelLineAndNothingElse)
{
    BWindow* window = Open(BRect(100, 100, 299, 199), "bordered", B_BORDERED_WINDOW, 0);
    auto info = Info(window);
    // Edges are inclusive, so one pixel on each side turns 100 to 299 across into 99 to 300, and
    // 100 to 199 down into 99 to 200.
    EXPECT_EQ(info.outer, BRect(99, 99, 300, 200));
    for (BPoint edge : { BPoint(99, 150), BPoint(300, 150), BPoint(200, 99), BPoint(200, 200) })
        EXPECT_TRUE(ColorNear(At(edge.x, edge.y), make_color(0, 0, 0))) << edge.x << "," << edge.y;
    for (BPoint outside : { BPoint(98, 150), BPoint(301, 150), BPoint(200, 98), BPoint(200, 201) })
        EXPECT_TRUE(ColorNear(At(outside.x, outside.y), kDesktop)) << outside.x << "," << outside.y;
    // The content's very first pixel is already panel grey, so the line lies wholly outside the
    // content.
    EXPECT_TRUE(ColorNear(At(100, 100), make_color(216, 216, 216)));
    EXPECT_FALSE(Part(window, &BPrivate::Decorator::TabRect).IsValid());
}
