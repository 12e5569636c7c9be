// SPDX-License-Identifier: MIT
#include "BootShell.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "BootVolume.h"

extern char** environ;

namespace {

const char* const kBash = "/bin/bash";
const char* const kPosixShell = "/bin/sh";

// Characters that may follow a command word's end.
bool EndsWord(char c)
{
    return c == '\0' || strchr(" \t\n;&|()<>`", c) != nullptr;
}

// Characters of a path that is a shell word and a function name as it stands, unquoted.
bool IsPlainPathCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c != '\0' && strchr("/._+,:@%-", c) != nullptr);
}

// `text` in single quotes, as the shell reads it back byte for byte.
std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

bool StartsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

namespace BPrivate {

std::vector<std::string> BootShell::BootCommands(const char* command)
{
    std::vector<std::string> found;
    if (!command)
        return found;
    for (const char* p = command; *p; p++) {
        if ((p != command && !EndsWord(p[-1])) || !StartsWith(p, "/boot/"))
            continue;
        const char* end = p;
        while (IsPlainPathCharacter(*end))
            end++;
        std::string path(p, end);
        // A word that goes on with quotes or expansions is left to the shell, and so is a
        // path that climbs out of the volume.
        if (!EndsWord(*end) || path.find("/..") != std::string::npos || path.back() == '/')
            continue;
        bool known = false;
        for (const std::string& other : found)
            known = known || other == path;
        if (!known)
            found.push_back(path);
        p = end - 1;
    }
    return found;
}

BootShell::BootShell(const char* command)
    : fCommand(command ? command : "")
{
    const std::string volume = boot_volume_dir();
    const bool haveBash = access(kBash, X_OK) == 0;
    fPath = haveBash ? kBash : kPosixShell;

    // bash is told to read the definitions from a file in memory, which they close again,
    // along with BASH_ENV itself, so that the commands they run inherit neither.
    std::vector<std::string> commands = BootCommands(fCommand.c_str());
    int mapError = 0;
    if (haveBash && !commands.empty()) {
        std::string text = "# The old platform's boot volume is " + volume + " here.\n";
        for (const std::string& path : commands) {
            // "command" runs the file even where its path is the function's own name (a
            // volume that is /boot itself), which would otherwise call the function again.
            text += "function " + path + " { command " + Quoted(map_boot_path(path.c_str()))
                + " \"$@\"; }\n";
        }
        // A file in memory only, open for the child (no close-on-exec). Where none can be
        // had, the shell runs without the functions, and a path under /boot is not found.
        fDefinitionsFd = memfd_create("calventide-boot-shell", 0);
        mapError = errno;
        if (fDefinitionsFd >= 0) {
            text += "exec " + std::to_string(fDefinitionsFd) + "<&-\nunset BASH_ENV\n";
            if (WriteAll(fDefinitionsFd, text)) {
                fDefinitions = text;
            } else {
                mapError = errno;
                close(fDefinitionsFd);
                fDefinitionsFd = -1;
            }
        }
    }

    // A path under /boot that cannot be mapped is never run from the machine's own /boot:
    // the shell says why and fails as for a command that is not found.
    if (!commands.empty() && fDefinitions.empty() && volume != "/boot") {
        std::string why = haveBash ? "cannot pass the boot volume's commands to bash ("
                + std::string(strerror(mapError)) + ")"
                                   : std::string(kBash) + " is missing";
        fCommand = "printf '%s\\n' " + Quoted(commands.front() + ": " + why) + " >&2; exit 127";
    }

    fStrings.push_back(haveBash ? "bash" : "sh");
    fStrings.push_back("-c");
    fStrings.push_back(fCommand);
    std::string path = volume + "/beos/bin";
    bool hadPath = false;
    for (char** variable = environ; variable && *variable; variable++) {
        const char* entry = *variable;
        // bash in POSIX mode would not take the functions' names.
        if (StartsWith(entry, "BASH_ENV=") || StartsWith(entry, "POSIXLY_CORRECT=")
            || StartsWith(entry, "SHELLOPTS="))
            continue;
        if (StartsWith(entry, "PATH=")) {
            hadPath = true;
            if (entry[5])
                path += std::string(":") + (entry + 5);
            continue;
        }
        fStrings.push_back(entry);
    }
    // Without a PATH of its own the shell would search its built-in default after the volume.
    if (!hadPath)
        path += ":/usr/local/bin:/usr/bin:/bin";
    fStrings.push_back("PATH=" + path);
    if (!fDefinitions.empty())
        fStrings.push_back("BASH_ENV=/proc/self/fd/" + std::to_string(fDefinitionsFd));

    for (size_t i = 0; i < 3; i++)
        fArgv.push_back(fStrings[i].data());
    fArgv.push_back(nullptr);
    for (size_t i = 3; i < fStrings.size(); i++)
        fEnvp.push_back(fStrings[i].data());
    fEnvp.push_back(nullptr);
}

BootShell::~BootShell()
{
    if (fDefinitionsFd >= 0)
        close(fDefinitionsFd);
}

} // namespace BPrivate
