// SPDX-License-Identifier: MIT
// What a window tells the window manager, where it lies, and how it asks to be drawn.
#include <unistd.h>

#include "X11TestSupport.h"

using namespace x11test;

namespace {

// Each test gets its own server and two clients of it: display, the code under test, and c, which
// reads back what the server holds. Requests on different connections have no fixed order, so each
// test must wait for display's requests to arrive before it trusts what c reads.
class X11Windows : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body but not TearDown, which therefore has to
        // cope with a null display.
        ASSERT_TRUE(server.Start()) << server.Error();
        display = X11Display::Open(server.Name().c_str());
        ASSERT_NE(display, nullptr);
        c = server.Connection();
    }

    void TearDown() override
    {
        SaveScreenOnFailure(server);
        // Windows are locals of the test bodies, so they are destroyed before the display that
        // made them; the server, a member, outlives both.
        display.reset();
    }

    std::string Property(xcb_window_t window, const char* name, xcb_atom_t* type = nullptr)
    {
        return ReadProperty(c, window, Intern(c, name), type);
    }

    // X hands over 32-bit items as four bytes each in the client's own byte order, so a plain copy
    // restores them. Trailing bytes short of a full item are dropped.
    std::vector<uint32> Cardinals(xcb_window_t window, xcb_atom_t property)
    {
        std::string raw = ReadProperty(c, window, property);
        std::vector<uint32> values(raw.size() / 4);
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // zero bytes.
        if (!values.empty())
            memcpy(values.data(), raw.data(), values.size() * 4);
        return values;
    }

    Xvfb server;
    std::unique_ptr<X11Display> display;
    xcb_connection_t* c = nullptr;
};

} // namespace

// Every window is override-redirect: the program places, stacks and focuses it itself.
// What task bars and tools read of it is there all the same: title, class, process,
// machine, icon; a menu says it is one, and a screen cover asks compositors to keep it
// composited (so the windows in front of it are painted).
TEST_F(X11Windows, EveryWindowIsTheProgramsOwnAndTellsTitleClassProcessAndIcon)
{
    MessageLog log;
    const uint32 icon[4] = { 0xff112233, 0x80445566, 0x00000000, 0xffffffff };
    display->SetWindowIcon(icon, 2, 2);

    struct Case {
        const char* what;
        window_feel feel;
        uint32 flags;
        bool isMenu;
        bool screenCover;
        // _NET_WM_WINDOW_TYPE, or null for none.
        const char* type;
    } cases[] = {
        { "the dialog", B_MODAL_ALL_WINDOW_FEEL, 0x4043, false, false, nullptr },
        { "the backdrop", B_MODAL_APP_WINDOW_FEEL, B_AVOID_FRONT, false, true, nullptr },
        { "a plain window", B_NORMAL_WINDOW_FEEL, B_NOT_CLOSABLE, false, false, nullptr },
        { "a menu", B_NORMAL_WINDOW_FEEL, 0, true, false, "_NET_WM_WINDOW_TYPE_POPUP_MENU" },
    };
    const std::string title = "Shut Down BeOS \xe2\x80\x94 \xc3\xa9t\xc3\xa9";
    char host[256] = {};
    gethostname(host, sizeof(host) - 1);
    std::string program = program_invocation_short_name;

    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        WindowSpec spec = MakeSpec(BRect(350, 200, 759, 440), log.Messenger(), title.c_str());
        spec.feel = k.feel;
        spec.flags = k.flags;
        spec.isMenu = k.isMenu;
        spec.screenCover = k.screenCover;
        auto window = display->CreateWindow(spec);
        xcb_window_t id = static_cast<X11Window*>(window.get())->XWindow();
        // The display's requests reach the server before this round trip of its own.
        BBitmap probe(BRect(0, 0, 0, 0), B_RGB32);
        display->ReadScreen(&probe, BRect(0, 0, 0, 0));

        xcb_atom_t type = 0;
        EXPECT_EQ(Property(id, "_NET_WM_NAME", &type), title);
        EXPECT_EQ(type, Intern(c, "UTF8_STRING"));
        // The title has a character beyond Latin-1: WM_NAME carries UTF-8 too.
        EXPECT_EQ(ReadProperty(c, id, XCB_ATOM_WM_NAME), title);
        EXPECT_EQ(ReadProperty(c, id, XCB_ATOM_WM_CLASS), program + '\0' + program + '\0');
        EXPECT_EQ(ReadProperty(c, id, XCB_ATOM_WM_CLIENT_MACHINE), std::string(host));
        EXPECT_EQ(
            Cardinals(id, Intern(c, "_NET_WM_PID")), std::vector<uint32> { uint32(getpid()) });
        std::vector<uint32> expectedIcon = { 2, 2, icon[0], icon[1], icon[2], icon[3] };
        EXPECT_EQ(Cardinals(id, Intern(c, "_NET_WM_ICON")), expectedIcon);

        std::vector<uint32> protocols = Cardinals(id, Intern(c, "WM_PROTOCOLS"));
        EXPECT_NE(std::find(protocols.begin(), protocols.end(), Intern(c, "WM_DELETE_WINDOW")),
            protocols.end());
        EXPECT_EQ(Cardinals(id, Intern(c, "_NET_WM_WINDOW_TYPE")),
            k.type ? std::vector<uint32> { Intern(c, k.type) } : std::vector<uint32> {});
        EXPECT_EQ(Cardinals(id, Intern(c, "_NET_WM_BYPASS_COMPOSITOR")),
            k.screenCover ? std::vector<uint32> { 2 } : std::vector<uint32> {});
        // Nothing left for a window manager: no state, layer, decoration or size hints.
        for (const char* gone : { "_NET_WM_STATE", "_MOTIF_WM_HINTS", "_WIN_LAYER" })
            EXPECT_EQ(Cardinals(id, Intern(c, gone)), std::vector<uint32> {}) << gone;
        EXPECT_EQ(Cardinals(id, XCB_ATOM_WM_NORMAL_HINTS), std::vector<uint32> {});

        xcb_get_window_attributes_reply_t* attributes
            = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        ASSERT_NE(attributes, nullptr);
        EXPECT_TRUE(attributes->override_redirect);
        free(attributes);

        // A new title replaces both names; one that fits in Latin-1 is written as such.
        window->SetTitle("Red\xc3\xa9marrer");
        display->ReadScreen(&probe, BRect(0, 0, 0, 0));
        EXPECT_EQ(Property(id, "_NET_WM_NAME"), "Red\xc3\xa9marrer");
        EXPECT_EQ(ReadProperty(c, id, XCB_ATOM_WM_NAME, &type), "Red\xe9marrer");
        EXPECT_EQ(type, xcb_atom_t(XCB_ATOM_STRING));
    }
}

TEST_F(X11Windows, AWindowCoversItsOuterFrameExactlyAndFollowsMoves)
{
    MessageLog log;
    WindowSpec spec = MakeSpec(BRect(345, 178, 764, 445), log.Messenger());
    // The content is only 410 x 241 inside a 420 x 268 outer frame, so the sizes expected below
    // show that the X window spans the outer one.
    spec.content = BRect(350, 200, 759, 440);
    auto window = display->CreateWindow(spec);
    xcb_window_t id = static_cast<X11Window*>(window.get())->XWindow();
    window->Show();
    // The position comes from WindowOrigin because a geometry reply gives x and y relative to the
    // parent, which may be a window manager's frame. A missing reply returns false, so WaitUntil
    // can try again.
    auto geometry = [&](int* x, int* y, int* width, int* height) {
        xcb_get_geometry_reply_t* reply
            = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        if (!reply)
            return false;
        *width = reply->width;
        *height = reply->height;
        free(reply);
        return WindowOrigin(c, id, x, y);
    };
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE(WaitUntil([&] { return geometry(&x, &y, &width, &height) && width == 420; }));
    EXPECT_EQ(x, 345);
    EXPECT_EQ(y, 178);
    EXPECT_EQ(height, 268);
    EXPECT_EQ(pixman_image_get_width(window->BackBuffer()), 420);

    window->SetFrame(BRect(10, 20, 109, 69), BRect(10, 20, 109, 69));
    // The old width of 420 cannot satisfy this condition, so the values checked next were read
    // after the resize: 109 - 10 + 1 = 100 by 69 - 20 + 1 = 50.
    EXPECT_TRUE(WaitUntil([&] { return geometry(&x, &y, &width, &height) && width == 100; }));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
    EXPECT_EQ(height, 50);
    EXPECT_EQ(pixman_image_get_width(window->BackBuffer()), 100);
    EXPECT_EQ(pixman_image_get_height(window->BackBuffer()), 50);
}

TEST_F(X11Windows, AnExposureBeforeTheFirstPresentIsAskedForWhereThatPresentLeavesOff)
{
    MessageLog log;
    auto window = display->CreateWindow(MakeSpec(BRect(100, 100, 299, 249), log.Messenger()));
    xcb_window_t id = static_cast<X11Window*>(window.get())->XWindow();
    window->Show();
    // The server sends exposures only once a window is viewable, so this wait makes sure that one
    // is due.
    ASSERT_TRUE(WaitUntil([&] { return Viewable(c, id); }));
    // Whether the exposure is handled before or after this present, the window is asked
    // for the half that the present did not cover, and for nothing else.
    FillBuffer(window->BackBuffer(), 0, 0, 100, 150, 0x336699);
    window->Present(Region(BRect(0, 0, 99, 149)));
    std::optional<BMessage> update = log.Next(_UPDATE_);
    ASSERT_TRUE(update.has_value());
    BRect exposed;
    ASSERT_EQ(update->FindRect("_exposed", &exposed), B_OK);
    // The window is 200 x 150 and the present covered columns 0 to 99. The rest, in window
    // coordinates, is columns 100 to 199 at full height.
    EXPECT_EQ(exposed, BRect(100, 0, 199, 149));
    EXPECT_FALSE(log.Next(_UPDATE_, 200).has_value());
}

TEST_F(X11Windows, TheMapsExposureIsLeftToTheFirstPresentAndALaterOneIsRepaintedFromTheBuffer)
{
    MessageLog log;
    auto window = display->CreateWindow(MakeSpec(BRect(100, 100, 299, 249), log.Messenger()));
    window->Show();
    // The first frame goes out before the event thread hears of the map's exposure.
    FillBuffer(window->BackBuffer(), 0, 0, 200, 150, 0x336699);
    window->Present(Region(BRect(0, 0, 199, 149)));
    // The buffer changes without a present, as it does while the window's thread draws:
    // only a repaint from the buffer would put these pixels on the screen.
    FillBuffer(window->BackBuffer(), 0, 0, 200, 150, 0xcc3300);
    display->SyncEvents();
    EXPECT_EQ(ScreenPixel(display.get(), 150, 150), 0x336699u)
        << "the map's exposure, which the first frame covered, was painted again";
    EXPECT_FALSE(log.Next(_UPDATE_, 0).has_value());

    // Another client's window comes over it and goes: that exposure is after the first
    // frame, and the server gets the buffer's pixels again.
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t other = xcb_generate_id(c);
    uint32 values[] = { 0x000000, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, other, root, 120, 120, 60, 60, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, other);
    xcb_destroy_window(c, other);
    server.Sync();
    display->SyncEvents();
    EXPECT_EQ(ScreenPixel(display.get(), 150, 150), 0xcc3300u);
    EXPECT_EQ(ScreenPixel(display.get(), 250, 200), 0x336699u) << "repainted beyond the exposure";
}

TEST_F(X11Windows, TheCloseRequestOfAWindowManagerBecomesAQuitRequest)
{
    MessageLog log;
    auto window = display->CreateWindow(MakeSpec(BRect(100, 100, 299, 249), log.Messenger()));
    xcb_window_t id = static_cast<X11Window*>(window.get())->XWindow();
    window->Show();
    // The window exists on the server before another client addresses it.
    ASSERT_TRUE(WaitUntil([&] { return Viewable(c, id); }));

    // Clearing the event first gives the unused data words defined values; xcb_send_event copies
    // all 32 bytes of it.
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = Intern(c, "WM_PROTOCOLS");
    message.data.data32[0] = Intern(c, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the display.
    xcb_send_event(c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // xcb queues requests, so the event must be pushed out before the wait for its effect.
    server.Sync();
    EXPECT_TRUE(log.Next(B_QUIT_REQUESTED).has_value());
}
