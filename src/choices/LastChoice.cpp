// SPDX-License-Identifier: MIT
#include "choices/LastChoice.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app/AppIdentity.h"
#include "choices/Choices.h"

BPath mpath;

namespace {

const int DEFAULT_CHOICE = SHUT_DOWN;
// A symbolic link is followed this many times at most, as the kernel does.
const int MAX_LINKS = 40;
// The temporary files of a store: this prefix, then six characters of mkstemp's.
const std::string TEMPORARY_PREFIX = std::string(".") + SETTINGS_FILE_NAME + ".";

// Points mpath at the file. False, after one line on standard error, when there is no
// user settings directory to point it into.
bool SetSettingsPath()
{
    mpath.Unset();
    if (find_directory(B_USER_SETTINGS_DIRECTORY, &mpath) != B_OK
        || mpath.Append(SETTINGS_FILE_NAME) != B_OK) {
        fprintf(stderr,
            "%scannot find the user settings directory; the choice is not "
            "remembered\n",
            ERROR_PREFIX);
        return false;
    }
    return true;
}

// The cause given for a settings file that is a pipe, a device or anything else that is
// no regular file.
const int NOT_REGULAR = -1;

// The cause given for a symbolic link that is not followed because it, or the folder
// holding it, belongs to another user.
const int FOREIGN_LINK = -2;
// The cause given for a settings file that nobody may write (no write permission at all,
// or none for this user): the user's protection is kept.
const int WRITE_PROTECTED = -3;

void ReportFailure(const char* what, const std::string& path, int error)
{
    const char* cause = strerror(error);
    if (error == NOT_REGULAR)
        cause = "not a regular file";
    else if (error == FOREIGN_LINK)
        cause = "a symbolic link of another user's, or in another user's folder, is not followed";
    else if (error == WRITE_PROTECTED)
        cause = "the file is write-protected, and is left as it is";
    fprintf(stderr, "%s%s %s: %s\n", ERROR_PREFIX, what, path.c_str(), cause);
}

std::string DirectoryOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the program may follow the symbolic link `link` (described by `info`): only
// when the link and the folder it lies in both belong to the user the program runs as.
// Run as root with another user's HOME or XDG_CONFIG_HOME kept (su without -, sudo -E),
// a link of that user's would otherwise make the program replace any file of the system
// with a digit, or create one; the kernel's protected_symlinks reasons the same way.
bool MayFollow(const std::string& link, const struct stat& info)
{
    struct stat folder;
    return info.st_uid == geteuid() && stat(DirectoryOf(link).c_str(), &folder) == 0
        && folder.st_uid == geteuid();
}

// The file that `path` names once every symbolic link on the way is followed: the
// settings file may be a link into a folder the user keeps elsewhere, and a store
// replaces the file the link leads to, never the link. A link that leads nowhere names
// the file to be made. False, with the cause in `error`, for a loop of links or a link
// that is not the user's own (MayFollow).
bool FinalTarget(const std::string& path, std::string* target, int* error)
{
    std::string current = path;
    for (int hops = 0; hops <= MAX_LINKS; hops++) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = current;
            return true;
        }
        if (!MayFollow(current, info)) {
            *error = FOREIGN_LINK;
            return false;
        }
        char buffer[4096];
        ssize_t length = readlink(current.c_str(), buffer, sizeof buffer);
        if (length <= 0 || size_t(length) >= sizeof buffer) {
            *error = length < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        std::string next(buffer, size_t(length));
        current = next[0] == '/' ? next : DirectoryOf(current) + "/" + next;
    }
    *error = ELOOP;
    return false;
}

// Creates `directory` and whatever is missing above it, each with mode 0700 as the
// base-directory convention asks; directories already there are left as they are.
bool MakeDirectories(const std::string& directory, int* error)
{
    struct stat info;
    if (stat(directory.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        *error = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) {
        *error = errno;
        return false;
    }
    std::string parent = DirectoryOf(directory);
    if (parent != directory && !MakeDirectories(parent, error))
        return false;
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = errno;
        return false;
    }
    return true;
}

// Removes what killed stores left in `directory`: their temporary files. A store holds
// a lock on its temporary file from just after making it until it has taken the file's
// place, so one that can be locked belongs to nobody any more.
void RemoveStaleTemporaries(const std::string& directory)
{
    DIR* folder = opendir(directory.c_str());
    if (!folder)
        return;
    int folderFd = dirfd(folder);
    while (dirent* entry = readdir(folder)) {
        if (strncmp(entry->d_name, TEMPORARY_PREFIX.c_str(), TEMPORARY_PREFIX.size()) != 0
            || strlen(entry->d_name) != TEMPORARY_PREFIX.size() + 6)
            continue;
        int fd = openat(folderFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid()
            && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(folderFd, entry->d_name, 0);
        close(fd);
    }
    closedir(folder);
}

// The permissions that the new file gets: those of the file it replaces, or those that a
// newly created file would get; always readable and writable by the user, so that an old
// file the user could not read gives way to one they can.
mode_t ReplacementMode(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        return (info.st_mode & 07777) | S_IRUSR | S_IWUSR;
    // The mask can only be read by setting it; it is put back at once, and no other thread
    // of the program creates files meanwhile.
    mode_t mask = umask(0);
    umask(mask);
    return (0666 & ~mask) | S_IRUSR | S_IWUSR;
}

bool WriteAll(int fd, const char* text, size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text += n;
        size -= size_t(n);
    }
    return true;
}

// Puts a file holding `choice` at `target` in one step: the content goes into a temporary
// file of its own in the same directory, reaches the disk, and only then takes the
// target's place, so that a crash at any moment leaves the old file or the new one,
// never an empty or half-written one. With `replace` false an existing file is kept (a
// first run that another start beat to it). False, with the cause in `error`.
bool StoreAtomically(const std::string& target, int choice, bool replace, int* error)
{
    std::string directory = DirectoryOf(target);
    std::string temporary;
    int fd = -1;
    // Another start clearing away stale files may take a new one in the moment before it
    // is locked; then it has gone, and another is made.
    for (int attempt = 0; fd < 0 && attempt < 3; attempt++) {
        temporary = directory + "/" + TEMPORARY_PREFIX + "XXXXXX";
        fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            *error = errno;
            return false;
        }
        struct stat info;
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &info) != 0 || info.st_nlink == 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        *error = EAGAIN;
        return false;
    }
    char text[16];
    int length = snprintf(text, sizeof text, "%d", choice);
    bool stored = fchmod(fd, ReplacementMode(target)) == 0 && WriteAll(fd, text, size_t(length))
        && fsync(fd) == 0;
    if (stored && replace) {
        stored = rename(temporary.c_str(), target.c_str()) == 0;
    } else if (stored) {
        // A link fails where a file exists already, which is then the one to keep.
        stored = link(temporary.c_str(), target.c_str()) == 0 || errno == EEXIST;
    }
    if (!stored)
        *error = errno;
    if (!stored || !replace)
        unlink(temporary.c_str());
    close(fd);
    if (!stored)
        return false;

    // The new name itself is on the disk once the directory is.
    int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd >= 0) {
        fsync(directoryFd);
        close(directoryFd);
    }
    return true;
}

// Makes the settings file (through any link) hold `choice`, creating the directories it
// needs and clearing away what earlier stores left. False after one line on standard
// error.
bool Store(const char* path, int choice, bool replace)
{
    const char* what = replace ? "cannot store the choice in" : "cannot create";
    std::string target;
    int error = 0;
    if (!FinalTarget(path, &target, &error)) {
        ReportFailure(what, path, error);
        return false;
    }
    struct stat info;
    bool exists = lstat(target.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode)) {
        // A directory, a pipe or a device (a link to /dev/null, say) is not the user's
        // file: it is never replaced.
        ReportFailure(what, path, S_ISDIR(info.st_mode) ? EISDIR : NOT_REGULAR);
        return false;
    }
    // A file without any write permission, or none for this user, was protected on
    // purpose: it is not replaced (an open for writing would fail too, root's aside).
    if (replace && exists
        && ((info.st_mode & 0222) == 0
            || faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)) {
        ReportFailure(what, path, WRITE_PROTECTED);
        return false;
    }
    std::string directory = DirectoryOf(target);
    if (!MakeDirectories(directory, &error)) {
        ReportFailure(what, path, error);
        return false;
    }
    RemoveStaleTemporaries(directory);
    if (!StoreAtomically(target, choice, replace, &error)) {
        ReportFailure(what, path, error);
        return false;
    }
    return true;
}

// Opens the file for reading without ever waiting: a pipe in its place would otherwise
// hold the start-up until someone writes to it. Anything but a regular file is refused.
// -1, with the cause in `error`.
int OpenForReading(const char* path, int* error)
{
    int fd;
    do {
        fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        *error = errno;
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = S_ISDIR(info.st_mode) ? EISDIR : NOT_REGULAR;
        close(fd);
        return -1;
    }
    return fd;
}

// Reads the stored number: like atoi on the file's first character, so that anything but
// a digit, or an empty file, gives 0. False, with the cause in `error`, when the file
// cannot be read.
bool ReadStoredNumber(int fd, int* number, int* error)
{
    char first = '\0';
    ssize_t n;
    do {
        n = read(fd, &first, 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *error = errno;
        return false;
    }
    *number = n == 1 && first >= '0' && first <= '9' ? first - '0' : 0;
    return true;
}

} // namespace

int GetLastSetting()
{
    if (!SetSettingsPath())
        return DEFAULT_CHOICE;
    const char* path = mpath.Path();
    // What stores or first runs that were killed left beside the file goes at once, not
    // at some later OK.
    RemoveStaleTemporaries(DirectoryOf(path));

    int error = 0;
    int fd = OpenForReading(path, &error);
    if (fd < 0 && error == ENOENT) {
        // The first run: start the file with the default.
        if (!Store(path, DEFAULT_CHOICE, false))
            return DEFAULT_CHOICE;
        fd = OpenForReading(path, &error);
    }
    if (fd < 0) {
        ReportFailure("cannot read", path, error);
        return DEFAULT_CHOICE;
    }
    int stored = 0;
    bool readable = ReadStoredNumber(fd, &stored, &error);
    close(fd);
    if (!readable) {
        ReportFailure("cannot read", path, error);
        return DEFAULT_CHOICE;
    }

    if (!ChoiceForNumber(stored)) {
        fprintf(stderr, "%s%s holds no choice from 1 to %d; starting with %d\n", ERROR_PREFIX, path,
            CHOICE_COUNT, DEFAULT_CHOICE);
        return DEFAULT_CHOICE;
    }
    return stored;
}

void SaveLastChoice(int choice)
{
    // Any number is stored as it is; a start that reads one that is no choice falls back
    // to the default.
    if (!SetSettingsPath())
        return;
    Store(mpath.Path(), choice, true);
}
