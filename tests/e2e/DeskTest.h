// SPDX-License-Identifier: MIT
// The desk of an end-to-end test: an X server of the test's own (Xvfb, bare or with
// openbox), its root painted with a known picture, the real program on it in its sandbox,
// xdotool for the user's hands, and the screen and the X window tree for the eyes.
//
// The places the tests click and look at come from the dialog's fixed layout: its frame
// (content area) is (350, 200)-(759, 440) on the screen, with the title tab above it; the
// menu field's frame is (85, 135)-(325, 155), OK (240, 207)-(320, 232) and Cancel
// (324, 207)-(407, 232), all in window coordinates. What depends on the font (the tab's
// height and so the close box, the menu's row height) is found on the screen or in the
// window tree instead.
#pragma once

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "DeskPicture.h"
#include "SandboxedProgram.h"
#include "XWatch.h"
#include "Xvfb.h"

namespace e2e {

// A screen with or without a window manager.
struct Desk {
    const char* name;
    // The window manager's program, or "" for none.
    const char* windowManager;
};

inline std::ostream& operator<<(std::ostream& out, const Desk& desk)
{
    return out << desk.name;
}

// A bare server and openbox, for INSTANTIATE_TEST_SUITE_P; kAllDesks adds fluxbox and
// icewm, whose panels (a toolbar, a taskbar) run along the bottom of the screen.
extern const Desk kDesks[2];
extern const Desk kAllDesks[4];

// Where the open menu is on the screen, and its rows.
struct MenuPlace {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int rowHeight = 0;
    int RowTop(int row) const { return top + 2 + row * rowHeight; }
    Point RowCentre(int row) const
    {
        return Point { left + width / 2, RowTop(row) + rowHeight / 2 };
    }
};

class DeskTest : public testing::Test {
protected:
    void TearDown() override;

    // Starts the desk's X server (and window manager) and paints the desktop picture.
    void StartDesk(const Desk& desk, int width = 1024, int height = 768);
    // Writes the last-choice file (nullopt: none), starts the program, makes sure that
    // every command leads to a stand-in, and waits until both windows are drawn and the
    // dialog has the keyboard focus.
    void StartProgram(const std::optional<std::string>& settings);

    // The user's hands.
    void Click(Point where);
    void Key(const std::string& keysym);

    // Where the dialog's frame starts on the screen: (kFrameLeft, kFrameTop) unless the
    // screen is too small for it. Set before StartProgram; the places below follow it.
    void SetDialogOrigin(Point origin) { fOrigin = origin; }
    // A place given for the dialog at its usual frame, where it is on this screen.
    Point OnDialog(Point usual) const
    {
        return Point { usual.x + fOrigin.x - kFrameLeft, usual.y + fOrigin.y - kFrameTop };
    }

    // Reads the whole screen; Pixel then answers from that reading.
    void Grab();
    Rgb Pixel(int x, int y) const;
    Rgb Pixel(Point p) const { return Pixel(p.x, p.y); }
    // Waits until `fact` holds: looks at it again after each change the test's watch hears
    // of (a window made, mapped or moved, a property of the root changed, something drawn
    // on the screen); false after `timeoutMs`.
    bool WaitFor(const std::function<bool()>& fact, int timeoutMs = 10000);
    // Grabs until `condition` holds, as WaitFor; false after `timeoutMs`.
    bool WaitForScreen(const std::function<bool()>& condition, int timeoutMs = 10000);
    // What is not as the program draws its windows when it has just started (the
    // dialog's panel, tab and OK button, the backdrop at two corners), as a sentence; ""
    // when all is as it should be.
    std::string NotShown() const;

    // The program's windows, found in the window tree by their process id.
    struct ProgramWindow {
        xcb_window_t window = XCB_NONE;
        // The child of the root that holds it: itself, or a window manager's frame.
        xcb_window_t topLevel = XCB_NONE;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool viewable = false;
        bool overrideRedirect = false;
    };
    std::vector<ProgramWindow> ProgramWindows() const { return ProgramWindows(fProgram.Pid()); }
    // The windows of another process, a program the test started beside fProgram.
    std::vector<ProgramWindow> ProgramWindows(pid_t pid) const;
    std::optional<ProgramWindow> Dialog() const;
    std::optional<ProgramWindow> Backdrop() const;
    // The open menu's window, if one is on the screen.
    std::optional<ProgramWindow> MenuWindow() const;
    // Where a top-level window is in the stacking order, bottom first; -1 if not found.
    int StackIndex(xcb_window_t topLevel) const;
    // A marker round trip through the program's event thread: a client message to the
    // window that leads its windows, which the thread answers by writing the marker's
    // number into a property of that window. True once the answer is there: the program
    // has then handled every event the server gave it before the marker. False when the
    // program has no window, or no answer came within `timeoutMs`.
    bool ProgramCaughtUp(pid_t pid, int timeoutMs = 10000);
    bool ProgramCaughtUp() { return ProgramCaughtUp(fProgram.Pid()); }
    // The test's own connection for waiting on the server's events (made at first use).
    XWatch& Watch();
    // Whether the keyboard focus is on the dialog.
    bool DialogHasFocus() const;
    // The windows a window manager lists for taskbars and pagers (_NET_CLIENT_LIST);
    // none without one.
    std::vector<xcb_window_t> ClientList() const;
    // A window's title (_NET_WM_NAME).
    std::string WindowTitle(xcb_window_t window) const;

    // Waits until a menu is open and drawn, and tells where it is; checks that it holds
    // five rows in a column over the menu field's box.
    void WaitForMenu(MenuPlace* place);
    void WaitForMenuClosed();
    // The row drawn highlighted in the last grab, -1 for none, -2 for more than one.
    int HighlightedRow(const MenuPlace& place) const;
    // The close box on the title tab, found on the screen by its dark edges.
    void FindCloseBox(Point* centre);

    // Saves the screen as a PNG in the build folder, named after the test.
    void SaveScreen(const std::string& suffix = "") const;

    // The screen as the last grab read it, kept to compare later grabs with.
    struct Picture {
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        Rgb At(int x, int y) const;
    };
    Picture LastGrab() const { return Picture { fPixels, fWidth, fHeight }; }
    // The rows of the last grab that do not show `before` dimmed, outside the rectangle
    // (left, top)-(right, bottom) where the program's windows stand: a row fails if any
    // of its pixels is brighter than the dimming can make one (something live shows), or
    // if fewer than 98 in 100 of them are the dimmed picture (the picture is shifted or
    // scaled). Each as a sentence, at most five; empty when all is well.
    std::vector<std::string> RowsNotDimmed(
        const Picture& before, int left, int top, int right, int bottom) const;

    Xvfb fServer;
    SandboxedProgram fProgram;

private:
    std::vector<uint32_t> fPixels;
    int fWidth = 0;
    int fHeight = 0;
    Point fOrigin { kFrameLeft, kFrameTop };
    std::unique_ptr<XWatch> fWatch;
    std::string fWatchedDisplay;
    uint32_t fMarker = 0;
};

} // namespace e2e
