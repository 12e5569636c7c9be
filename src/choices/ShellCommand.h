// SPDX-License-Identifier: MIT
// How the dialog hands a choice's command to the shell.
#pragma once

#include <string>

// Runs `command` through /bin/sh -c and waits until the shell returns, as the standard
// system() does (the caller's signal handling is left alone), and returns the shell's
// status in system()'s form (-1 when no shell could be started). With `errors`, what the shell and
// its commands write to standard error is also kept there, while it still reaches the program's
// standard error as it comes; the keeping ends when the shell does, so a command left running in
// the background cannot hold the caller up. Called on a window's thread, the window keeps
// drawing meanwhile, and a command that runs for more than about a second has the
// program's windows step aside for it until the program next shows one (CommandWait.h).
// Tests replace this function to record the calls.
extern "C" int RunShellCommand(const char* command, std::string* errors);
