// What the real program puts on the screen, read back from the X server: the dimmed copy
// of the desktop over the whole screen and the dialog at its frame in front of it, on a
// bare X server and under openbox; and that the dialog stays in front with the keyboard
// focus whatever the user does to the backdrop.
#include <chrono>
#include <sstream>
#include <thread>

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

    // Gives the server and the window manager time to do whatever a click would make
    // them do, then reads the screen.
    void Settle()
    {
        fServer.Sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Grab();
    }
};

} // namespace

TEST_P(Screen, TheBackdropDimsTheDesktopAndTheDialogStandsAtItsFrame)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    Grab();

    // The desktop's white and black, dimmed and tinted blue.
    EXPECT_TRUE(Near(Pixel(10, 10), Rgb { 95, 95, 133 })) << Pixel(10, 10);
    EXPECT_TRUE(Near(Pixel(70, 10), Rgb { 0, 0, 38 })) << Pixel(70, 10);
    // Everywhere beside the dialog, the backdrop shows the desktop as it was, pixel for
    // pixel: neither shifted nor scaled, from the screen's top-left to its bottom-right.
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < fServer.CurrentOptions().height; y++) {
        for (int x = 0; x < fServer.CurrentOptions().width; x++) {
            if (x >= kOuterLeft && x <= kOuterRight && y >= kOuterTop && y <= kOuterBottom)
                continue;
            Rgb expected = Dimmed(DesktopColour(x, y));
            if (!Near(Pixel(x, y), expected)) {
                if (wrong++ < 5)
                    first << " (" << x << ", " << y << ") is " << Pixel(x, y) << ", not "
                          << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels beside the dialog that are not the dimmed desktop:"
                        << first.str();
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

    // Keys typed now go to the dialog: Tab to the menu field, open it, one down, pick, OK.
    ASSERT_NO_FATAL_FAILURE(Key("Tab"));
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

INSTANTIATE_TEST_SUITE_P(Desks, Screen, testing::ValuesIn(kDesks),
    [](const testing::TestParamInfo<Desk>& info) { return std::string(info.param.name); });
