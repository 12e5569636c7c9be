// SPDX-License-Identifier: MIT
// Records what the program hands to the shell. The test program is linked with
// --wrap=RunShellCommand, so the program's calls of it arrive here first; each is
// recorded and then run by the real one.
#pragma once

#include <string>
#include <vector>

struct ShellCall {
    std::string command;
    // The last-choice file as it was when the command was handed over ("<none>" when
    // there was no file), which shows whether the store came before or after.
    std::string settingsAtCall;
    // Bytes still waiting in stdout's buffer at that moment.
    size_t unflushedOutput;
};

namespace ShellRecorder {

// Forgets the calls recorded so far; `settingsFile` is read at each new call.
void Reset(const std::string& settingsFile);
std::vector<ShellCall> Calls();

} // namespace ShellRecorder
