// SPDX-License-Identifier: MIT
#include "ProgramRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "CommandSandbox.h"
#include "ShellRecorder.h"
#include "StringView.h"
#include "ui/PictureWindow.h"
#include "ui/PictureWindowBG.h"

namespace {

// Runs the program's main on a second thread against a headless display, while the test thread
// drives it. Start checks the sandbox, redirects the output into files, launches main and waits
// for two windows; the input methods send clicks or keys and wait until the display is idle;
// Finish joins the thread and gives the streams back. The threads share fEnded and fStatus as
// atomics, and views are looked up under their window's lock. Redirection affects the descriptors
// of the whole process, so only one run can be captured at a time.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls every 5 ms and returns a last reading of the flag, so one that is set right at the
// deadline still counts.
bool WaitFor(const std::atomic<bool>& flag, int32 timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!flag && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return flag;
}

// Searches depth first, starting with `view` itself, and needs an exact match of the label.
BView* FindButton(BView* view, const char* label)
{
    if (BButton* button = dynamic_cast<BButton*>(view)) {
        if (strcmp(button->Label(), label) == 0)
            return button;
    }
    for (int32 i = 0; i < view->CountChildren(); i++) {
        if (BView* found = FindButton(view->ChildAt(i), label))
            return found;
    }
    return nullptr;
}

} // namespace

ProgramRun::ProgramRun(const CommandSandbox& sandbox, int32 width, int32 height, rgb_color desktop)
    : fSandbox(sandbox)
    , fDisplay(std::make_unique<BPrivate::HeadlessDisplay>(width, height, desktop))
{
    // The display is installed as a plain pointer and stays owned by fDisplay, so the destructor
    // must uninstall it before the members go.
    BPrivate::Display::Install(fDisplay.get());
    fOutputFile = sandbox.Root() + "/stdout.txt";
    fErrorFile = sandbox.Root() + "/stderr.txt";
}

ProgramRun::~ProgramRun()
{
    // Main may still be using the display, and destroying a joinable std::thread would terminate
    // the process, so the run ends first.
    if (fMain.joinable())
        Finish();
    BPrivate::Display::Install(nullptr);
}

void ProgramRun::_Capture()
{
    // Text buffered before the run must leave for the old destination now, or it would end up in
    // the capture file.
    fflush(stdout);
    fflush(stderr);
    fSavedOutput = dup(STDOUT_FILENO);
    fSavedError = dup(STDERR_FILENO);
    // O_CLOEXEC covers only these temporary descriptors. The copies that dup2 puts on 1 and 2 do
    // not carry the flag, so commands started by the program write into the same files.
    int out = open(fOutputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open(fErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    // Output into a file is fully buffered, as it is for a program whose output goes to a
    // file or a pipe: lines stay in the buffer until it is flushed.
    setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
}

void ProgramRun::_EndCapture()
{
    // A saved descriptor of -1 means that no capture is active, which makes a repeated call
    // harmless.
    if (fSavedOutput < 0)
        return;
    // Flushed while the descriptors still lead to the files, so the last buffered lines of the run
    // count as its output.
    fflush(stdout);
    fflush(stderr);
    dup2(fSavedOutput, STDOUT_FILENO);
    dup2(fSavedError, STDERR_FILENO);
    close(fSavedOutput);
    close(fSavedError);
    fSavedOutput = fSavedError = -1;
    setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, BUFSIZ);
    // What a failing test printed while its output was captured is shown after all.
    if (::testing::Test::HasFailure()) {
        printf("--- standard output of the run:\n%s--- standard error of the run:\n%s---\n",
            Output().c_str(), ReadFile(fErrorFile).c_str());
    }
}

void ProgramRun::Start(const std::vector<std::string>& arguments)
{
    // Nothing goes further unless every command the program could start is a stand-in.
    fSandbox.RequireFakeCommands();
    ShellRecorder::Reset(fSandbox.SettingsFile());
    fArguments = { "Calventide.BeOS" };
    fArguments.insert(fArguments.end(), arguments.begin(), arguments.end());
    // Capturing starts only after the sandbox check, so a refusal is still printed on the real
    // standard error.
    _Capture();
    fMain = std::thread([this] {
        std::vector<char*> argv;
        // The pointers lead into the strings of fArguments, a member, so they stay valid while
        // main runs. One argument gives argc 2 and an array of three entries, the last one null.
        for (std::string& argument : fArguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // The status is stored before fEnded, so whoever sees fEnded set reads the final status.
        fStatus = CalventideMain(int(fArguments.size()), argv.data());
        fEnded = true;
    });
    // Both windows are up once the dialog, shown last, is on the screen.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Also stops when main returns early. Running out of time reports nothing here: the test finds
    // out when Dialog() or Backdrop() returns null.
    while (fDisplay->ShownWindows().size() < 2 && !fEnded
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Idle();
}

bool ProgramRun::Idle()
{
    return fDisplay->WaitIdle(10000);
}

namespace {

// The program's first window of the class T, if one is open.
template <typename T> T* FindWindow()
{
    if (!be_app)
        return nullptr;
    for (int32 i = 0; BWindow* window = be_app->WindowAt(i); i++) {
        if (T* found = dynamic_cast<T*>(window))
            return found;
    }
    return nullptr;
}

} // namespace

PictureWindow* ProgramRun::Dialog() const
{
    return FindWindow<PictureWindow>();
}

PictureWindowBG* ProgramRun::Backdrop() const
{
    return FindWindow<PictureWindowBG>();
}

BAlert* ProgramRun::Alert() const
{
    return FindWindow<BAlert>();
}

// The lock covers the search, not the later use: the returned view is good only while the dialog
// stays open.
BView* ProgramRun::DialogView(const char* name) const
{
    PictureWindow* dialog = Dialog();
    if (!dialog || !dialog->Lock())
        return nullptr;
    BView* view = dialog->FindView(name);
    dialog->Unlock();
    return view;
}

BView* ProgramRun::DialogButton(const char* label) const
{
    PictureWindow* dialog = Dialog();
    if (!dialog || !dialog->Lock())
        return nullptr;
    BView* button = dialog->ChildAt(0) ? FindButton(dialog->ChildAt(0), label) : nullptr;
    dialog->Unlock();
    return button;
}

void ProgramRun::Click(BPoint screenPoint)
{
    fSandbox.RequireFakeCommands();
    fDisplay->Click(screenPoint);
    Idle();
}

BPoint ProgramRun::ScreenCentre(BView* view) const
{
    BWindow* window = view ? view->Window() : nullptr;
    if (!window || !window->Lock())
        return BPoint(-1, -1);
    BRect frame = view->ConvertToScreen(view->Bounds());
    window->Unlock();
    // The middle of the view, in points of the primary monitor, where the display shows it.
    double scale = fDisplay->Scale();
    BPoint origin = fDisplay->PrimaryFrame().LeftTop();
    // With edges 100 and 199, scale 1.5 and an origin of 0, the middle 149.5 becomes 224.25 and is
    // floored to 224.
    return BPoint(origin.x + std::floor((frame.left + frame.right) / 2 * scale),
        origin.y + std::floor((frame.top + frame.bottom) / 2 * scale));
}

void ProgramRun::ClickView(BView* view)
{
    // A failed ASSERT leaves only this function; the caller carries on with the failure recorded.
    ASSERT_NE(view, nullptr);
    Click(ScreenCentre(view));
}

void ProgramRun::Repeat(int32 count, int32 gapMs, const std::function<void()>& input)
{
    fSandbox.RequireFakeCommands();
    for (int32 i = 0; i < count; i++) {
        // The gap falls between inputs only: three inputs 100 ms apart sleep twice.
        if (i > 0 && gapMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        input();
    }
    Idle();
}

void ProgramRun::PressKey(const char* bytes, uint32 modifiers)
{
    fSandbox.RequireFakeCommands();
    fDisplay->PressKey(bytes, modifiers);
    Idle();
}

void ProgramRun::PickWithKeyboard(int32 from, int32 to)
{
    BView* field = DialogView("_UserChoice");
    ASSERT_NE(field, nullptr);
    for (int32 presses = 0; presses < 3 && _Focus() != field; presses++)
        PressKey("\t");
    ASSERT_EQ(_Focus(), field) << "Tab does not reach the menu field";
    PressKey(" ");
    // At most one of the two loops runs: from 1 to 3 sends Down twice, from 3 to 1 sends Up twice.
    // `from` must be the entry on which the menu opens, since only the difference is used.
    for (int32 step = from; step < to; step++)
        PressKey("\x1f"); // Down
    for (int32 step = from; step > to; step--)
        PressKey("\x1e"); // Up
    PressKey("\n");
}

BView* ProgramRun::_Focus() const
{
    PictureWindow* dialog = Dialog();
    if (!dialog || !dialog->Lock())
        return nullptr;
    BView* focus = dialog->CurrentFocus();
    dialog->Unlock();
    return focus;
}

bool ProgramRun::Finish()
{
    if (!fMain.joinable())
        return fEnded;
    // `ended` keeps the result of this first wait, so the call returns false even if the forced
    // quit then succeeds.
    bool ended = WaitFor(fEnded, 10000);
    if (!ended) {
        // A test that failed half-way leaves the program open: close it as Cancel would.
        if (be_app)
            be_app->PostMessage(B_QUIT_REQUESTED);
        WaitFor(fEnded, 10000);
    }
    // Joining before the capture ends keeps main's last output in the files.
    fMain.join();
    _EndCapture();
    return ended;
}

std::string ProgramRun::Output() const
{
    // Lines still in the stdio buffer are missing from the file, so the full text is there only
    // after a flush or Finish.
    return ReadFile(fOutputFile);
}

std::vector<std::string> ProgramRun::ErrorLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(fErrorFile));
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}
