// SPDX-License-Identifier: MIT
// BPRIVATE_ASSERT(condition): a check of what must never happen, whatever the input,
// the user or the display server do (a lock not held, a window looked for that its own
// display made, a state machine in a state it cannot reach). A failed one names the file,
// the line and the condition on standard error and aborts, so that a debugger or a core
// file shows where. Active in Debug and sanitizer builds (NDEBUG not defined); nothing
// at all in Release builds, where the condition is not even evaluated.
//
// Bad input is not for this: a file, a command or a server that says something
// unexpected gets a clear message and a sound way on.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace BPrivate {

[[noreturn]] inline void assertion_failed(const char* file, int line, const char* condition)
{
    fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    abort();
}

} // namespace BPrivate

#ifdef NDEBUG
#define BPRIVATE_ASSERT(condition) ((void)0)
#else
#define BPRIVATE_ASSERT(condition)                                                                 \
    ((condition) ? (void)0 : ::BPrivate::assertion_failed(__FILE__, __LINE__, #condition))
#endif
