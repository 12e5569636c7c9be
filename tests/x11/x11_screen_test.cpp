// SPDX-License-Identifier: MIT
// Pixels both ways, on every road they can take: shared memory, or the socket in pieces
// (forced by the environment, or because the server offers no MIT-SHM, as a server on
// another machine would not), on screens of 24 and 16 bits.
#include <sstream>

#include "Screen.h"

#include "X11TestSupport.h"

using namespace x11test;

namespace {

struct Road {
    const char* name;
    int depth;
    std::vector<std::string> serverArguments;
    bool noSharedMemoryVariable;
    bool expectSharedMemory;
};

std::ostream& operator<<(std::ostream& out, const Road& road)
{
    return out << road.name;
}

class X11Pixels : public testing::TestWithParam<Road> {
protected:
    void SetUp() override
    {
        const Road& road = GetParam();
        Xvfb::Options options;
        options.depth = road.depth;
        options.serverArguments = road.serverArguments;
        ASSERT_TRUE(server.Start(options)) << server.Error();
        ScopedEnv env("CALVENTIDE_X11_NO_SHM", road.noSharedMemoryVariable ? "1" : nullptr);
        display = X11Display::Open(server.Name().c_str());
        ASSERT_NE(display, nullptr);
        ASSERT_EQ(display->UsesSharedMemory(), road.expectSharedMemory);
        PaintRootPattern(server);
    }

    void TearDown() override
    {
        SaveScreenOnFailure(server);
        display.reset();
    }

    // The colour the screen shows for a colour the program drew or the root holds.
    uint32 OnScreen(uint32 rgb) const { return GetParam().depth == 16 ? Through565(rgb) : rgb; }

    // Compares a rectangle of a bitmap with the root pattern; reports the first miss.
    testing::AssertionResult MatchesRoot(
        const BBitmap& bitmap, int sourceX, int sourceY, int width, int height) const
    {
        const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
        for (int y = 0; y < height; y++) {
            const uint32* row = reinterpret_cast<const uint32*>(bits + y * bitmap.BytesPerRow());
            for (int x = 0; x < width; x++) {
                uint32 expected = OnScreen(Pattern(sourceX + x, sourceY + y));
                if ((row[x] & 0xffffff) != expected) {
                    return testing::AssertionFailure()
                        << "pixel (" << x << ", " << y << ") is " << std::hex << (row[x] & 0xffffff)
                        << ", expected " << expected;
                }
            }
        }
        return testing::AssertionSuccess();
    }

    // Waits until the screen shows `expected(x, y)` over the rectangle (screen coordinates).
    testing::AssertionResult ScreenShows(
        BRect rect, const std::function<uint32(int, int)>& expected, int timeoutMs = 3000)
    {
        BBitmap bitmap(BRect(0, 0, rect.Width(), rect.Height()), B_RGB32);
        std::string miss;
        bool ok = WaitUntil(
            [&] {
                display->ReadScreen(&bitmap, rect);
                const uint8* bits = static_cast<const uint8*>(bitmap.Bits());
                for (int y = 0; y <= int(rect.Height()); y++) {
                    const uint32* row
                        = reinterpret_cast<const uint32*>(bits + y * bitmap.BytesPerRow());
                    for (int x = 0; x <= int(rect.Width()); x++) {
                        uint32 want = expected(int(rect.left) + x, int(rect.top) + y);
                        if ((row[x] & 0xffffff) != want) {
                            std::ostringstream text;
                            text << "screen pixel (" << int(rect.left) + x << ", "
                                 << int(rect.top) + y << ") is " << std::hex << (row[x] & 0xffffff)
                                 << ", expected " << want;
                            miss = text.str();
                            return false;
                        }
                    }
                }
                return true;
            },
            timeoutMs);
        return ok ? testing::AssertionSuccess() : testing::AssertionFailure() << miss;
    }

    // Another client's window of 300 x 300 at (x, y), mapped and gone again.
    void CoverAndUncover(int x, int y)
    {
        xcb_connection_t* c = server.Connection();
        xcb_window_t cover = xcb_generate_id(c);
        uint32 values[] = { 0x00ff00ff, 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, server.Root(), int16(x), int16(y), 300,
            300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, cover);
        server.Sync();
        xcb_destroy_window(c, cover);
        server.Sync();
    }

    Xvfb server;
    std::unique_ptr<X11Display> display;
};

} // namespace

TEST_P(X11Pixels, CaptureCopiesTheWholeScreenAndLeavesTheBitmapBeyondItAlone)
{
    // The program's snapshot: larger than this screen.
    BBitmap bitmap(BRect(0, 0, 1600, 1200), B_RGB32);
    uint32* bits = static_cast<uint32*>(bitmap.Bits());
    const uint32 untouched = 0x5a5a5a5a;
    std::fill(bits, bits + bitmap.BitsLength() / 4, untouched);

    ASSERT_EQ(display->ReadScreen(&bitmap, BRect(0, 0, 1600, 1200)), B_OK);
    EXPECT_EQ(display->ScreenFrame(), BRect(0, 0, 1023, 767));
    EXPECT_TRUE(MatchesRoot(bitmap, 0, 0, 1024, 768));
    int stride = bitmap.BytesPerRow() / 4;
    EXPECT_EQ(bits[1024], untouched) << "right of the screen";
    EXPECT_EQ(bits[1600], untouched);
    EXPECT_EQ(bits[768 * stride], untouched) << "below the screen";
    EXPECT_EQ(bits[1200 * stride + 1600], untouched);
}

TEST_P(X11Pixels, CaptureOfAPartLandsAtTheBitmapCornerClippedToBoth)
{
    struct Case {
        BRect source;
        BRect bitmap;
        int x, y, width, height;
    } cases[] = {
        // Within the screen, into a bitmap smaller than the source.
        { BRect(100, 50, 899, 699), BRect(0, 0, 299, 199), 100, 50, 300, 200 },
        // Reaching past the screen's right and bottom edges.
        { BRect(900, 700, 1300, 1000), BRect(0, 0, 400, 300), 900, 700, 124, 68 },
        // Starting left of and above the screen.
        { BRect(-50, -20, 49, 29), BRect(0, 0, 99, 49), 0, 0, 50, 30 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "source " << c.source.left << ", " << c.source.top);
        BBitmap bitmap(c.bitmap, B_RGB32);
        ASSERT_EQ(display->ReadScreen(&bitmap, c.source), B_OK);
        EXPECT_TRUE(MatchesRoot(bitmap, c.x, c.y, c.width, c.height));
    }
    BBitmap bitmap(BRect(0, 0, 9, 9), B_RGB32);
    EXPECT_EQ(display->ReadScreen(&bitmap, BRect(2000, 2000, 2100, 2100)), B_BAD_VALUE);
    BBitmap cmap(BRect(0, 0, 9, 9), B_CMAP8);
    EXPECT_EQ(display->ReadScreen(&cmap, BRect(0, 0, 9, 9)), B_BAD_VALUE);
}

TEST_P(X11Pixels, PresentPutsTheBackBufferAtTheFrameAndOnlyTheRegionGiven)
{
    MessageLog log;
    // More than a megabyte of pixels: through the socket it goes in pieces.
    BRect outer(100, 80, 799, 579);
    auto window = display->CreateWindow(MakeSpec(outer, log.Messenger()));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(
        static_cast<X11Window*>(window.get())->UsesSharedMemory(), GetParam().expectSharedMemory);
    pixman_image_t* buffer = window->BackBuffer();
    ASSERT_EQ(pixman_image_get_width(buffer), 700);
    ASSERT_EQ(pixman_image_get_height(buffer), 500);
    FillBufferPattern(buffer, 37, 11);
    window->Show();
    window->Present(Region(BRect(0, 0, 699, 499)));
    EXPECT_TRUE(ScreenShows(BRect(90, 70, 809, 589), [&](int x, int y) {
        if (outer.Contains(BPoint(x, y)))
            return OnScreen(Pattern(x - 100 + 37, y - 80 + 11));
        return OnScreen(Pattern(x, y));
    }));

    // The map's exposure is repainted from the shared buffer by the event thread: it is
    // handled before the buffer changes, or it would put the new pixels everywhere.
    display->SyncEvents();
    // Change the whole buffer, present two rectangles of it: the rest stays as it was.
    FillBuffer(buffer, 0, 0, 700, 500, 0x0000ff);
    FillBuffer(buffer, 10, 20, 110, 70, 0xff0000);
    FillBuffer(buffer, 1, 100, 700, 500, 0x00ff00);
    Region region(BRect(10, 20, 109, 69));
    // Narrower than the buffer and over a megabyte: gathered row by row, in pieces.
    region.Include(BRect(1, 100, 699, 499));
    window->Present(region);
    EXPECT_TRUE(ScreenShows(outer, [&](int x, int y) {
        int bx = x - 100;
        int by = y - 80;
        if (bx >= 10 && bx < 110 && by >= 20 && by < 70)
            return OnScreen(0xff0000);
        if (bx >= 1 && by >= 100)
            return OnScreen(0x00ff00);
        return OnScreen(Pattern(bx + 37, by + 11));
    }));
}

TEST_P(X11Pixels, ShapeLeavesThePixelsOutsideItSeeThrough)
{
    MessageLog log;
    BRect outer(200, 100, 399, 249);
    auto window = display->CreateWindow(MakeSpec(outer, log.Messenger()));
    // A title tab across the left half of the top 20 rows, and the body below it.
    Region shape(BRect(0, 0, 99, 19));
    shape.Include(BRect(0, 20, 199, 149));
    window->SetShape(shape);
    FillBuffer(window->BackBuffer(), 0, 0, 200, 150, 0xffcb00);
    window->Show();
    window->Present(Region(BRect(0, 0, 199, 149)));
    EXPECT_TRUE(ScreenShows(BRect(190, 90, 409, 259), [&](int x, int y) {
        bool inside = (x >= 200 && x < 300 && y >= 100 && y < 120)
            || (x >= 200 && x < 400 && y >= 120 && y < 250);
        return inside ? OnScreen(0xffcb00) : OnScreen(Pattern(x, y));
    }));

    // The shape back to the whole window covers the corner again.
    window->SetShape(Region(BRect(0, 0, 199, 149)));
    window->Present(Region(BRect(100, 0, 199, 19)));
    EXPECT_TRUE(
        ScreenShows(BRect(300, 100, 399, 119), [&](int, int) { return OnScreen(0xffcb00); }));
}

TEST_P(X11Pixels, AnUncoveredWindowComesBackWhole)
{
    MessageLog log;
    BRect outer(300, 200, 499, 349);
    auto window = display->CreateWindow(MakeSpec(outer, log.Messenger()));
    FillBufferPattern(window->BackBuffer(), 5, 9);
    window->Show();
    window->Present(Region(BRect(0, 0, 199, 149)));
    auto shows = [&](int x, int y) { return OnScreen(Pattern(x - 300 + 5, y - 200 + 9)); };
    ASSERT_TRUE(ScreenShows(outer, shows));
    log.TakeAll();

    // Another client's window over part of it, then gone.
    CoverAndUncover(350, 250);

    // Through shared memory the display repaints from the back buffer by itself; through
    // the socket it asks the window to draw the exposed area, as the kits then do.
    bool asked = false;
    EXPECT_TRUE(WaitUntil([&] {
        for (const BMessage& m : log.TakeAll()) {
            BRect exposed;
            if (m.what == _UPDATE_ && m.FindRect("_exposed", &exposed) == B_OK) {
                asked = true;
                window->Present(Region(exposed));
            }
        }
        return bool(ScreenShows(outer, shows, 0));
    }));
    EXPECT_EQ(asked, !GetParam().expectSharedMemory);
}

// The program's snapshot goes through BScreen, which keeps it in the server where the
// server shares memory and the screen's pixels are the bitmap's; the pixels are the same
// on every road once they are read, and the bitmap beyond the screen is left alone.
TEST_P(X11Pixels, ACaptureStaysInTheServerUntilItsPixelsAreRead)
{
    const bool serverSide = GetParam().expectSharedMemory && GetParam().depth == 24;
    BPrivate::Display::Install(display.get());
    BScreen screen;
    BBitmap bitmap(BRect(0, 0, 1600, 1200), B_RGB32);
    ASSERT_EQ(screen.ReadBitmap(&bitmap), B_OK);
    EXPECT_EQ(bitmap._DisplayImage() != nullptr, serverSide);
    EXPECT_TRUE(MatchesRoot(bitmap, 0, 0, 1024, 768));
    uint32* bits = static_cast<uint32*>(bitmap.Bits());
    int stride = bitmap.BytesPerRow() / 4;
    EXPECT_EQ(bits[1024], 0u) << "right of the screen";
    EXPECT_EQ(bits[768 * stride], 0u) << "below the screen";

    // Written by the program, then captured again: the screen comes back, the rest stays.
    const uint32 written = 0x5a5a5a5a;
    bits[0] = bits[1600] = bits[1200 * stride + 1600] = written;
    ASSERT_EQ(screen.ReadBitmap(&bitmap), B_OK);
    EXPECT_TRUE(MatchesRoot(bitmap, 0, 0, 1024, 768));
    EXPECT_EQ(bits[1600], written);
    EXPECT_EQ(bits[1200 * stride + 1600], written);
    BPrivate::Display::Install(nullptr);
}

// 95/255 of a pixel over 160/255 of (0, 0, 60), as pixman rounds it.
uint32 Dimmed(uint32 rgb)
{
    auto mul = [](uint32 a, uint32 b) {
        uint32 t = a * b + 128;
        return ((t >> 8) + t) >> 8;
    };
    const uint32 tint[3] = { 0, 0, 60 };
    uint32 out = 0;
    for (int i = 0; i < 3; i++) {
        uint32 channel = (rgb >> (16 - 8 * i)) & 0xff;
        out |= (mul(channel, 95) + mul(tint[i], 160)) << (16 - 8 * i);
    }
    return out;
}

TEST_P(X11Pixels, AComposedWindowIsDrawnAndRepaintedByTheServerAlone)
{
    const bool serverSide = GetParam().expectSharedMemory && GetParam().depth == 24;
    MessageLog log;
    BBitmap bitmap(BRect(0, 0, 1023, 767), B_RGB32);
    EXPECT_EQ(display->CaptureScreen(&bitmap, display->ScreenFrame()), serverSide);
    BRect outer(300, 200, 499, 349);
    auto window = display->CreateWindow(MakeSpec(outer, log.Messenger()));
    // The left half shows the screen where it lies, the right half the colour alone.
    BPrivate::CompositeContent content;
    content.area = Region(BRect(0, 0, 199, 149));
    content.image = bitmap._DisplayImage();
    content.imageOrigin = BPoint(-300, -200);
    content.imageArea = BRect(0, 0, 99, 149);
    content.alpha = 95;
    content.colour = make_color(0, 0, 60);
    ASSERT_EQ(window->Composite(content), serverSide);
    if (!serverSide)
        return;
    window->Show();
    // A decoration beside it, put apart from the back buffer.
    pixman_image_t* strip = pixman_image_create_bits(PIXMAN_x8r8g8b8, 20, 5, nullptr, 0);
    FillBuffer(strip, 0, 0, 20, 5, 0xff0000);
    window->PresentImage(strip, BPoint(180, 0));
    pixman_image_unref(strip);
    auto shows = [&](int x, int y) -> uint32 {
        if (x >= 480 && y < 205)
            return 0xff0000;
        return x < 400 ? Dimmed(Pattern(x, y)) : 0x00003cu;
    };
    ASSERT_TRUE(ScreenShows(outer, shows));

    // Covered and uncovered: the server repaints it, and the window is never asked to.
    CoverAndUncover(250, 150);
    EXPECT_TRUE(ScreenShows(outer, shows));
    display->ReadScreen(&bitmap, BRect(0, 0, 0, 0));
    EXPECT_EQ(log.Count(_UPDATE_), 0);

    // Presenting the back buffer ends the composition.
    FillBuffer(window->BackBuffer(), 0, 0, 200, 150, 0x336699);
    window->Present(Region(BRect(0, 0, 199, 149)));
    EXPECT_TRUE(ScreenShows(outer, [](int, int) { return 0x336699u; }));
}

INSTANTIATE_TEST_SUITE_P(Roads, X11Pixels,
    testing::Values(Road { "SharedMemory", 24, {}, false, true },
        Road { "SocketByRequest", 24, {}, true, false },
        Road { "ServerWithoutSharedMemory", 24, { "-extension", "MIT-SHM" }, false, false },
        Road { "Depth16SharedMemory", 16, {}, false, true },
        Road { "Depth16Socket", 16, { "-extension", "MIT-SHM" }, false, false }),
    [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });
