// SPDX-License-Identifier: MIT
// The backdrop as the server composes it: a window with no background shows the screen as
// it is, so over a bare server the tint alone is blended over it; a compositing manager
// gives every window contents of its own, which start empty, so under one the photo is
// drawn first. Both must show exactly the same blend, and exposures later are repainted
// from the photo, whatever the screen shows by then.
#include <signal.h>
#include <unistd.h>

#include <sstream>

#include "X11TestSupport.h"

using namespace x11test;

namespace {

struct Compositor {
    const char* name;
    // The command, empty for a bare server.
    std::vector<std::string> command;
};

std::ostream& operator<<(std::ostream& out, const Compositor& compositor)
{
    return out << compositor.name;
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

class X11Backdrop : public testing::TestWithParam<Compositor> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start()) << server.Error();
        PaintRootPattern(server);
        KeepPatternAsRootBackground();
        const Compositor& compositor = GetParam();
        if (!compositor.command.empty()) {
            if (access(compositor.command[0].c_str(), X_OK) != 0)
                GTEST_SKIP() << compositor.command[0] << " is not installed";
            compositorPid = server.Spawn(compositor.command);
            ASSERT_GT(compositorPid, 0);
            xcb_atom_t selection = Intern(server.Connection(), "_NET_WM_CM_S0");
            ASSERT_TRUE(WaitUntil(
                [&] {
                    xcb_connection_t* c = server.Connection();
                    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
                        c, xcb_get_selection_owner(c, selection), nullptr);
                    bool owned = owner && owner->owner != XCB_NONE;
                    free(owner);
                    return owned;
                },
                10000))
                << compositor.name << " never took the compositing manager's selection";
        }
        display = X11Display::Open(server.Name().c_str());
        ASSERT_NE(display, nullptr);
    }

    void TearDown() override
    {
        SaveScreenOnFailure(server);
        window.reset();
        display.reset();
        if (compositorPid > 0) {
            kill(compositorPid, SIGTERM);
            Xvfb::Wait(compositorPid, 5000);
        }
    }

    // A compositing manager paints the root from the pixmap _XROOTPMAP_ID names: the
    // pattern becomes that pixmap, and the root's background too.
    void KeepPatternAsRootBackground()
    {
        xcb_connection_t* c = server.Connection();
        xcb_window_t root = server.Root();
        xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 24, pixmap, root, 1024, 768);
        xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, root, 0, nullptr);
        xcb_copy_area(c, root, pixmap, gc, 0, 0, 0, 0, 1024, 768);
        xcb_free_gc(c, gc);
        xcb_change_window_attributes(c, root, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, Intern(c, "_XROOTPMAP_ID"),
            XCB_ATOM_PIXMAP, 32, 1, &pixmap);
        server.Sync();
    }

    // Waits until the whole screen shows `expected(x, y)`.
    testing::AssertionResult ScreenShows(const std::function<uint32(int, int)>& expected)
    {
        std::string miss;
        bool ok = WaitUntil([&] {
            std::vector<uint32_t> pixels;
            int width = 0, height = 0;
            if (!server.Screenshot(&pixels, &width, &height) || width != 1024 || height != 768)
                return false;
            for (int y = 0; y < 768; y++) {
                for (int x = 0; x < 1024; x++) {
                    uint32 have = pixels[size_t(y) * 1024 + size_t(x)] & 0xffffff;
                    if (have != expected(x, y)) {
                        std::ostringstream text;
                        text << "screen pixel (" << x << ", " << y << ") is " << std::hex << have
                             << ", expected " << expected(x, y);
                        miss = text.str();
                        return false;
                    }
                }
            }
            return true;
        });
        return ok ? testing::AssertionSuccess() : testing::AssertionFailure() << miss;
    }

    // Another client's window, opaque red, over the screen at (x, y).
    xcb_window_t RedWindow(int x, int y, int width, int height)
    {
        xcb_connection_t* c = server.Connection();
        xcb_window_t red = xcb_generate_id(c);
        uint32 values[] = { 0xff0000, 1 };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, red, server.Root(), int16(x), int16(y),
            uint16(width), uint16(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c, red);
        server.Sync();
        return red;
    }

    Xvfb server;
    pid_t compositorPid = -1;
    std::unique_ptr<X11Display> display;
    std::unique_ptr<BPrivate::DisplayWindow> window;
};

} // namespace

TEST_P(X11Backdrop, TheTintIsBlendedOverTheScreenOnceAndExposuresComeFromThePhoto)
{
    const bool composited = !GetParam().command.empty();
    EXPECT_EQ(display->ScreenComposited(), composited);
    MessageLog log;
    // As the program lays it: the photo a pixel larger than the screen each way, the
    // window from a pixel beyond its top left corner, the picture a pixel inside it.
    BBitmap photo(BRect(0, 0, 1024, 768), B_RGB32);
    ASSERT_TRUE(display->CaptureScreen(&photo, display->ScreenFrame()));
    // A round trip on the display's connection: the server has copied the screen.
    BBitmap pixel(BRect(0, 0, 0, 0), B_RGB32);
    display->ReadScreen(&pixel, BRect(0, 0, 0, 0));
    // The screen changes after the photo is taken and before the backdrop shows.
    xcb_window_t red = RedWindow(100, 100, 200, 150);
    auto inRed = [](int x, int y) { return x >= 100 && x < 300 && y >= 100 && y < 250; };
    if (composited) {
        // Through the compositor's own painting: the change must be on the screen first.
        ASSERT_TRUE(
            ScreenShows([&](int x, int y) { return inRed(x, y) ? 0xff0000u : Pattern(x, y); }));
    }

    WindowSpec spec = MakeSpec(BRect(-1, -1, 1024, 768), log.Messenger());
    spec.screenCover = true;
    window = display->CreateWindow(spec);
    window->Show();
    BPrivate::CompositeContent content;
    content.area = Region(BRect(0, 0, 1025, 769));
    content.image = photo._DisplayImage();
    content.imageOrigin = BPoint(1, 1);
    content.imageArea = BRect(1, 1, 1025, 769);
    content.alpha = 95;
    content.colour = make_color(0, 0, 60);
    ASSERT_TRUE(window->Composite(content));
    // A bare server shows what is there and the tint goes over it, the red window too;
    // a compositor's window starts empty and is drawn from the photo.
    EXPECT_TRUE(ScreenShows([&](int x, int y) {
        return Dimmed(inRed(x, y) && !composited ? 0xff0000u : Pattern(x, y));
    }));

    // Exposed, with the red window gone (a screen cover stays in front of other clients'
    // windows, so the exposure is asked for): repainted from the photo alone, by the
    // server, and the window is never asked to draw.
    xcb_destroy_window(server.Connection(), red);
    xcb_clear_area(server.Connection(), 1,
        static_cast<BPrivate::X11Window*>(window.get())->XWindow(), 51, 51, 400, 300);
    server.Sync();
    EXPECT_TRUE(ScreenShows([](int x, int y) { return Dimmed(Pattern(x, y)); }));
    EXPECT_EQ(log.Count(_UPDATE_), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, X11Backdrop,
    testing::Values(Compositor { "Bare", {} }, Compositor { "Xcompmgr", { "/usr/bin/xcompmgr" } },
        Compositor { "Picom",
            { "/usr/bin/picom", "--backend", "xrender", "--config", "/dev/null",
                "--no-fading-openclose" } }),
    [](const testing::TestParamInfo<Compositor>& info) { return std::string(info.param.name); });
