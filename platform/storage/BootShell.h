// SPDX-License-Identifier: MIT
// How the platform's shell runs a command line on Linux: bash, as on the old platform, with
// the boot volume mapped. The command line is handed to `bash -c` byte for byte; every path
// under /boot that it names as a command is a shell function, read through BASH_ENV before
// the line runs, that runs the file of the same name in the boot volume (BootVolume.h); and
// the volume's beos/bin comes first on PATH, so that the commands the old platform kept
// there are found by their bare names.
#pragma once

#include <string>
#include <vector>

namespace BPrivate {

class BootShell {
public:
    explicit BootShell(const char* command);
    ~BootShell();

    BootShell(const BootShell&) = delete;
    BootShell& operator=(const BootShell&) = delete;

    // The shell to spawn, its argument vector and its environment: the caller's own with
    // PATH and BASH_ENV set as above. They stay valid while this object lives.
    const char* Path() const { return fPath.c_str(); }
    char* const* Argv() { return fArgv.data(); }
    char* const* Envp() { return fEnvp.data(); }

    // The functions' definitions, as BASH_ENV reads them (empty where bash is missing, or
    // the command names no path under /boot).
    const std::string& Definitions() const { return fDefinitions; }

    // The paths under /boot that the command line names as commands, each once.
    static std::vector<std::string> BootCommands(const char* command);

private:
    std::string fPath;
    std::string fCommand;
    std::string fDefinitions;
    std::vector<std::string> fStrings;
    std::vector<char*> fArgv;
    std::vector<char*> fEnvp;
    // The descriptor that BASH_ENV names; the definitions close it in the shell.
    int fDefinitionsFd = -1;
};

} // namespace BPrivate
