// SPDX-License-Identifier: MIT
// Waiting for something outside the program (a command the shell runs) on a window's
// thread without freezing the program.
#pragma once

#include <poll.h>

#include <chrono>

class BWindow;

namespace BPrivate {

// One wait of a window's thread for a command. While the caller polls through it, the
// window keeps redrawing what is exposed or changed; input and every other message wait
// in the queue for the wait's end. A wait that has lasted about a second (a shut-down
// waiting for a password, say) is the command's turn to be seen: the program's windows
// go off the screen and let go of the keyboard and pointer, so that a window the command
// opens can be seen and answered. They come back when the program next shows a window
// (an alert saying that the command failed); a program that quits meanwhile never
// shows them again.
class CommandWait {
public:
    CommandWait();
    CommandWait(const CommandWait&) = delete;
    CommandWait& operator=(const CommandWait&) = delete;

    // As poll(2): waits until one of `fds` is ready or `timeoutMs` has passed (a negative
    // time-out waits for ever), and returns poll's result. Called on any thread but a
    // window's it only polls (and steps aside all the same).
    int Poll(pollfd* fds, nfds_t count, int timeoutMs);
    // Whether the program's windows have gone off the screen for this wait.
    bool SteppedAside() const { return fAside; }

    // How long a wait lasts before the windows step aside.
    static constexpr std::chrono::milliseconds kPatience { 1000 };

private:
    void _ServeRedraws();

    BWindow* fWindow;
    std::chrono::steady_clock::time_point fStart;
    bool fAside = false;
};

// Takes every shown window of the program off the screen (hidden, not closed) and lets
// go of the keyboard and pointer, until return_windows_from_aside.
void step_windows_aside();
// Puts back the windows that step_windows_aside took off the screen; the next Show of any
// window calls it first, so they come back with it.
void return_windows_from_aside();

} // namespace BPrivate
