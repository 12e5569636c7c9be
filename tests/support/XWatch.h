// SPDX-License-Identifier: MIT
// Waiting on an X server's events from a test: a connection of the watch's own (so that
// the events it asks for never queue up on a connection the test reads replies from),
// which selects events on windows and sleeps on its socket until one arrives, checking
// the fact waited for again after each.
//
// A round trip through the window manager goes through what window managers answer for a
// window they do not manage: a request to move it (a window manager redirects the
// configuration of the root's children, so the server hands the request to it, and it
// carries it out) and a question about the frame it would give it
// (_NET_REQUEST_FRAME_EXTENTS, answered with a property). It answers once it has handled
// every event the server gave it before, and the server has then carried out every
// request it made before (what it drew included). The window is never mapped, so nothing
// on the screen changes.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class XWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to `display`; IsOpen tells whether that worked.
    explicit XWatch(const std::string& display);
    ~XWatch();
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    bool IsOpen() const { return fConnection != nullptr; }
    xcb_connection_t* Connection() const { return fConnection; }
    xcb_window_t Root() const { return fRoot; }
    xcb_atom_t Intern(const char* name) const;

    // Adds `mask` (XCB_EVENT_MASK_*) to the events the watch hears of `window`, from now on.
    void Select(xcb_window_t window, uint32_t mask);
    // From now on the watch also hears when `selection` (e.g. "_NET_WM_CM_S0") changes
    // owner, is let go or loses its owner (X FIXES).
    void SelectSelection(const char* selection);

    // Checks `fact` now and after each batch of events, until it holds: true. False once
    // `deadline` has passed, or when `endFd` (another thing to wait on, such as a
    // process's pidfd; -1 for none) becomes readable, with the fact still not holding.
    bool WaitUntil(const std::function<bool()>& fact, Clock::time_point deadline, int endFd = -1);
    // Checks `fact` (about what the screen shows, or the windows on it) now, after each
    // event the watch hears, and after each time something is drawn on the screen (X
    // DAMAGE on the root), until it holds: true. False once `deadline` has passed with the
    // fact still not holding. Without DAMAGE the fact is looked at again every 10 ms.
    bool WaitUntilShown(const std::function<bool()>& fact, Clock::time_point deadline);
    // Waits until nothing has been drawn anywhere on the screen for `quietMs` (X DAMAGE on
    // the root, which hears of drawing in every window, and of what a compositor puts on
    // the screen): true. False when the screen is still changing at `deadline`, or the
    // server has no DAMAGE.
    bool WaitForStillScreen(int quietMs, Clock::time_point deadline);
    // A round trip through the window manager (see above). False when no answer has come
    // by `deadline` or when `endFd` became readable.
    bool RoundTripThroughWindowManager(Clock::time_point deadline, int endFd = -1);

private:
    void _Handle(const xcb_generic_event_t* event);
    void _AskToMove();
    bool _WatchDamage();

    xcb_connection_t* fConnection = nullptr;
    xcb_window_t fRoot = XCB_NONE;
    // The window the window manager is asked about, and whether an answer came.
    xcb_window_t fRequestor = XCB_NONE;
    xcb_atom_t fRequestFrameExtents = XCB_NONE;
    xcb_atom_t fFrameExtents = XCB_NONE;
    bool fAnswered = false;
    // The damage object on the root (made at first use), the event code of its reports,
    // and whether one came since the last look.
    uint32_t fDamage = 0;
    uint8_t fDamageNotify = 0;
    bool fDamaged = false;
    // Every event the watch has heard, counted.
    uint64_t fEvents = 0;
};
