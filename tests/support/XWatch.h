// SPDX-License-Identifier: MIT
// Waiting on an X server's events from a test: a connection of the watch's own (so that
// the events it asks for never queue up on a connection the test reads replies from),
// which selects events on windows and sleeps on its socket until one arrives, checking
// the fact waited for again after each.
//
// A round trip through the window manager goes through the one request every window
// manager carries out for a window it does not manage: moving it. A window manager
// redirects the configuration of the root's children, so the server hands the request
// to it; it carries it out once it has handled every event the server gave it before,
// and the server has then carried out every request it made before (what it drew
// included). The window is never mapped, so nothing on the screen changes.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <cstdint>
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

    // Checks `fact` now and after each batch of events, until it holds: true. False once
    // `deadline` has passed, or when `endFd` (another thing to wait on, such as a
    // process's pidfd; -1 for none) becomes readable, with the fact still not holding.
    bool WaitUntil(const std::function<bool()>& fact, Clock::time_point deadline, int endFd = -1);
    // A round trip through the window manager (see above). False when no answer has come
    // by `deadline` or when `endFd` became readable.
    bool RoundTripThroughWindowManager(Clock::time_point deadline, int endFd = -1);

private:
    void _Handle(const xcb_generic_event_t* event);
    void _AskToMove();

    xcb_connection_t* fConnection = nullptr;
    xcb_window_t fRoot = XCB_NONE;
    // The window the window manager is asked to move, where it was last asked to move it
    // to, and where it stands.
    xcb_window_t fRequestor = XCB_NONE;
    uint32_t fAsked = 0;
    uint32_t fAnswered = 0;
};
