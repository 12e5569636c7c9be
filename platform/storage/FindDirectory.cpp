#include "FindDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "ErrnoStatus.h"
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

// Makes `path` and every missing directory above it.
status_t MakeDirectories(const std::string& path, mode_t mode)
{
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST)
            return BPrivate::StatusForErrno(errno);
        if (slash == std::string::npos)
            break;
    }
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return BPrivate::StatusForErrno(errno);
    return S_ISDIR(info.st_mode) ? status_t(B_OK) : status_t(B_NOT_A_DIRECTORY);
}

} // namespace

status_t find_directory(directory_which which, BPath* path, bool create, BVolume*)
{
    if (!path)
        return B_BAD_VALUE;

    std::string directory;
    status_t status = B_OK;
    bool userDirectory = true;
    switch (which) {
    case B_USER_DIRECTORY:
        status = HomeDirectory(&directory);
        break;
    case B_USER_CONFIG_DIRECTORY:
    case B_USER_SETTINGS_DIRECTORY:
        status = XdgDirectory("XDG_CONFIG_HOME", ".config", &directory);
        break;
    case B_USER_DATA_DIRECTORY:
        status = XdgDirectory("XDG_DATA_HOME", ".local/share", &directory);
        break;
    case B_USER_CACHE_DIRECTORY:
        status = XdgDirectory("XDG_CACHE_HOME", ".cache", &directory);
        break;
    case B_SYSTEM_DIRECTORY:
        directory = "/boot/beos";
        userDirectory = false;
        break;
    case B_SYSTEM_BIN_DIRECTORY:
        directory = "/boot/beos/bin";
        userDirectory = false;
        break;
    case B_SYSTEM_SETTINGS_DIRECTORY:
        directory = "/boot/beos/etc";
        userDirectory = false;
        break;
    case B_APPS_DIRECTORY:
        directory = "/boot/apps";
        userDirectory = false;
        break;
    default:
        status = B_BAD_VALUE;
        break;
    }
    if (status == B_OK) {
        BPath result(directory.c_str());
        status = result.InitCheck();
        // The user's own directories are private to the user, as the XDG rules ask.
        if (status == B_OK && create)
            status = MakeDirectories(result.Path(), userDirectory ? 0700 : 0755);
        if (status == B_OK) {
            *path = result;
            return B_OK;
        }
    }
    path->Unset();
    return status;
}
