// SPDX-License-Identifier: MIT
// What the real program puts on the screen, read back from the X server: the dimmed copy
// of the desktop over the whole screen, panels included, and the dialog at its frame in
// front of it, on a bare X server and under openbox, fluxbox and icewm; that the dialog
// stays in front with the keyboard focus whatever the user does to the backdrop; and
// that no window manager lists, moves or hides what it must not.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>

#include "DeskTest.h"

using namespace e2e;

namespace {

constexpr Rgb kSunkenEdge = { 152, 152, 152 };
constexpr Rgb kButtonOutline = { 96, 96, 96 };
constexpr Rgb kWhite = { 255, 255, 255 };
// The dialog with its decorations: the border reaches five pixels beyond the frame, and
// the title tab less than 30 above it.
constexpr int kOuterLeft = kFrameLeft - 5;
constexpr int kOuterTop = kFrameTop - 30;
constexpr int kOuterRight = kFrameRight + 5;
constexpr int kOuterBottom = kFrameBottom + 5;

class Screen : public DeskTest, public testing::WithParamInterface<Desk> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartDesk(GetParam())); }

    // Waits until the program has handled whatever the server told it so far, then reads
    // the screen. Twice, for what the program did in answer (a window raised, a focus
    // given) and what the server and the window manager told it of that.
    void Settle()
    {
        for (int round = 0; round < 2; round++) {
            fServer.Sync();
            ASSERT_TRUE(ProgramCaughtUp()) << "the program's event thread did not answer";
        }
        Grab();
    }
};

} // namespace

TEST_P(Screen, TheBackdropDimsTheDesktopAndTheDialogStandsAtItsFrame)
{
    // The screen as the program will photograph it, panels and all.
    Grab();
    Picture before = LastGrab();
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    Grab();
    SaveScreen("-cover");

    // The desktop's white and black, dimmed and tinted blue.
    EXPECT_TRUE(Near(Pixel(10, 10), Rgb { 95, 95, 133 })) << Pixel(10, 10);
    EXPECT_TRUE(Near(Pixel(70, 10), Rgb { 0, 0, 38 })) << Pixel(70, 10);
    // Every row of the screen beside the dialog, the panels' rows included, shows the
    // screen as it was, dimmed: neither shifted nor scaled, nothing of it left live.
    EXPECT_EQ(RowsNotDimmed(before, kOuterLeft, kOuterTop, kOuterRight, kOuterBottom),
        std::vector<std::string> {});
    // Beside the title tab, above the frame, the backdrop shows too.
    EXPECT_TRUE(Near(Pixel(650, kFrameTop - 10), Dimmed(DesktopColour(650, kFrameTop - 10))));

    // The dialog's content starts exactly at its frame: the banner's white top-left corner
    // at (350, 200), the border's sunken edge just outside it.
    EXPECT_EQ(Pixel(kFrameLeft, kFrameTop), kWhite);
    EXPECT_EQ(Pixel(kFrameLeft + 50, kFrameTop - 1), kSunkenEdge);
    EXPECT_EQ(Pixel(kFrameLeft - 1, kFrameTop + 50), kSunkenEdge);
    EXPECT_EQ(Pixel(kBarePanel), kPanelGrey);
    // The yellow title tab above the frame's top-left corner, starting at the border's
    // left edge.
    EXPECT_EQ(Pixel(kFrameLeft + 2, kFrameTop - 8), kTabYellow);
    EXPECT_NE(Pixel(kOuterLeft, kFrameTop - 8), Dimmed(DesktopColour(kOuterLeft, kFrameTop - 8)));
    EXPECT_TRUE(Near(Pixel(kOuterLeft - 1, kFrameTop - 8),
        Dimmed(DesktopColour(kOuterLeft - 1, kFrameTop - 8))));
    // The buttons' outlines lie on their frames: OK (240, 207)-(320, 232) and Cancel
    // (324, 207)-(407, 232), with the panel just outside.
    struct Edge {
        int x;
        int y;
        Rgb colour;
    };
    const Edge edges[] = {
        { 280, 207, kButtonOutline },
        { 280, 206, kPanelGrey },
        { 280, 232, kButtonOutline },
        { 280, 233, kPanelGrey },
        { 240, 219, kButtonOutline },
        { 239, 219, kPanelGrey },
        { 320, 219, kButtonOutline },
        { 365, 207, kButtonOutline },
        { 365, 206, kPanelGrey },
        { 324, 219, kButtonOutline },
        { 407, 219, kButtonOutline },
        { 408, 219, kPanelGrey },
        // The menu field's box, one row below the top of the field's frame.
        { 200, 136, kSunkenEdge },
        { 85, 145, kSunkenEdge },
    };
    for (const Edge& edge : edges) {
        EXPECT_EQ(Pixel(kFrameLeft + edge.x, kFrameTop + edge.y), edge.colour)
            << "at (" << edge.x << ", " << edge.y << ") in the dialog";
    }

    ASSERT_NO_FATAL_FAILURE(Click(kCancelButton));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
}

// Another client's window, even one that no window manager handles, goes behind the
// backdrop: it never shows, and the backdrop is whole once it has gone.
TEST_P(Screen, AnotherClientsWindowStaysBehindTheBackdrop)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    // Another client's window over the top-left of the backdrop, away from the dialog,
    // then gone.
    xcb_connection_t* c = fServer.Connection();
    xcb_window_t cover = xcb_generate_id(c);
    uint32_t values[] = { 0x00ff00ff, 1 };
    xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, fServer.Root(), 0, 0, 300, 160, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, cover);
    Settle();
    EXPECT_GT(StackIndex(Backdrop()->window), StackIndex(cover));
    EXPECT_NE(Pixel(10, 10), (Rgb { 255, 0, 255 }));
    EXPECT_EQ(NotShown(), "");
    xcb_destroy_window(c, cover);
    Settle();

    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < 160; y += 3) {
        for (int x = 0; x < 300; x += 3) {
            Rgb expected = Dimmed(DesktopColour(x, y));
            if (!Near(Pixel(x, y), expected) && wrong++ < 5)
                first << " (" << x << ", " << y << ") is " << Pixel(x, y) << ", not " << expected;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels once covered that are not the dimmed desktop:" << first.str();
}

TEST_P(Screen, AClickOnTheBackdropLeavesTheDialogInFrontWithTheKeyboardFocus)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("2"));
    std::optional<ProgramWindow> dialog = Dialog();
    std::optional<ProgramWindow> backdrop = Backdrop();
    ASSERT_TRUE(dialog && backdrop) << "the program's two windows are not in the window tree";
    EXPECT_GT(StackIndex(dialog->topLevel), StackIndex(backdrop->topLevel));

    ASSERT_NO_FATAL_FAILURE(Click({ 100, 100 }));
    ASSERT_NO_FATAL_FAILURE(Click({ 900, 700 }));
    Settle();
    EXPECT_EQ(NotShown(), "") << "the dialog is no longer in front";
    EXPECT_GT(StackIndex(dialog->topLevel), StackIndex(backdrop->topLevel));
    EXPECT_TRUE(DialogHasFocus());

    // Keys typed now go to the dialog, whose menu field has had the focus since it opened:
    // open the menu, one down, pick, OK.
    ASSERT_NO_FATAL_FAILURE(Key("space"));
    MenuPlace menu;
    ASSERT_NO_FATAL_FAILURE(WaitForMenu(&menu));
    ASSERT_NO_FATAL_FAILURE(Key("Down"));
    ASSERT_TRUE(WaitForScreen([&] { return HighlightedRow(menu) == 2; }));
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    ASSERT_NO_FATAL_FAILURE(WaitForMenuClosed());
    ASSERT_NO_FATAL_FAILURE(Key("Return"));

    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
    EXPECT_EQ(fProgram.Stdout(), "iSelection is: 3\nLock selected\n");
    EXPECT_EQ(fProgram.CommandLog(1), std::vector<std::string> { "LockWorkstation" });
    EXPECT_EQ(fProgram.ReadSettings(), std::optional<std::string>("3"));
}

TEST_P(Screen, TheDialogDoesNotMoveWhenItsTabIsDragged)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    std::optional<ProgramWindow> before = Dialog();
    ASSERT_TRUE(before);
    // From the title on the tab, a press, a move and a release far away.
    ASSERT_EQ(fServer.Run({ "xdotool", "mousemove", std::to_string(kFrameLeft + 60),
                  std::to_string(kFrameTop - 12), "mousedown", "1", "mousemove", "700", "600",
                  "mousemove", "710", "620", "mouseup", "1" }),
        0);
    Settle();
    EXPECT_EQ(NotShown(), "") << "the dialog is no longer at its frame";
    std::optional<ProgramWindow> after = Dialog();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->x, before->x);
    EXPECT_EQ(after->y, before->y);

    ASSERT_NO_FATAL_FAILURE(Click(kCancelButton));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
    EXPECT_EQ(fProgram.Stdout(), "");
    EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
}

// The backdrop is the program's alone: no taskbar or window list shows it, an Alt+drag
// (which many window managers take for a move) moves neither it nor the dialog, and the
// dialog is listed once at most.
TEST_P(Screen, NoWindowManagerListsOrMovesTheBackdrop)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    std::optional<ProgramWindow> dialog = Dialog();
    std::optional<ProgramWindow> backdrop = Backdrop();
    ASSERT_TRUE(dialog && backdrop);
    EXPECT_TRUE(backdrop->overrideRedirect) << "a window manager could move or list it";
    std::vector<xcb_window_t> listed = ClientList();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), backdrop->window), 0);
    EXPECT_LE(std::count(listed.begin(), listed.end(), dialog->window), 1);

    struct Drag {
        const char* what;
        Point from;
        Point to;
    };
    const Drag drags[] = {
        { "the backdrop", { 100, 600 }, { 300, 650 } },
        { "the dialog", kBarePanel, { kBarePanel.x + 150, kBarePanel.y + 120 } },
        { "the dialog's tab", { kFrameLeft + 60, kFrameTop - 12 }, { 700, 600 } },
    };
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.what);
        ASSERT_EQ(fServer.Run({ "xdotool", "mousemove", std::to_string(drag.from.x),
                      std::to_string(drag.from.y), "keydown", "alt", "mousedown", "1", "mousemove",
                      std::to_string((drag.from.x + drag.to.x) / 2),
                      std::to_string((drag.from.y + drag.to.y) / 2), "mousemove",
                      std::to_string(drag.to.x), std::to_string(drag.to.y), "mouseup", "1", "keyup",
                      "alt" }),
            0);
        Settle();
        ASSERT_TRUE(WaitForScreen([&] { return NotShown().empty(); })) << NotShown();
        std::optional<ProgramWindow> after = Backdrop();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->x, backdrop->x);
        EXPECT_EQ(after->y, backdrop->y);
        EXPECT_EQ(Dialog()->x, dialog->x);
        EXPECT_EQ(Dialog()->y, dialog->y);
    }
    EXPECT_TRUE(DialogHasFocus());
    ASSERT_NO_FATAL_FAILURE(Key("Escape"));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
    EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
}

// A window manager that minimises the dialog anyway (fluxbox does on a click of its task
// button), or another client that takes it off the screen, does not leave the user
// before a dimmed screen without a dialog: it comes back, with the keyboard focus.
TEST_P(Screen, AHiddenDialogComesBack)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("3"));
    std::optional<ProgramWindow> dialog = Dialog();
    ASSERT_TRUE(dialog);
    for (const char* how : { "windowminimize", "windowunmap" }) {
        SCOPED_TRACE(how);
        char id[32];
        snprintf(id, sizeof(id), "0x%x", dialog->window);
        ASSERT_EQ(fServer.Run({ "xdotool", how, id }), 0);
        Settle();
        ASSERT_TRUE(WaitForScreen([&] { return NotShown().empty(); }))
            << "the dialog did not come back: " << NotShown();
        EXPECT_TRUE(Dialog() && Dialog()->viewable);
    }
    EXPECT_TRUE(WaitForScreen([&] { return DialogHasFocus(); }));
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
    EXPECT_EQ(fProgram.CommandLog(1), std::vector<std::string> { "LockWorkstation" });
}

INSTANTIATE_TEST_SUITE_P(Desks, Screen, testing::ValuesIn(kAllDesks),
    [](const testing::TestParamInfo<Desk>& info) { return std::string(info.param.name); });
