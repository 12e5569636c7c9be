// SPDX-License-Identifier: MIT
#include "LostDisplay.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>

namespace BPrivate {

void end_for_lost_display(std::atomic<bool>& told, const std::string& what)
{
    if (told.exchange(true)) {
        for (;;)
            pause();
    }
    // Whatever the program printed stays printed (unless a thread is stuck in the middle
    // of printing); the other threads may be stuck in calls that will never be answered,
    // so the process ends here and at once.
    if (ftrylockfile(stdout) == 0) {
        fflush_unlocked(stdout);
        funlockfile(stdout);
    }
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
    _exit(1);
}

} // namespace BPrivate
