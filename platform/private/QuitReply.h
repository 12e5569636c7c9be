// SPDX-License-Identifier: MIT
// The answer a window gives, on its own thread, when the application asks it to quit.
#pragma once

#include "Mutex.h"
#include "SupportDefs.h"

namespace BPrivate {

// Sent by the application to a window; carries a QuitReply in "_reply".
constexpr uint32 kAskToQuit = FourCC('_', 'Q', 'A', 'S');
// Sent to a window to make it quit on its own thread without asking.
constexpr uint32 kQuitNow = FourCC('_', 'Q', 'I', 'T');

struct QuitReply {
    Mutex lock;
    ConditionVariable signal;
    bool done GUARDED_BY(lock) = false;
    bool agreed GUARDED_BY(lock) = false;

    void Answer(bool yes) EXCLUDES(lock)
    {
        MutexLocker guard(lock);
        agreed = yes;
        done = true;
        signal.notify_all();
    }
};

} // namespace BPrivate
