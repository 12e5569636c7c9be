// SPDX-License-Identifier: MIT
// Process-wide bookkeeping of loopers: the token registry behind BMessenger, and a
// count of messages queued or in progress, which lets tests wait until all is quiet.
#pragma once

#include "SupportDefs.h"

class BLooper;

namespace BPrivate {

int32 register_looper(BLooper* looper);
void unregister_looper(int32 token);
// Adds to the count of pending messages (negative to take away).
void add_pending(int32 count);
// Waits until no message is queued or being handled anywhere; false on time-out.
bool wait_for_idle(int32 timeoutMs);
// Has the looper's own thread run `task` on the looper, holding its lock, in turn with
// its messages; a looper that has gone never runs it. B_OK once it is queued.
using LooperTask = void (*)(BLooper* looper);
status_t run_on_looper(int32 token, LooperTask task);

} // namespace BPrivate
