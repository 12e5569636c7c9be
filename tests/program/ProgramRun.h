// SPDX-License-Identifier: MIT
// One run of the program from its start-up, in this process, on a headless screen: main
// runs on a thread of its own while the test clicks and types the way a person would.
// Standard output and standard error are captured for the run.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessDisplay.h"
#include "ui/Platform.h"

class CommandSandbox;
class PictureWindow;
class PictureWindowBG;

// The program's main, built from src/app/main.cpp under this name.
int CalventideMain(int argc, char** argv);

class ProgramRun {
public:
    // Installs a headless screen of the given size; paint it before Start.
    ProgramRun(const CommandSandbox& sandbox, int32 width = 800, int32 height = 600,
        rgb_color desktop = make_color(40, 80, 120));
    // Ends a run that is still going (as a failed test may leave it) and removes the screen.
    ~ProgramRun();

    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    BPrivate::HeadlessDisplay& Screen() { return *fDisplay; }

    // Starts main with these arguments after the program's name, and waits until both
    // windows are drawn.
    void Start(const std::vector<std::string>& arguments = {});
    bool Idle();

    PictureWindow* Dialog() const;
    PictureWindowBG* Backdrop() const;
    // The alert on the screen, if there is one.
    BAlert* Alert() const;
    // A view of the dialog by name, or the button with this label.
    BView* DialogView(const char* name) const;
    BView* DialogButton(const char* label) const;

    // Input, as a person gives it.
    void Click(BPoint screenPoint);
    void ClickView(BView* view);
    void PressKey(const char* bytes, uint32 modifiers = 0);
    // Gives `input` (a press on Screen(), say) `count` times, `gapMs` apart, without
    // waiting for the windows in between; then waits until they are idle.
    void Repeat(int32 count, int32 gapMs, const std::function<void()>& input);
    // The centre of a view on the screen.
    BPoint ScreenCentre(BView* view) const;
    // Moves the menu's choice from `from` to `to` with the keyboard: Tab until the menu
    // field has the focus, Space to open the menu, Up or Down to the entry, Enter to pick.
    void PickWithKeyboard(int32 from, int32 to);

    // Waits until main has returned (true), else ends the run by force (false). Either way
    // the output is then no longer captured.
    bool Finish();
    bool Ended() const { return fEnded; }
    int Status() const { return fStatus; }
    std::string Output() const;
    std::vector<std::string> ErrorLines() const;

private:
    BView* _Focus() const;
    void _Capture();
    void _EndCapture();

    const CommandSandbox& fSandbox;
    std::unique_ptr<BPrivate::HeadlessDisplay> fDisplay;
    std::thread fMain;
    std::atomic<bool> fEnded { false };
    std::atomic<int> fStatus { -1 };
    std::vector<std::string> fArguments;
    std::string fOutputFile;
    std::string fErrorFile;
    int fSavedOutput = -1;
    int fSavedError = -1;
};
