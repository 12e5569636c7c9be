// SPDX-License-Identifier: MIT
// The real program under the window managers and compositors people run on X11, each on
// a server of its own: the dialog is drawn at its frame in front of a backdrop that dims
// every row of the screen, panels included; the keyboard stays the dialog's whatever the
// window manager's own keys or a window opened later try; nothing gets in front; a click
// on the backdrop does nothing; and once OK is taken, a screen locker started by "Lock
// Workstation" can take the keyboard. One run of the program per desktop checks it all.
#include <fstream>
#include <sstream>
#include <string>
#include <chrono>

#include "DeskTest.h"
#include "DesktopSession.h"

using namespace e2e;

namespace {

constexpr Rgb kOutline = { 96, 96, 96 };
constexpr Rgb kLater = { 255, 0, 255 };
// The dialog with its decorations: the border reaches five pixels beyond the frame, the
// title tab less than 30 above it.
constexpr int kOuterLeft = kFrameLeft - 5;
constexpr int kOuterTop = kFrameTop - 30;
constexpr int kOuterRight = kFrameRight + 5;
constexpr int kOuterBottom = kFrameBottom + 5;
constexpr int kShadow = 30;

class Desktops : public DeskTest, public testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override
    {
        std::string missing = DesktopSession::Missing(GetParam());
        if (!missing.empty())
            GTEST_SKIP() << missing << " is not installed";
        ASSERT_NO_FATAL_FAILURE(StartDesk(Desk { GetParam().name, "" }));
        ASSERT_TRUE(fDesktop.Start(fServer, GetParam())) << fDesktop.Error();
    }

    void TearDown() override
    {
        DeskTest::TearDown();
        fDesktop.Stop();
    }

    // What shows the dialog at its frame: its panel, the default button's outline and the
    // title tab.
    bool DialogShown() const
    {
        return Near(Pixel(kBarePanel), kPanelGrey, 1)
            && Pixel(kFrameLeft + 280, kFrameTop + 207) == kOutline
            && Near(Pixel(kFrameLeft + 2, kFrameTop - 8), kTabYellow, 1);
    }

    std::string NotCovered(const Picture& before) const
    {
        // A compositor may draw a shadow of its own around the dialog (mutter does).
        int shadow = GetParam().compositor ? kShadow : 0;
        std::vector<std::string> rows = RowsNotDimmed(before, kOuterLeft - shadow,
            kOuterTop - shadow, kOuterRight + shadow, kOuterBottom + shadow);
        std::string text;
        for (const std::string& row : rows)
            text += row + "; ";
        return text;
    }

    // Waits until the screen stops changing after the user's hands or another client
    // did something, and reads it.
    void Settle()
    {
        // The program and the window manager have handled what they were told so far (a
        // window raised, a focus given, an animation begun); then nothing is drawn on the
        // screen for 300 ms (X DAMAGE), or 3 seconds pass.
        fServer.Sync();
        auto deadline = XWatch::Clock::now() + std::chrono::seconds(3);
        EXPECT_TRUE(ProgramCaughtUp()) << "the program's event thread did not answer";
        if (GetParam().windowManager)
            Watch().RoundTripThroughWindowManager(deadline);
        Watch().WaitForStillScreen(300, deadline);
        Grab();
    }

    // A window of another program opened now, as a window manager handles it, and asked
    // to be activated; it listens for keys.
    xcb_window_t OpenLaterWindow()
    {
        xcb_connection_t* c = fServer.Connection();
        xcb_window_t window = xcb_generate_id(c);
        uint32_t values[] = { 0x00ff00ff, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_FOCUS_CHANGE };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, fServer.Root(), 20, 60, 300, 200, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const char title[] = "later";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            sizeof(title) - 1, title);
        xcb_map_window(c, window);
        fServer.Sync();
        // Under a window manager, once it has taken the window in.
        if (GetParam().windowManager) {
            WaitForScreen(
                [&] {
                    std::vector<xcb_window_t> listed = ClientList();
                    return std::find(listed.begin(), listed.end(), window) != listed.end();
                },
                5000);
        }
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, strlen("_NET_ACTIVE_WINDOW"), "_NET_ACTIVE_WINDOW"), nullptr);
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
        // From a pager: the strongest request there is.
        message.data.data32[0] = 2;
        xcb_send_event(c, 0, fServer.Root(),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
        fServer.Sync();
        return window;
    }

    // Key presses the window has had since the last call.
    int KeysReceived()
    {
        fServer.Sync();
        int keys = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(fServer.Connection())) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS)
                keys++;
            free(event);
        }
        return keys;
    }

    bool LaterWindowShows() const
    {
        for (int y = 70; y < 250; y += 20) {
            for (int x = 30; x < 310; x += 20) {
                if (Pixel(x, y) == kLater)
                    return true;
            }
        }
        return false;
    }

    DesktopSession fDesktop;
};

} // namespace

TEST_P(Desktops, TheDialogIsShownAndInCharge)
{
    // The screen as the program will photograph it, panels and all.
    Grab();
    Picture before = LastGrab();
    fProgram.WriteSettings("3");
    ASSERT_TRUE(fProgram.Start(fServer.Name())) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    // "Lock Workstation" leads to a locker's stand-in that takes the keyboard.
    std::string grabResult = fProgram.SettingsDirectory() + "/../locker-grab";
    {
        std::string path = fProgram.StandInDirectory() + "/LockWorkstation";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::string script = text.str();
        std::ofstream(path, std::ios::trunc)
            << script << "exec " << E2E_KEYBOARD_GRABBER << " '" << grabResult << "'\n";
    }

    bool visible = WaitForScreen([&] { return DialogShown(); }, 15000);
    EXPECT_TRUE(visible) << "the dialog is not drawn at its frame";
    bool covers = WaitForScreen([&] { return NotCovered(before).empty(); }, 5000);
    EXPECT_TRUE(covers) << NotCovered(before);
    SaveScreen("-open");

    // A window opened and activated now stays behind the backdrop and gets no key.
    OpenLaterWindow();
    Settle();
    bool below = !LaterWindowShows() && NotCovered(before).empty();
    EXPECT_TRUE(below) << "the later window shows: " << NotCovered(before);
    ASSERT_NO_FATAL_FAILURE(Key("x"));
    int stolen = KeysReceived();

    // The window manager's own keys and bindings and a click on the backdrop change
    // nothing.
    ASSERT_NO_FATAL_FAILURE(Key("alt+Tab"));
    ASSERT_NO_FATAL_FAILURE(Key("super"));
    // Alt+drag, which many window managers take for a move, on the dialog's panel.
    ASSERT_EQ(fServer.Run({ "xdotool", "mousemove", std::to_string(kBarePanel.x),
                  std::to_string(kBarePanel.y), "keydown", "alt", "mousedown", "1", "mousemove",
                  "600", "500", "mousemove", "650", "560", "mouseup", "1", "keyup", "alt" }),
        0);
    ASSERT_NO_FATAL_FAILURE(Click({ 100, 100 }));
    Settle();
    stolen += KeysReceived();
    EXPECT_EQ(stolen, 0) << "keys reached the later window";
    EXPECT_TRUE(DialogShown()) << "the dialog is no longer drawn at its frame";
    EXPECT_EQ(NotCovered(before), "");
    EXPECT_FALSE(LaterWindowShows());
    EXPECT_TRUE(fProgram.IsRunning() && !fProgram.WaitForExit(0));
    below = below && !LaterWindowShows();
    SaveScreen("-after-keys");

    // The menu field has the focus from the start: Tab moves it on to OK and Shift+Tab
    // back, Space opens the menu, Escape closes it.
    ASSERT_NO_FATAL_FAILURE(Key("Tab"));
    ASSERT_NO_FATAL_FAILURE(Key("shift+Tab"));
    ASSERT_NO_FATAL_FAILURE(Key("space"));
    MenuPlace menu;
    bool menuOpened = WaitForScreen([&] { return MenuWindow().has_value(); }, 5000);
    EXPECT_TRUE(menuOpened) << "Tab and Space did not open the menu";
    if (menuOpened) {
        ASSERT_NO_FATAL_FAILURE(WaitForMenu(&menu));
        ASSERT_NO_FATAL_FAILURE(Key("Escape"));
        ASSERT_NO_FATAL_FAILURE(WaitForMenuClosed());
    }
    bool keysHeld = stolen == 0 && menuOpened;

    // OK on "Lock Workstation": the locker's grab succeeds.
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    std::optional<int> status = fProgram.WaitForExit(10000);
    EXPECT_EQ(status, std::optional<int>(0));
    EXPECT_EQ(fProgram.CommandLog(1), std::vector<std::string> { "LockWorkstation" });
    std::string grab;
    WaitForScreen(
        [&] {
            std::ifstream in(grabResult);
            return bool(std::getline(in, grab));
        },
        5000);
    EXPECT_EQ(grab, "0") << "the locker could not take the keyboard";

    printf("desktop facts: %s | dialog visible %s | keys held %s | backdrop covers %s | later "
           "windows stay below %s\n",
        GetParam().name, visible ? "yes" : "no", keysHeld ? "yes" : "no", covers ? "yes" : "no",
        below ? "yes" : "no");
}

INSTANTIATE_TEST_SUITE_P(All, Desktops, testing::ValuesIn(AllDesktops()),
    [](const testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });
