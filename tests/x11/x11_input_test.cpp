// SPDX-License-Identifier: MIT
// Input from the X server, injected by xdotool as a person's clicks and keys would come.
#include "X11TestSupport.h"
#include "display/XkbKeys.h"
#include "display/x11/X11Keyboard.h"

using namespace x11test;

namespace {

// Checks how X key symbols turn into key bytes, then runs an X11Display against an Xvfb server
// started for each test and sends it real pointer and key events through xdotool. What the display
// makes of them comes back as messages in a MessageLog, whose messenger goes into the window's
// spec. Tests clear that log before the step they measure, then take out the messages they expect.
// The separate xcb connection looks at the server from outside the display, for the focus and the
// keyboard mapping. Tests that type wait for the focus first, because keys go to the focused
// window. The mask limits modifier checks to these four bits, so lock states do not matter.
const uint32 kModifierMask = B_SHIFT_KEY | B_CONTROL_KEY | B_COMMAND_KEY | B_OPTION_KEY;

class X11Input : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.Start()) << server.Error();
        display = X11Display::Open(server.Name().c_str());
        ASSERT_NE(display, nullptr);
        c = server.Connection();
    }

    // Runs even when SetUp failed, so display may be null here. The picture is taken first, while
    // the windows are still on the screen, and the windows go before the display that created
    // them.
    void TearDown() override
    {
        SaveScreenOnFailure(server);
        windows.clear();
        display.reset();
    }

    // Shows a window filled with one colour, and waits until it is on the screen.
    X11Window* ShowWindow(BRect outer, MessageLog& log, uint32 color, bool isMenu = false)
    {
        WindowSpec spec = MakeSpec(outer, log.Messenger());
        spec.isMenu = isMenu;
        // The vector owns the window, so the pointer handed back is good until TearDown clears it
        // and callers must not delete it.
        windows.push_back(display->CreateWindow(spec));
        auto* window = static_cast<X11Window*>(windows.back().get());
        pixman_image_t* buffer = window->BackBuffer();
        FillBuffer(
            buffer, 0, 0, pixman_image_get_width(buffer), pixman_image_get_height(buffer), color);
        window->Show();
        // BRect edges are inclusive: for 200 to 399 Width() is 199, and the region from 0 to 199
        // covers all 200 columns.
        window->Present(Region(BRect(0, 0, outer.Width(), outer.Height())));
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns a pointer. The caller therefore gets the window even if its
        // colour never showed.
        EXPECT_TRUE(WaitUntil([&] {
            return ScreenPixel(display.get(), int(outer.left + 1), int(outer.top + 1)) == color;
        }));
        return window;
    }

    // Several xdotool commands can go into one run, which carries them out in order, so a modifier
    // pressed by "keydown" stays held until its "keyup". Callers take 0 as success.
    int Xdotool(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = { "xdotool" };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return server.Run(argv);
    }

    Xvfb server;
    std::unique_ptr<X11Display> display;
    std::vector<std::unique_ptr<BPrivate::DisplayWindow>> windows;
    xcb_connection_t* c = nullptr;
};

} // namespace

TEST(X11Keys, KeySymbolsBecomeThePlatformsKeyBytes)
{
    // Unicode key symbols are 0x01000000 plus the code point. 0x010000A0 is thus U+00A0, the first
    // code after the C1 controls, and must come out as its two UTF-8 bytes, while 0x0100009F just
    // below it is still a control.
    struct Case {
        xkb_keysym_t keysym;
        std::string bytes;
    } cases[] = {
        { XKB_KEY_Return, "\n" },
        { XKB_KEY_KP_Enter, "\n" },
        { XKB_KEY_Tab, "\t" },
        { XKB_KEY_ISO_Left_Tab, "\t" },
        { XKB_KEY_space, " " },
        { XKB_KEY_Escape, "\x1b" },
        { XKB_KEY_Left, "\x1c" },
        { XKB_KEY_Right, "\x1d" },
        { XKB_KEY_Up, "\x1e" },
        { XKB_KEY_Down, "\x1f" },
        { XKB_KEY_KP_Down, "\x1f" },
        { XKB_KEY_BackSpace, "\x08" },
        { XKB_KEY_Delete, "\x7f" },
        { XKB_KEY_Home, "\x01" },
        { XKB_KEY_End, "\x04" },
        { XKB_KEY_Page_Up, "\x0b" },
        { XKB_KEY_Page_Down, "\x0c" },
        { XKB_KEY_F5, "\x10" },
        { XKB_KEY_a, "a" },
        { XKB_KEY_A, "A" },
        { XKB_KEY_eacute, "\xc3\xa9" },
        { XKB_KEY_EuroSign, "\xe2\x82\xac" },
        { XKB_KEY_Shift_L, "" },
        { XKB_KEY_dead_acute, "" },
        { XKB_KEY_NoSymbol, "" },
        // Unicode key symbols that are no character: a surrogate half (which no valid
        // UTF-8 holds, found by fuzzing), C1 and C0 controls, DEL.
        { 0x0100DA28, "" },
        { 0x0100D800, "" },
        { 0x0100DFFF, "" },
        { 0x01000085, "" },
        { 0x0100009F, "" },
        { 0x01000007, "" },
        { 0x0100007F, "" },
        { 0x010000A0, "\xc2\xa0" },
        { 0x0101F600, "\xf0\x9f\x98\x80" },
    };
    for (const Case& k : cases) {
        EXPECT_EQ(BPrivate::bytes_for_keysym(k.keysym), k.bytes)
            << "keysym 0x" << std::hex << k.keysym;
    }
}

TEST_F(X11Input, ClicksArriveWithScreenPointButtonsAndCount)
{
    MessageLog log;
    ShowWindow(BRect(200, 150, 399, 299), log, 0x808080);
    // X numbers the middle button 2 and the right one 3, so "3" is the secondary button and "2"
    // the tertiary.
    struct Case {
        const char* button;
        uint32 bits;
    } cases[] = {
        { "1", B_PRIMARY_MOUSE_BUTTON },
        { "3", B_SECONDARY_MOUSE_BUTTON },
        { "2", B_TERTIARY_MOUSE_BUTTON },
    };
    int x = 250;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.button);
        log.TakeAll();
        // A wheel step first: it sends nothing.
        ASSERT_EQ(
            Xdotool({ "mousemove", std::to_string(x), "180", "click", "4", "click", k.button }), 0);
        std::optional<BMessage> down = log.Next(B_MOUSE_DOWN);
        ASSERT_TRUE(down.has_value());
        // The default passed to each getter is a value the check refuses, so a missing field fails
        // instead of passing by chance.
        EXPECT_EQ(down->GetPoint("screen_where", BPoint()), BPoint(x, 180));
        EXPECT_EQ(down->GetInt32("buttons", 0), int32(k.bits));
        EXPECT_EQ(down->GetInt32("modifiers", -1), 0);
        std::optional<BMessage> up = log.Next(B_MOUSE_UP);
        ASSERT_TRUE(up.has_value());
        // The field tells which buttons are down after the event, so it is 0 once the only one
        // held is released.
        EXPECT_EQ(up->GetInt32("buttons", -1), 0);
        EXPECT_EQ(up->GetPoint("screen_where", BPoint()), BPoint(x, 180));
        EXPECT_FALSE(log.Next(B_MOUSE_DOWN, 100).has_value()) << "the wheel sent a press";
        // The presses land at x 250, 290 and 330, all inside the window, so a message left from an
        // earlier pass would show the wrong point.
        x += 40;
    }
}

TEST_F(X11Input, MotionAndModifiersArrive)
{
    MessageLog log;
    ShowWindow(BRect(200, 150, 399, 299), log, 0x808080);
    ASSERT_EQ(Xdotool({ "mousemove", "260", "190" }), 0);
    std::optional<BMessage> moved;
    // One move may be reported in several steps, so the newest message is kept until one carries
    // the target point.
    EXPECT_TRUE(WaitUntil([&] {
        std::optional<BMessage> m = log.Next(B_MOUSE_MOVED, 50);
        if (m)
            moved = m;
        return moved && moved->GetPoint("screen_where", BPoint()) == BPoint(260, 190);
    }));
    EXPECT_EQ(moved->GetInt32("buttons", -1), 0);

    log.TakeAll();
    // Shift goes down before the click and up after it in the same run, so it is held at the
    // moment of the press.
    ASSERT_EQ(
        Xdotool({ "mousemove", "330", "250", "keydown", "shift", "click", "1", "keyup", "shift" }),
        0);
    std::optional<BMessage> down = log.Next(B_MOUSE_DOWN);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->GetInt32("modifiers", 0) & kModifierMask, int32(B_SHIFT_KEY));
}

TEST_F(X11Input, KeysArriveAsTheirBytesWithTheModifiersHeld)
{
    MessageLog log;
    X11Window* window = ShowWindow(BRect(200, 150, 399, 299), log, 0x808080);
    // A key sent before the window has the focus would not reach it.
    ASSERT_TRUE(WaitUntil([&] { return InputFocus(c) == window->XWindow(); }));
    // Shift changes the bytes, but Control does not: ctrl+a must give "a" with B_CONTROL_KEY, not
    // the control code 0x01, which is what Home sends. "Prior" and "Next" are X's names for Page
    // Up and Page Down.
    struct Case {
        const char* key;
        std::string bytes;
        uint32 modifiers;
    } cases[] = {
        { "Tab", "\t", 0 },
        { "shift+Tab", "\t", B_SHIFT_KEY },
        { "Return", "\n", 0 },
        { "KP_Enter", "\n", 0 },
        { "space", " ", 0 },
        { "Escape", "\x1b", 0 },
        { "Left", "\x1c", 0 },
        { "Right", "\x1d", 0 },
        { "Up", "\x1e", 0 },
        { "Down", "\x1f", 0 },
        { "BackSpace", "\x08", 0 },
        { "Delete", "\x7f", 0 },
        { "Home", "\x01", 0 },
        { "End", "\x04", 0 },
        { "Prior", "\x0b", 0 },
        { "Next", "\x0c", 0 },
        { "a", "a", 0 },
        { "shift+a", "A", B_SHIFT_KEY },
        { "ctrl+a", "a", B_CONTROL_KEY },
        { "alt+a", "a", B_COMMAND_KEY },
        { "super+a", "a", B_OPTION_KEY },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        ASSERT_EQ(Xdotool({ "key", k.key }), 0);
        std::optional<BMessage> down = log.Next(B_KEY_DOWN);
        ASSERT_TRUE(down.has_value());
        const char* bytes = nullptr;
        ASSERT_EQ(down->FindString("bytes", &bytes), B_OK);
        EXPECT_EQ(std::string(bytes), k.bytes);
        EXPECT_EQ(uint32(down->GetInt32("modifiers", 0)) & kModifierMask, k.modifiers);
        // X key codes start at 8, and a missing field would read as 0.
        EXPECT_GT(down->GetInt32("key", 0), 8);
        std::optional<BMessage> up = log.Next(B_KEY_UP);
        ASSERT_TRUE(up.has_value());
        ASSERT_EQ(up->FindString("bytes", &bytes), B_OK);
        EXPECT_EQ(std::string(bytes), k.bytes);
    }
    // Each pass took one press out of the log, so one left over would come from a key such as
    // Shift itself.
    EXPECT_EQ(log.Count(B_KEY_DOWN), 0) << "modifier keys typed something";
}

TEST_F(X11Input, KeysFollowAChangeOfTheKeyboardLayout)
{
    MessageLog log;
    X11Window* window = ShowWindow(BRect(200, 150, 399, 299), log, 0x808080);
    ASSERT_TRUE(WaitUntil([&] { return InputFocus(c) == window->XWindow(); }));
    // A first key loads the keymap, so that the change below is one the display must
    // follow rather than the first keymap it reads.
    ASSERT_EQ(Xdotool({ "key", "x" }), 0);
    ASSERT_TRUE(log.Next(B_KEY_DOWN).has_value());
    uint32 generation = display->KeymapGeneration();
    ASSERT_GT(generation, 0u);

    // The key that types "q" on this keyboard types "a" from now on, as on a French one.
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The count includes both ends: key codes 8 to 255 make 248 rows.
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(c,
        xcb_get_keyboard_mapping(
            c, setup->min_keycode, uint8(setup->max_keycode - setup->min_keycode + 1)),
        nullptr);
    ASSERT_NE(mapping, nullptr);
    int perKey = mapping->keysyms_per_keycode;
    xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    int qKey = -1;
    for (int k = 0; k <= setup->max_keycode - setup->min_keycode; k++) {
        // The table is flat, with perKey symbols for each key code and the unshifted one first.
        // With perKey 7 and a lowest code of 8, key code 24 starts at index 16 * 7 = 112.
        if (syms[k * perKey] == XKB_KEY_q)
            qKey = k + setup->min_keycode;
    }
    ASSERT_GT(qKey, 0);
    // syms points into the reply, so the whole row is copied before the reply is freed.
    std::vector<xcb_keysym_t> original(syms + (qKey - setup->min_keycode) * perKey,
        syms + (qKey - setup->min_keycode + 1) * perKey);
    free(mapping);
    // The first two entries are the plain and the shifted symbol; the rest of the row is left
    // without one.
    std::vector<xcb_keysym_t> changed(size_t(perKey), XKB_KEY_NoSymbol);
    changed[0] = XKB_KEY_a;
    changed[1] = XKB_KEY_A;
    xcb_change_keyboard_mapping(c, 1, xcb_keycode_t(qKey), uint8(perKey), changed.data());
    // xcb queues requests, so the change must be pushed to the server before waiting for its
    // effect.
    server.Sync();
    // The display reloads its keymap when the server says it changed.
    ASSERT_TRUE(WaitUntil([&] { return display->KeymapGeneration() > generation; }))
        << "the keymap was not read again";
    log.TakeAll();

    // Sent by key code, since asking for "a" by name could press the key that always typed it.
    ASSERT_EQ(Xdotool({ "key", std::to_string(qKey) }), 0);
    std::optional<BMessage> down = log.Next(B_KEY_DOWN);
    // The old row goes back before the checks, because a failing ASSERT leaves the test at once.
    xcb_change_keyboard_mapping(c, 1, xcb_keycode_t(qKey), uint8(perKey), original.data());
    server.Sync();
    ASSERT_TRUE(down.has_value());
    const char* bytes = nullptr;
    ASSERT_EQ(down->FindString("bytes", &bytes), B_OK);
    EXPECT_STREQ(bytes, "a");
    // The letter changes with the layout, but the key code stays that of the key pressed.
    EXPECT_EQ(down->GetInt32("key", 0), qKey);
}

TEST_F(X11Input, FocusComesAndGoesAsActivation)
{
    MessageLog first;
    MessageLog second;
    X11Window* a = ShowWindow(BRect(100, 100, 299, 249), first, 0x404040);
    std::optional<BMessage> activated = first.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_TRUE(activated->GetBool("active", false));

    X11Window* b = ShowWindow(BRect(400, 100, 599, 249), second, 0x606060);
    activated = second.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_TRUE(activated->GetBool("active", false));
    // Moving the focus is told to both sides: the window that gains it gets true, the one that
    // loses it false.
    activated = first.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_FALSE(activated->GetBool("active", true));
    EXPECT_EQ(InputFocus(c), b->XWindow());

    a->Activate();
    activated = first.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_TRUE(activated->GetBool("active", false));
    EXPECT_TRUE(WaitUntil([&] { return InputFocus(c) == a->XWindow(); }));
    activated = second.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_FALSE(activated->GetBool("active", true));

    // A click gives a window the focus when there is no window manager to do it.
    ASSERT_EQ(Xdotool({ "mousemove", "500", "200", "click", "1" }), 0);
    activated = second.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_TRUE(activated->GetBool("active", false));
    activated = first.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_FALSE(activated->GetBool("active", true));

    // The focused window goes: the one left gets the focus.
    b->Hide();
    activated = second.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_FALSE(activated->GetBool("active", true));
    activated = first.Next(B_WINDOW_ACTIVATED);
    ASSERT_TRUE(activated.has_value());
    EXPECT_TRUE(activated->GetBool("active", false));
    EXPECT_TRUE(WaitUntil([&] { return InputFocus(c) == a->XWindow(); }));
}

TEST_F(X11Input, AnOpenMenuTakesEveryClickAndKeyUntilItLetsGo)
{
    MessageLog windowLog;
    MessageLog menuLog;
    ShowWindow(BRect(200, 150, 599, 449), windowLog, 0xd8d8d8);
    X11Window* menu = ShowWindow(BRect(250, 200, 349, 299), menuLog, 0xffffff, true);
    // In front of the window it was opened over.
    EXPECT_EQ(ScreenPixel(display.get(), 300, 250), 0xffffffu);
    menu->GrabPointer(true);

    // The point is inside the window but outside the menu, so without the grab the click would go
    // to the window.
    ASSERT_EQ(Xdotool({ "mousemove", "500", "400", "click", "1", "key", "Down" }), 0);
    std::optional<BMessage> down = menuLog.Next(B_MOUSE_DOWN);
    ASSERT_TRUE(down.has_value());
    EXPECT_EQ(down->GetPoint("screen_where", BPoint()), BPoint(500, 400));
    std::optional<BMessage> key = menuLog.Next(B_KEY_DOWN);
    ASSERT_TRUE(key.has_value());
    const char* bytes = nullptr;
    ASSERT_EQ(key->FindString("bytes", &bytes), B_OK);
    EXPECT_STREQ(bytes, "\x1f");
    // The key was sent after the click and has arrived, so a stray click would have had its chance
    // to show up here.
    EXPECT_EQ(windowLog.Count(B_MOUSE_DOWN), 0);
    EXPECT_EQ(windowLog.Count(B_KEY_DOWN), 0);

    menu->GrabPointer(false);
    menu->Hide();
    // The pointer has not moved from (500, 400), so the same click now goes to the window under
    // it.
    ASSERT_EQ(Xdotool({ "click", "1" }), 0);
    EXPECT_TRUE(windowLog.Next(B_MOUSE_DOWN).has_value());
    EXPECT_EQ(menuLog.Count(B_MOUSE_DOWN), 0);
}
