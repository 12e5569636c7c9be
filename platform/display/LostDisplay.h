// SPDX-License-Identifier: MIT
// The end of a process whose display went away, for every back end that talks to a
// server: one line on standard error and exit status 1, at once, whatever the other
// threads are waiting for.
#pragma once

#include <atomic>
#include <string>

namespace BPrivate {

// Writes "PROGRAM: `what`" and ends the process with status 1; `told` makes sure that of
// two threads finding out at once, one writes and the other waits for the end.
[[noreturn]] void end_for_lost_display(std::atomic<bool>& told, const std::string& what);

} // namespace BPrivate
