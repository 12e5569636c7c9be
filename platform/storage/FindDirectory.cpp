// SPDX-License-Identifier: MIT
#include "FindDirectory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "Path.h"

namespace {

bool IsAbsolute(const char* path)
{
    return path && path[0] == '/';
}

// $HOME when it is an absolute path, else the home directory of the user's passwd entry.
status_t HomeDirectory(std::string* home)
{
    const char* variable = getenv("HOME");
    if (IsAbsolute(variable)) {
        *home = variable;
        return B_OK;
    }
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? size_t(suggested) : 16384);
    struct passwd entry;
    struct passwd* result = nullptr;
    int error;
    while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result)) == ERANGE
        && buffer.size() < 1024 * 1024) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || !result || !IsAbsolute(result->pw_dir))
        return B_ENTRY_NOT_FOUND;
    *home = result->pw_dir;
    return B_OK;
}

// An XDG base directory: the variable when it holds an absolute path (the rules say to
// ignore a relative one), else `fallback` inside the home directory.
status_t XdgDirectory(const char* variable, const char* fallback, std::string* directory)
{
    const char* value = getenv(variable);
    if (IsAbsolute(value)) {
        *directory = value;
        return B_OK;
    }
    std::string home;
    status_t status = HomeDirectory(&home);
    if (status != B_OK)
        return status;
    *directory = home + "/" + fallback;
    return B_OK;
}

} // namespace

status_t find_directory(directory_which which, BPath* path)
{
    if (!path)
        return B_BAD_VALUE;
    std::string directory;
    status_t status = B_BAD_VALUE;
    if (which == B_USER_SETTINGS_DIRECTORY)
        status = XdgDirectory("XDG_CONFIG_HOME", ".config", &directory);
    else if (which == B_USER_CACHE_DIRECTORY)
        status = XdgDirectory("XDG_CACHE_HOME", ".cache", &directory);
    if (status == B_OK) {
        status = path->SetTo(directory.c_str());
        if (status == B_OK)
            return B_OK;
    }
    path->Unset();
    return status;
}
