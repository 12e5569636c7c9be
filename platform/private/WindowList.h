// SPDX-License-Identifier: MIT
// The windows of the process, and the threads that loopers started, so the application
// can ask every window to quit and wait until they have all gone.
#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "SupportDefs.h"

class BWindow;

namespace BPrivate {

void add_window(BWindow* window);
void remove_window(BWindow* window);
std::vector<BWindow*> window_list();
// What can be read of each window while it cannot go away: a window with a thread of its
// own may delete itself at any moment, so only its messenger may be used afterwards.
struct WindowEntry {
    BWindow* window;
    int32 token;
    bool hasThread;
};
std::vector<WindowEntry> window_entries();
// Waits until no window is left; false on time-out (a negative time-out waits for ever).
bool wait_for_no_windows(int32 timeoutMs);
// Starts a looper's thread running `body`, and keeps it so that it can be joined once its
// loop has ended. Threads kept earlier that have finished are joined first, so that no
// finished thread's stack outlives the next start.
void start_kept_thread(std::function<void()> body);
// Joins every kept thread that is not the caller's own.
void join_kept_threads();

} // namespace BPrivate
