// The real program where things do not go to plan: a shut-down or restart that the system
// refuses, told in an alert over the dialog whose OK hands the dialog back; and a screen
// too small for the dialog, which then moves just enough to be used whole.
#include <algorithm>

#include "DeskTest.h"

using namespace e2e;

namespace {

constexpr const char* kRefusal
    = "shutdown: cannot power off: systemctl poweroff failed (status 1): Access denied";

class Trouble : public DeskTest, public testing::WithParamInterface<Desk> {
protected:
    // The program's window that is neither the dialog, nor the backdrop, nor a menu.
    std::optional<ProgramWindow> Alert(xcb_window_t dialog) const
    {
        for (const ProgramWindow& w : ProgramWindows()) {
            if (w.window != dialog && w.viewable && w.width < 600)
                return w;
        }
        return std::nullopt;
    }
};

} // namespace

TEST_P(Trouble, ARefusedShutDownIsShownAndTheAlertsOkReturnsToTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(GetParam()));
    fProgram.SetStandInFailure(kRefusal);
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    std::optional<ProgramWindow> dialog = Dialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(Key("Return"));

    // The alert comes up over the dialog, with the keyboard focus, and the program waits.
    std::optional<ProgramWindow> alert;
    ASSERT_TRUE(WaitForScreen([&] {
        alert = Alert(dialog->window);
        return alert && Pixel(alert->x + alert->width / 2, alert->y + 8) == kPanelGrey;
    })) << "no alert over the dialog";
    SaveScreen("-alert");
    EXPECT_GT(alert->x, dialog->x);
    EXPECT_LT(alert->x + alert->width, dialog->x + dialog->width);
    EXPECT_GT(StackIndex(alert->topLevel), StackIndex(dialog->topLevel));
    EXPECT_EQ(WindowTitle(alert->window), "Shut Down BeOS");
    EXPECT_FALSE(fProgram.WaitForExit(300).has_value()) << "the program ended";
    EXPECT_EQ(fProgram.Stdout(),
        "iSelection is: 1\nShut down selected\n"
            + std::string(SandboxedProgram::kShutdownStandInOutput) + "\n");
    EXPECT_EQ(fProgram.CommandLog(1), std::vector<std::string> { "/boot/beos/bin/shutdown" });
    // The system's own words, still on standard error; the choice is stored all the same.
    EXPECT_EQ(fProgram.Stderr(), std::string(kRefusal) + "\n");
    EXPECT_EQ(fProgram.ReadSettings(), std::optional<std::string>("1"));

    // Its OK (Enter) closes it; the dialog is back, live: Escape leaves.
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    ASSERT_TRUE(WaitForScreen([&] { return !Alert(dialog->window) && NotShown().empty(); }))
        << "the alert stayed, or the dialog is not as it was: " << NotShown();
    EXPECT_TRUE(WaitForScreen([&] { return DialogHasFocus(); }));
    ASSERT_NO_FATAL_FAILURE(Key("Escape"));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
    EXPECT_EQ(fProgram.CommandLog().size(), 1u);
}

// 640 x 480: the dialog's frame, 410 pixels wide from x = 350, would end 120 pixels past
// the right edge; it moves left by just that, and Cancel is where the user can reach it.
TEST_P(Trouble, OnA640By480ScreenTheDialogMovesLeftToFitAndCancelWorks)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(GetParam(), 640, 480));
    SetDialogOrigin({ 230, 200 });
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    std::optional<ProgramWindow> dialog = Dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->x + dialog->width, 640 + 5) << "the right border reaches past the edge";
    Grab();
    // The right end of Cancel, just inside the screen's edge.
    EXPECT_EQ(Pixel(OnDialog({ kFrameLeft + 407, kFrameTop + 219 })), (Rgb { 96, 96, 96 }));
    ASSERT_NO_FATAL_FAILURE(Click(OnDialog(kCancelButton)));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
    EXPECT_EQ(fProgram.Stdout(), "");
    EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Desks, Trouble, testing::ValuesIn(kAllDesks),
    [](const testing::TestParamInfo<Desk>& info) { return std::string(info.param.name); });
