// SPDX-License-Identifier: MIT
// What the process needs before anything else runs, whatever state it was started in,
// and its one way out when the system refuses it what it needs.
#pragma once

// Opens /dev/null on whichever of descriptors 0, 1 and 2 are closed, so that nothing the
// program opens later (the X connection, a settings file) takes their place and receives
// its trace lines. Gives every new thread a stack large enough for the font and drawing
// libraries even when the stack limit is tiny, and lets the main thread's stack grow as
// far as the hard limit allows (ending the program with one line when that is too
// little). Makes an exception that nothing caught (a thread that cannot be started,
// memory that cannot be had) end the program with one line on standard error and status
// 1 instead of an abort.
void GuardProcess();

// Writes "Calventide.BeOS: cannot go on: `why`" on standard error and ends the process
// at once with status 1: other threads may be in the middle of anything.
[[noreturn]] void EndForLackOf(const char* why);
