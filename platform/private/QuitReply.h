// SPDX-License-Identifier: MIT
// The answer a window gives, on its own thread, when the application asks it to quit.
#pragma once

#include <condition_variable>
#include <mutex>

#include "SupportDefs.h"

namespace BPrivate {

// Sent by the application to a window; carries a QuitReply in "_reply".
constexpr uint32 kAskToQuit = FourCC('_', 'Q', 'A', 'S');
// Sent to a window to make it quit on its own thread without asking.
constexpr uint32 kQuitNow = FourCC('_', 'Q', 'I', 'T');

struct QuitReply {
    std::mutex lock;
    std::condition_variable signal;
    bool done = false;
    bool agreed = false;

    void Answer(bool yes)
    {
        std::lock_guard<std::mutex> guard(lock);
        agreed = yes;
        done = true;
        signal.notify_all();
    }
};

} // namespace BPrivate
