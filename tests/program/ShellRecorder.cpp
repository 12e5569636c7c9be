// SPDX-License-Identifier: MIT
#include "ShellRecorder.h"

#include <stdio_ext.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Held by the wrapper, Reset and Calls whenever they touch the two variables below.
std::mutex sLock;
std::vector<ShellCall> sCalls;
std::string sSettingsFile;

} // namespace

// The linker's --wrap option binds this name to the original function.
extern "C" int __real_RunShellCommand(const char* command, std::string* errors);

extern "C" int __wrap_RunShellCommand(const char* command, std::string* errors)
{
    {
        std::lock_guard<std::mutex> guard(sLock);
        ShellCall call;
        call.command = command ? command : "<null>";
        std::ifstream in(sSettingsFile, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            call.settingsAtCall = text.str();
        } else {
            call.settingsAtCall = "<none>";
        }
        // __fpending only counts the waiting bytes; it does not flush them, so the measurement
        // leaves the buffer as it found it.
        call.unflushedOutput = __fpending(stdout);
        sCalls.push_back(call);
    }
    // The guard's scope has ended, so Reset and Calls are not blocked while the command runs.
    return __real_RunShellCommand(command, errors);
}

namespace ShellRecorder {

void Reset(const std::string& settingsFile)
{
    std::lock_guard<std::mutex> guard(sLock);
    sCalls.clear();
    sSettingsFile = settingsFile;
}

std::vector<ShellCall> Calls()
{
    std::lock_guard<std::mutex> guard(sLock);
    return sCalls;
}

} // namespace ShellRecorder
