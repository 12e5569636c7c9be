// SPDX-License-Identifier: MIT
// The real program where things do not go to plan: a shut-down or restart that the system
// refuses, told in an alert over the dialog whose OK hands the dialog back; and a screen
// too small for the dialog, which then moves just enough to be used whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A refusal of 16 KiB in one word (a path, a base64 blob) is shown at once, in an alert
// that fits the screen whole with its OK on it; the whole message is on standard error.
TEST_P(Trouble, ARefusalOfAnyLengthGivesAnAlertThatFitsTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(GetParam()));
    std::string word;
    for (size_t i = 0; word.size() < 16 * 1024; i++)
        word += "QWxhZGRpbjpvcGVuIHNlc2FtZQ"[i % 26];
    fProgram.SetStandInFailure(word);
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    std::optional<ProgramWindow> dialog = Dialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    std::optional<ProgramWindow> alert;
    ASSERT_TRUE(WaitForScreen([&] {
        alert = Alert(dialog->window);
        return alert && Pixel(alert->x + alert->width / 2, alert->y + 8) == kPanelGrey;
    })) << "no alert over the dialog";
    SaveScreen("-long-refusal");
    EXPECT_GE(alert->x, 0);
    EXPECT_GE(alert->y, 0);
    EXPECT_LE(alert->x + alert->width, 1024);
    EXPECT_LE(alert->y + alert->height, 768);
    EXPECT_EQ(fProgram.Stderr(), word + "\n");
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    ASSERT_TRUE(WaitForScreen([&] { return !Alert(dialog->window) && NotShown().empty(); }))
        << "the alert stayed: " << NotShown();
    ASSERT_NO_FATAL_FAILURE(Key("Escape"));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
}

// A shut-down that waits (for a password, say) freezes nothing: the program's windows
// leave the screen after about a second, so that what the command shows can be seen and
// used; when it then fails, the alert comes up over the dialog and the backdrop, back in
// place, and a click on the dialog's close box made meanwhile does not take it away.
TEST_P(Trouble, AShutDownThatWaitsLeavesTheScreenAndTheAlertComesBackWithTheWindows)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(GetParam()));
    fProgram.SetStandInFailure(kRefusal);
    ASSERT_EQ(mkfifo(fProgram.GatePath().c_str(), 0600), 0);
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    std::optional<ProgramWindow> dialog = Dialog();
    ASSERT_TRUE(dialog);
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    ASSERT_TRUE(WaitForScreen([&] {
        return access((fProgram.GatePath() + ".started").c_str(), F_OK) == 0;
    })) << "the shut-down never started";

    // The program's windows step aside; the desktop shows undimmed.
    ASSERT_TRUE(WaitForScreen([&] {
        for (const ProgramWindow& w : ProgramWindows()) {
            if (w.viewable)
                return false;
        }
        return true;
    })) << "the program's windows still cover the screen";
    SaveScreen("-aside");
    EXPECT_FALSE(fProgram.WaitForExit(0).has_value()) << "the program ended";

    // The command fails: the alert, over the dialog and the backdrop.
    {
        int fd = open(fProgram.GatePath().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "go\n", 3), 3);
        close(fd);
    }
    std::optional<ProgramWindow> alert;
    ASSERT_TRUE(WaitForScreen([&] {
        alert = Alert(dialog->window);
        std::optional<ProgramWindow> back = Dialog();
        std::optional<ProgramWindow> backdrop = Backdrop();
        return alert && back && back->viewable && backdrop && backdrop->viewable
            && Pixel(alert->x + alert->width / 2, alert->y + 8) == kPanelGrey;
    })) << "no alert over the dialog and the backdrop";
    SaveScreen("-alert-after-wait");
    EXPECT_GT(StackIndex(alert->topLevel), StackIndex(dialog->topLevel));
    EXPECT_FALSE(fProgram.WaitForExit(300).has_value()) << "the program ended";

    // Its OK hands the dialog back; Escape leaves.
    ASSERT_NO_FATAL_FAILURE(Key("Return"));
    ASSERT_TRUE(WaitForScreen([&] { return !Alert(dialog->window) && NotShown().empty(); }))
        << "the alert stayed, or the dialog is not as it was: " << NotShown();
    EXPECT_TRUE(WaitForScreen([&] { return DialogHasFocus(); }));
    ASSERT_NO_FATAL_FAILURE(Key("Escape"));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
    EXPECT_EQ(fProgram.CommandLog().size(), 1u);
    EXPECT_EQ(fProgram.ReadSettings(), std::optional<std::string>("1"));
}

// 640 x 480: the dialog's frame, 410 pixels wide from x = 350, would end 120 pixels past
// the right edge; it moves left by just that, and Cancel is where the user can reach it.
TEST_P(Trouble, OnA640By480ScreenTheDialogMovesLeftToFitAndCancelWorks)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(GetParam(), 640, 480));
    // The whole frame fits: the right border ends at the screen's edge.
    SetDialogOrigin({ 225, 200 });
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));
    std::optional<ProgramWindow> dialog = Dialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->x + dialog->width, 640) << "the right border reaches past the edge";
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
