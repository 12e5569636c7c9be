// SPDX-License-Identifier: MIT
// The program from start to end on a headless screen: the road of a typical use, the ways
// out without OK, the keyboard, the backdrop, and a store that fails.
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "FileWait.h"
#include "HeadlessApp.h"
#include "ProgramRun.h"
#include "ProgramTest.h"
#include "ShellRecorder.h"
#include "choices/Choices.h"
#include "ui/PictureWindow.h"
#include "ui/PictureWindowBG.h"

namespace fs = std::filesystem;

using ProgramRunTest = ProgramTest;

// Stored 2; the user picks "Lock Workstation" and presses OK.
TEST_F(ProgramRunTest, TypicalUseLocksTheWorkstationAndRemembersIt)
{
    sandbox.WriteSettings("2");
    ProgramRun run(sandbox);
    run.Start();

    DialogState opened = ReadDialogState(run.Dialog());
    EXPECT_EQ(opened.fieldText, "Restart");
    EXPECT_EQ(opened.marked, std::vector<int32> { 1 });
    EXPECT_EQ(opened.description, "Shuts down BeOS and starts BeOS again.");
    EXPECT_EQ(opened.selection, 2);

    run.PickWithKeyboard(2, 3);
    DialogState picked = ReadDialogState(run.Dialog());
    EXPECT_EQ(picked.fieldText, "Lock Workstation");
    EXPECT_EQ(picked.description, "Locks this BeOS Workstation.");
    EXPECT_EQ(picked.selection, 3);
    EXPECT_EQ(run.Output(), "");

    run.ClickView(run.DialogButton("OK"));
    ASSERT_TRUE(run.Finish()) << "the program did not end after OK";
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Output(), "iSelection is: 3\nLock selected\n");
    std::vector<ShellCall> calls = ShellRecorder::Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, "LockWorkstation &");
    EXPECT_EQ(sandbox.ReadSettings(), "3");
    EXPECT_EQ(sandbox.CommandLog(1), std::vector<std::string> { "LockWorkstation" });
    EXPECT_TRUE(run.ErrorLines().empty());
}

// OK carries out the choice shown when it is pressed: the remembered one when nothing was
// picked, else the last pick alone.
TEST_F(ProgramRunTest, OKCarriesOutOnlyTheLastPick)
{
    struct Case {
        const char* name;
        std::vector<int32> picks;
        const char* output;
        const char* command;
        const char* stored;
    };
    const Case cases[] = {
        { "OK at once", {}, "iSelection is: 1\nShut down selected\n", "/boot/beos/bin/shutdown",
            "1" },
        { "Restart, then Stand by", { 2, 4 }, "iSelection is: 4\nStandby selected\n",
            "apmctl standby &", "4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.WriteSettings("1");
        ProgramRun run(sandbox);
        run.Start();
        int32 shown = 1;
        for (int32 pick : c.picks) {
            run.PickWithKeyboard(shown, pick);
            shown = pick;
        }
        run.ClickView(run.DialogButton("OK"));
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.Status(), 0);
        std::string output = run.Output();
        EXPECT_EQ(output.substr(0, output.find('[')), c.output);
        std::vector<ShellCall> calls = ShellRecorder::Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command, c.command);
        EXPECT_EQ(sandbox.ReadSettings(), c.stored);
    }
}

// Once OK has been taken nothing more of the dialog acts: however fast the presses come,
// and however long the command takes, the choice is carried out once.
TEST_F(ProgramRunTest, OKActsOnlyOnce)
{
    struct Case {
        const char* name;
        const char* stored;
        // Whether the stand-in is held, running, until every press has been handled.
        bool held;
        bool clicks;
        int32 presses;
        int32 gapMs;
        const char* output;
        const char* command;
    };
    const std::string shutdownRan = std::string(CommandSandbox::kShutdownStandInOutput) + "\n";
    const Case cases[] = {
        { "two Enters at once", "1", false, false, 2, 0, "iSelection is: 1\nShut down selected\n",
            "/boot/beos/bin/shutdown" },
        { "two Enters while a slow shut-down runs", "1", true, false, 2, 0,
            "iSelection is: 1\nShut down selected\n", "/boot/beos/bin/shutdown" },
        { "two OK clicks while a slow shut-down runs", "1", true, true, 2, 0,
            "iSelection is: 1\nShut down selected\n", "/boot/beos/bin/shutdown" },
        { "five Enters 5 ms apart on Restart", "2", false, false, 5, 5,
            "iSelection is: 2\nRestart selected\n", "/boot/beos/bin/shutdown -r" },
        { "two Enters at once on a background command", "3", false, false, 2, 0,
            "iSelection is: 3\nLock selected\n", "LockWorkstation &" },
    };
    const std::string gate = sandbox.Root() + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.ClearLog();
        sandbox.WriteSettings(c.stored);
        unlink((gate + ".started").c_str());
        sandbox.SetStandInGate(c.held ? gate.c_str() : nullptr);
        ProgramRun run(sandbox);
        run.Start();
        BPoint ok = run.ScreenCentre(run.DialogButton("OK"));
        auto press = [&] {
            if (c.clicks)
                run.Screen().Click(ok);
            else
                run.Screen().PressKey("\n");
        };
        if (c.held) {
            // The first press starts the command; the others come while it runs (the
            // program is not idle before it ends), and then it is let go.
            sandbox.RequireFakeCommands();
            press();
            ASSERT_TRUE(wait_for_file(gate + ".started", 10000)) << "the shut-down never started";
            for (int32 i = 1; i < c.presses; i++)
                press();
            int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "go\n", 3), 3);
            close(fd);
            run.Idle();
        } else {
            run.Repeat(c.presses, c.gapMs, press);
        }
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.Status(), 0);
        std::string output = run.Output();
        if (std::string(c.command)[0] == '/')
            EXPECT_EQ(output, c.output + shutdownRan);
        else
            EXPECT_EQ(output, c.output);
        std::vector<ShellCall> calls = ShellRecorder::Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command, c.command);
        // The one shell call above is the only road to a stand-in; a background command
        // may still be starting, so its log line is waited for, and no other can follow.
        EXPECT_EQ(sandbox.CommandLog(1).size(), 1u);
        EXPECT_EQ(sandbox.ReadSettings(), c.stored);
    }
    sandbox.SetStandInGate(nullptr);
}

// A shut-down or restart that the system refuses: the program tells the user why in an
// alert over the dialog, titled like it, and still stores the choice; the alert's OK hands
// the dialog back, live again.
TEST_F(ProgramRunTest, ARefusedShutDownIsShownAndTheDialogComesBack)
{
    struct Case {
        const char* name;
        const char* stored;
        const char* failure;
        const char* says;
    };
    const Case cases[] = {
        { "shut down, with the system's reason", "1",
            "shutdown: cannot power off: systemctl poweroff failed (status 1): Access denied",
            "The computer could not be shut down." },
        { "restart, with the system's reason", "2",
            "shutdown: cannot restart: systemctl reboot failed (status 1): Access denied",
            "The computer could not be restarted." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.ClearLog();
        sandbox.WriteSettings(c.stored);
        sandbox.SetStandInFailure(c.failure);
        ProgramRun run(sandbox);
        run.Start();
        run.PressKey("\n");
        BAlert* alert = run.Alert();
        ASSERT_NE(alert, nullptr) << "no alert";
        ASSERT_TRUE(alert->Lock());
        std::string title = alert->Title();
        std::string text = alert->Text();
        window_feel feel = alert->Feel();
        alert->Unlock();
        EXPECT_EQ(title, "Shut Down BeOS");
        EXPECT_EQ(text, std::string(c.says) + "\n\n" + c.failure);
        EXPECT_EQ(feel, B_MODAL_ALL_WINDOW_FEEL);
        EXPECT_FALSE(run.Ended());
        std::string picture
            = std::string(PROGRAM_TEST_OUTPUT_DIR) + "/program-alert-" + c.stored + ".png";
        run.Screen().SavePNG(picture.c_str());
        EXPECT_EQ(sandbox.ReadSettings(), c.stored);
        // The command's message still reaches standard error, as it came.
        EXPECT_EQ(run.ErrorLines(), std::vector<std::string> { c.failure });
        // Keys and clicks meanwhile act on the alert alone.
        run.ClickView(run.DialogButton("Cancel"));
        EXPECT_FALSE(run.Ended());

        run.PressKey("\n");
        EXPECT_EQ(run.Alert(), nullptr) << "the alert's OK did not close it";
        EXPECT_FALSE(run.Ended());
        // The dialog acts again: a pick, then Cancel.
        run.PickWithKeyboard(std::atoi(c.stored), 4);
        EXPECT_EQ(ReadDialogState(run.Dialog()).selection, 4);
        run.ClickView(run.DialogButton("Cancel"));
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.Status(), 0);
        EXPECT_EQ(ShellRecorder::Calls().size(), 1u);
        EXPECT_EQ(sandbox.CommandLog(1).size(), 1u);
        EXPECT_EQ(sandbox.ReadSettings(), c.stored);
        sandbox.SetStandInFailure(nullptr);
    }
}

namespace {

// Waits until `fact` holds, for at most `seconds`; whether it did.
bool WaitFor(const std::function<bool()>& fact, int seconds = 10)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!fact()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int32 PresentsOf(BPrivate::HeadlessDisplay& screen, const BWindow* window)
{
    for (const BPrivate::HeadlessDisplay::WindowInfo& info : screen.ShownWindows()) {
        if (info.token == window->Token())
            return info.presents;
    }
    return -1;
}

} // namespace

// A shut-down that does not return (one waiting for a password, say) freezes nothing: the
// dialog still redraws what is exposed; after about a second the program's windows leave
// the screen, so that a prompt the command opens can be seen and answered; when the
// command then fails, the alert comes up with the windows back, and a close of the dialog
// queued meanwhile does not dismiss it unseen.
TEST_F(ProgramRunTest, AShutDownThatTakesLongFreezesNothingAndStepsAside)
{
    const std::string gate = sandbox.Root() + "/gate";
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    sandbox.ClearLog();
    sandbox.WriteSettings("1");
    sandbox.SetStandInGate(gate.c_str());
    sandbox.SetStandInFailure("shutdown: cannot power off: Access denied");
    ProgramRun run(sandbox);
    run.Start();
    PictureWindow* dialog = run.Dialog();
    ASSERT_NE(dialog, nullptr);
    run.Screen().PressKey("\n");
    ASSERT_TRUE(WaitFor([&] { return access((gate + ".started").c_str(), F_OK) == 0; }))
        << "the shut-down never started";

    // An exposure of the dialog is drawn while the command runs.
    int32 before = PresentsOf(run.Screen(), dialog);
    BMessage exposed(_UPDATE_);
    exposed.AddRect("_exposed", BRect(0, 0, 99, 49));
    dialog->PostMessage(&exposed);
    EXPECT_TRUE(WaitFor(
        [&] {
            int32 presents = PresentsOf(run.Screen(), dialog);
            return presents < 0 || presents > before;
        },
        5))
        << "the dialog did not redraw while the command ran";
    // The close box, clicked while the command runs.
    ASSERT_TRUE(run.Screen().SendCloseRequest(dialog));

    // The windows step aside for the command.
    EXPECT_TRUE(WaitFor([&] { return run.Screen().ShownWindows().empty(); }))
        << "the windows still cover the screen";
    EXPECT_FALSE(run.Ended());

    // The command fails: the alert, with the dialog and the backdrop back behind it.
    {
        int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "go\n", 3), 3);
        close(fd);
    }
    ASSERT_TRUE(WaitFor([&] { return run.Alert() != nullptr; })) << "no alert";
    EXPECT_TRUE(WaitFor([&] { return run.Screen().ShownWindows().size() == 3; }))
        << run.Screen().ShownWindows().size() << " windows shown";
    run.Idle();
    EXPECT_FALSE(run.Ended()) << "the queued close ended the program under the alert";
    EXPECT_NE(run.Alert(), nullptr) << "the queued close took the alert away";
    std::vector<BPrivate::HeadlessDisplay::WindowInfo> shown = run.Screen().ShownWindows();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front().token, run.Alert()->Token()) << "the alert is not in front";
    EXPECT_EQ(sandbox.ReadSettings(), "1");

    // Its OK hands the dialog back; Cancel then ends the program.
    run.PressKey("\n");
    EXPECT_EQ(run.Alert(), nullptr);
    EXPECT_FALSE(run.Ended());
    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(ShellRecorder::Calls().size(), 1u);
    sandbox.SetStandInGate(nullptr);
    sandbox.SetStandInFailure(nullptr);
}

// Cancel, or a close request on either window, after a pick: nothing is run or stored.
TEST_F(ProgramRunTest, LeavingWithoutOKRunsAndStoresNothing)
{
    enum Way { CANCEL_BUTTON, CLOSE_DIALOG, CLOSE_BACKDROP };
    struct Case {
        const char* name;
        Way way;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        { "Cancel", CANCEL_BUTTON, {} },
        { "close request on the dialog", CLOSE_DIALOG, {} },
        { "close request on the backdrop", CLOSE_BACKDROP, {} },
        // Arguments change nothing.
        { "Cancel, with arguments", CANCEL_BUTTON, { "--help", "-r", "shutdown" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.ClearLog();
        sandbox.WriteSettings("4");
        ProgramRun run(sandbox);
        run.Start(c.arguments);
        EXPECT_EQ(ReadDialogState(run.Dialog()).fieldText, "Stand by");
        run.PickWithKeyboard(4, 2);
        ASSERT_EQ(ReadDialogState(run.Dialog()).selection, 2);

        switch (c.way) {
        case CANCEL_BUTTON:
            run.ClickView(run.DialogButton("Cancel"));
            break;
        case CLOSE_DIALOG:
            EXPECT_TRUE(run.Screen().SendCloseRequest(run.Dialog()));
            break;
        case CLOSE_BACKDROP:
            EXPECT_TRUE(run.Screen().SendCloseRequest(run.Backdrop()));
            break;
        }
        ASSERT_TRUE(run.Finish()) << "the program did not end";
        EXPECT_EQ(run.Status(), 0);
        EXPECT_TRUE(run.Screen().ShownWindows().empty());
        EXPECT_EQ(run.Output(), "");
        EXPECT_TRUE(ShellRecorder::Calls().empty());
        EXPECT_EQ(sandbox.ReadSettings(), "4");
        EXPECT_TRUE(sandbox.CommandLog().empty());
    }
}

// OK with no choice from 1 to 5 runs nothing: −1 keeps the dialog open and stores nothing;
// any other value is stored as it is and ends the program.
TEST_F(ProgramRunTest, OKWithoutAChoiceRunsNothingAndStoresAnyOtherValue)
{
    struct Case {
        int32 selection;
        bool quits;
        const char* stored;
    };
    const Case cases[]
        = { { NO_SELECTION, false, "3" }, { 0, true, "0" }, { 7, true, "7" }, { 42, true, "42" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection);
        sandbox.WriteSettings("3");
        ProgramRun run(sandbox);
        run.Start();
        ASSERT_TRUE(run.Dialog()->Lock());
        iSelection = c.selection;
        run.Dialog()->Unlock();

        run.PressKey("\n");
        if (!c.quits) {
            EXPECT_FALSE(run.Ended());
            ASSERT_NE(run.Dialog(), nullptr);
            run.ClickView(run.DialogButton("Cancel"));
        }
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.Status(), 0);
        EXPECT_EQ(
            run.Output(), "iSelection is: " + std::to_string(c.selection) + "\nnothing selected\n");
        EXPECT_TRUE(ShellRecorder::Calls().empty());
        EXPECT_EQ(sandbox.ReadSettings(), c.stored);
    }
}

TEST_F(ProgramRunTest, OtherMessagesChangeNothing)
{
    sandbox.WriteSettings("5");
    ProgramRun run(sandbox);
    run.Start();
    run.Dialog()->PostMessage(FourCC('T', 'E', 'S', 'T'));
    run.Dialog()->PostMessage(FourCC('X', 't', 'c', 'h'));
    run.Idle();
    EXPECT_FALSE(run.Ended());
    DialogState state = ReadDialogState(run.Dialog());
    EXPECT_EQ(state.selection, 5);
    EXPECT_EQ(state.description, "Starts your current screen saver.");
    EXPECT_EQ(run.Output(), "");
    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
    EXPECT_TRUE(ShellRecorder::Calls().empty());
}

// Enter presses the button that has the focus, and OK, the default button, when neither
// has it; Space presses the focused button; Escape leaves as Cancel does, unless a menu is
// open, which it only closes.
TEST_F(ProgramRunTest, KeysPressTheButtonsTheUserMeans)
{
    struct Case {
        const char* name;
        std::vector<const char*> keys;
        // Whether the remembered choice, Screen Saver, is carried out; else nothing runs.
        bool carriedOut;
    };
    const Case cases[] = {
        // The menu field has the focus when the dialog opens.
        { "Enter with the menu field focused", { "\n" }, true },
        { "Enter with OK focused", { "\t", "\n" }, true },
        { "Enter with Cancel focused", { "\t", "\t", "\n" }, false },
        { "Space with OK focused", { "\t", " " }, true },
        { "Space with Cancel focused", { "\t", "\t", " " }, false },
        { "Escape", { "\x1b" }, false },
        { "Escape with OK focused", { "\t", "\x1b" }, false },
        { "Escape in the open menu, then Enter", { " ", "\x1f", "\x1b", "\n" }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.ClearLog();
        sandbox.WriteSettings("5");
        ProgramRun run(sandbox);
        run.Start();
        for (const char* key : c.keys)
            run.PressKey(key);
        ASSERT_TRUE(run.Finish());
        EXPECT_EQ(run.Status(), 0);
        if (c.carriedOut) {
            EXPECT_EQ(run.Output(), "iSelection is: 5\nScreenSaver selected\n");
            ASSERT_EQ(ShellRecorder::Calls().size(), 1u);
            EXPECT_EQ(ShellRecorder::Calls()[0].command, "screen_blanker &");
        } else {
            EXPECT_EQ(run.Output(), "");
            EXPECT_TRUE(ShellRecorder::Calls().empty());
        }
        EXPECT_EQ(sandbox.ReadSettings(), "5");
    }
}

// Tab goes round the menu field and the two buttons, and reaches no other view.
TEST_F(ProgramRunTest, TabVisitsExactlyTheMenuFieldAndTheButtons)
{
    sandbox.WriteSettings("1");
    ProgramRun run(sandbox);
    run.Start();
    BView* field = run.DialogView("_UserChoice");
    BView* ok = run.DialogButton("OK");
    BView* cancel = run.DialogButton("Cancel");
    // The field has the focus from the start.
    ASSERT_TRUE(run.Dialog()->Lock());
    EXPECT_EQ(run.Dialog()->CurrentFocus(), field);
    run.Dialog()->Unlock();
    std::vector<BView*> expected = { ok, cancel, field, ok };
    for (size_t i = 0; i < expected.size(); i++) {
        run.PressKey("\t");
        ASSERT_TRUE(run.Dialog()->Lock());
        BView* focus = run.Dialog()->CurrentFocus();
        run.Dialog()->Unlock();
        EXPECT_EQ(focus, expected[i]) << "after " << i + 1 << " Tab presses";
    }
    run.PressKey("\t", B_SHIFT_KEY);
    ASSERT_TRUE(run.Dialog()->Lock());
    EXPECT_EQ(run.Dialog()->CurrentFocus(), field);
    run.Dialog()->Unlock();
    run.ClickView(cancel);
    ASSERT_TRUE(run.Finish());
}

// The windows as the start-up leaves them: the backdrop behind, over the whole of a small
// screen and beyond; the dialog in front, modal to everything, with the focus.
TEST_F(ProgramRunTest, StartUpShowsTheBackdropThenTheModalDialog)
{
    ProgramRun run(sandbox);
    run.Start();
    std::vector<BPrivate::HeadlessDisplay::WindowInfo> windows = run.Screen().ShownWindows();
    ASSERT_EQ(windows.size(), 2u);
    const BPrivate::HeadlessDisplay::WindowInfo dialog = windows[0];
    const BPrivate::HeadlessDisplay::WindowInfo backdrop = windows[1];
    EXPECT_EQ(dialog.content, BRect(350, 200, 759, 440));
    EXPECT_EQ(dialog.title, "Shut Down BeOS");
    EXPECT_EQ(dialog.feel, B_MODAL_ALL_WINDOW_FEEL);
    EXPECT_EQ(dialog.flags, 0x4043u);
    EXPECT_TRUE(dialog.focused);
    EXPECT_EQ(backdrop.content, BRect(0, 0, 1600, 1200));
    EXPECT_EQ(backdrop.title, "Shut Down BeOS");
    EXPECT_EQ(backdrop.look, B_BORDERED_WINDOW_LOOK);
    EXPECT_EQ(backdrop.feel, B_MODAL_APP_WINDOW_FEEL);
    // The second flag setting replaced the first and those given at construction.
    EXPECT_EQ(backdrop.flags, uint32(B_AVOID_FRONT));
    EXPECT_FALSE(backdrop.focused);
    EXPECT_EQ(run.Backdrop()->Type(), B_BORDERED_WINDOW);
    EXPECT_EQ(run.Dialog()->Type(), B_TITLED_WINDOW);
    // Both carry the program's own icon for task bars, from its resources: the large
    // size, then the small one, each with opaque pixels and see-through ones.
    for (const BPrivate::HeadlessDisplay::WindowInfo& window : { dialog, backdrop }) {
        ASSERT_EQ(window.icon.size(), 2u);
        int32 size = 32;
        for (const BPrivate::IconImage& image : window.icon) {
            EXPECT_EQ(image.width, size);
            EXPECT_EQ(image.height, size);
            ASSERT_EQ(image.argb.size(), size_t(size * size));
            auto alpha = [](uint32 p) { return p >> 24; };
            EXPECT_TRUE(std::any_of(
                image.argb.begin(), image.argb.end(), [&](uint32 p) { return alpha(p) == 0xff; }));
            EXPECT_TRUE(std::any_of(
                image.argb.begin(), image.argb.end(), [&](uint32 p) { return alpha(p) == 0; }));
            size = 16;
        }
    }

    // A click on the backdrop neither brings it forward nor takes the focus.
    run.Click(BPoint(100, 100));
    windows = run.Screen().ShownWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].token, dialog.token);
    EXPECT_TRUE(windows[0].focused);

    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
}

// The desktop shows through the backdrop darkened and tinted blue: 95/255 of each pixel
// over (0, 0, 60).
TEST_F(ProgramRunTest, BackdropDimsTheDesktopAndTintsItBlue)
{
    ProgramRun run(sandbox, 800, 600);
    run.Screen().FillScreen(BRect(0, 0, 399, 599), make_color(255, 255, 255));
    run.Screen().FillScreen(BRect(400, 0, 799, 599), make_color(0, 0, 0));
    run.Start();

    const rgb_color dimmedWhite = make_color(95, 95, 133);
    const rgb_color dimmedBlack = make_color(0, 0, 38);
    for (BPoint point : { BPoint(0, 0), BPoint(100, 100), BPoint(399, 599), BPoint(50, 560) })
        EXPECT_TRUE(ColorNear(run.Screen().PixelAt(int32(point.x), int32(point.y)), dimmedWhite))
            << point.x << ", " << point.y;
    for (BPoint point : { BPoint(400, 0), BPoint(700, 100), BPoint(799, 599), BPoint(780, 560) })
        EXPECT_TRUE(ColorNear(run.Screen().PixelAt(int32(point.x), int32(point.y)), dimmedBlack))
            << point.x << ", " << point.y;

    // The dialog itself stands in front, undimmed: its panel and the banner's white edge.
    EXPECT_TRUE(ColorNear(run.Screen().PixelAt(352, 420), ui_color(B_PANEL_BACKGROUND_COLOR)));
    EXPECT_TRUE(ColorNear(run.Screen().PixelAt(350, 200), make_color(255, 255, 255)));

    std::string picture
        = std::string(PROGRAM_TEST_OUTPUT_DIR) + "/program-dialog-over-backdrop.png";
    EXPECT_EQ(run.Screen().SavePNG(picture.c_str()), B_OK) << picture;

    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
}

TEST(SnapshotBounds, CoverAtLeast1601By1201AndAnyLargerScreen)
{
    struct Case {
        BRect screen;
        BRect bounds;
    };
    const Case cases[] = {
        { BRect(0, 0, 799, 599), BRect(0, 0, 1600, 1200) },
        { BRect(0, 0, 1600, 1200), BRect(0, 0, 1600, 1200) },
        { BRect(0, 0, 1919, 1079), BRect(0, 0, 1919, 1200) },
        { BRect(0, 0, 1279, 1439), BRect(0, 0, 1600, 1439) },
        { BRect(0, 0, 2559, 1599), BRect(0, 0, 2559, 1599) },
    };
    for (const Case& c : cases) {
        BRect bounds = SnapshotBounds(c.screen);
        EXPECT_EQ(bounds, c.bounds) << c.screen.right << " x " << c.screen.bottom << " gave "
                                    << bounds.right << " x " << bounds.bottom;
    }
}

// On a screen larger than 1601 x 1201 the backdrop still covers all of it.
TEST_F(ProgramRunTest, BackdropCoversALargerScreen)
{
    ProgramRun run(sandbox, 2000, 1500, make_color(255, 255, 255));
    run.Start();
    std::vector<BPrivate::HeadlessDisplay::WindowInfo> windows = run.Screen().ShownWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1].content, BRect(0, 0, 1999, 1499));
    for (BPoint point : { BPoint(1999, 1499), BPoint(1700, 100), BPoint(100, 1400) })
        EXPECT_TRUE(ColorNear(
            run.Screen().PixelAt(int32(point.x), int32(point.y)), make_color(95, 95, 133)))
            << point.x << ", " << point.y;
    run.ClickView(run.DialogButton("Cancel"));
    ASSERT_TRUE(run.Finish());
}

// The settings directory goes away while the dialog is open: OK still runs the command
// and ends the program, with one line on standard error and the old file untouched.
TEST_F(ProgramRunTest, AFailingStoreStillEndsTheProgram)
{
    sandbox.WriteSettings("3");
    ProgramRun run(sandbox);
    run.Start();
    std::string moved = sandbox.Root() + "/config.moved";
    fs::rename(sandbox.SettingsDirectory(), moved);
    std::ofstream(sandbox.SettingsDirectory()) << "a file where the settings directory was";

    run.ClickView(run.DialogButton("OK"));
    ASSERT_TRUE(run.Finish()) << "the program did not end after a failing store";
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Output(), "iSelection is: 3\nLock selected\n");
    ASSERT_EQ(ShellRecorder::Calls().size(), 1u);
    std::vector<std::string> errors = run.ErrorLines();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Calventide.BeOS: ", 0), 0u) << errors[0];
    std::ifstream old(moved + "/Calventide.BeOS_settings");
    std::string content((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "3");
}

// The harness refuses to start the program when a command could reach a real program.
TEST_F(ProgramRunTest, NothingStartsUnlessEveryCommandIsAStandIn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = getenv("PATH");
    setenv("PATH", path.substr(path.find(':') + 1).c_str(), 1);
    ProgramRun run(sandbox);
    EXPECT_DEATH(run.Start(), "refusing to go on: a real command could run: PATH starts with");
    setenv("PATH", path.c_str(), 1);
    EXPECT_TRUE(sandbox.CommandsAreFake());
}

// A second start while the dialog of a first one is on the same display leaves at once:
// one line on standard error, status 0, no window, nothing read, run or stored.
TEST_F(ProgramRunTest, ASecondStartOnTheSameDisplayLeavesTheFirstAlone)
{
    sandbox.ClearLog();
    sandbox.WriteSettings("2");
    ProgramRun run(sandbox);
    // The first start's claim on this display.
    ASSERT_TRUE(run.Screen().ClaimInstance("application/x-vnd.Calventide.BeOS"));
    run.Start();
    ASSERT_TRUE(run.Finish()) << "the second start did not end by itself";
    EXPECT_EQ(run.Status(), 0);
    EXPECT_EQ(run.Output(), "");
    EXPECT_EQ(run.ErrorLines(),
        std::vector<std::string> {
            "Calventide.BeOS: Calventide.BeOS is already running on this display" });
    EXPECT_TRUE(run.Screen().ShownWindows().empty());
    EXPECT_TRUE(ShellRecorder::Calls().empty());
    EXPECT_EQ(sandbox.ReadSettings(), "2");
}
