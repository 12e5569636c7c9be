#include "choices/LastChoice.h"

#include <fcntl.h>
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

void ReportFailure(const char* what, const char* path, int error)
{
    fprintf(stderr, "%s%s %s: %s\n", ERROR_PREFIX, what, path, strerror(error));
}

// Writes `choice` with "%d" and closes the file. False, with the cause in `error`, when
// any of it fails; with `toDisk` the content has reached the disk when it returns true.
bool WriteChoice(FILE* file, int choice, bool toDisk, int* error)
{
    bool written = fprintf(file, "%d", choice) > 0 && fflush(file) == 0
        && (!toDisk || fsync(fileno(file)) == 0);
    *error = written ? 0 : errno;
    if (fclose(file) != 0 && written) {
        *error = errno;
        written = false;
    }
    return written;
}

// Creates the file holding the default choice. It is created only where no file of that
// name exists, so that nothing already there is ever truncated. False, after one line on
// standard error, when the file cannot be created.
bool CreateDefaultFile(const char* path)
{
    FILE* file = fopen(path, "wx");
    if (!file) {
        // Someone else created it meanwhile: theirs is read like any other.
        if (errno == EEXIST)
            return true;
        ReportFailure("cannot create", path, errno);
        return false;
    }
    int error;
    if (!WriteChoice(file, DEFAULT_CHOICE, false, &error)) {
        // The file is ours and holds nothing of use: leave no empty file behind.
        unlink(path);
        ReportFailure("cannot write", path, error);
        return false;
    }
    return true;
}

// Reads the stored number: like atoi on the file's first character, so that anything but
// a digit, or an empty file, gives 0. False, after one line on standard error, when the
// file cannot be read.
bool ReadStoredNumber(FILE* file, const char* path, int* number)
{
    char first[2] = "";
    if (!fgets(first, sizeof first, file)) {
        if (ferror(file)) {
            ReportFailure("cannot read", path, errno);
            return false;
        }
        first[0] = '\0';
    }
    *number = atoi(first);
    return true;
}

// The permissions that the replacement gets: those of the file it replaces, or those that
// a newly created file would get.
mode_t ReplacementMode(const char* path)
{
    struct stat info;
    if (stat(path, &info) == 0 && S_ISREG(info.st_mode))
        return info.st_mode & 07777;
    // The mask can only be read by setting it; it is put back at once, and no other thread
    // of the program creates files meanwhile.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

int GetLastSetting()
{
    if (!SetSettingsPath())
        return DEFAULT_CHOICE;
    const char* path = mpath.Path();

    FILE* file = fopen(path, "r");
    if (!file && errno == ENOENT) {
        // The first run: start the file with the default.
        if (!CreateDefaultFile(path))
            return DEFAULT_CHOICE;
        file = fopen(path, "r");
    }
    if (!file) {
        ReportFailure("cannot read", path, errno);
        return DEFAULT_CHOICE;
    }
    int stored = 0;
    bool readable = ReadStoredNumber(file, path, &stored);
    fclose(file);
    if (!readable)
        return DEFAULT_CHOICE;

    if (!ChoiceForNumber(stored)) {
        fprintf(stderr, "%s%s holds no choice from 1 to %d; starting with %d\n", ERROR_PREFIX, path,
            CHOICE_COUNT, DEFAULT_CHOICE);
        return DEFAULT_CHOICE;
    }
    return stored;
}

void SaveLastChoice(int choice)
{
    if (!ChoiceForNumber(choice)) {
        fprintf(stderr, "%s%d is no choice from 1 to %d; nothing is stored\n", ERROR_PREFIX, choice,
            CHOICE_COUNT);
        return;
    }
    if (!SetSettingsPath())
        return;
    const char* path = mpath.Path();
    BPath directory;
    if (mpath.GetParent(&directory) != B_OK) {
        ReportFailure("cannot store the choice in", path, ENOENT);
        return;
    }

    // The new content goes into a file of its own in the same directory, reaches the disk,
    // and only then takes the old file's place in one rename: a crash at any point leaves
    // either the old choice or the new one, never an empty or half-written file.
    std::string temporary = std::string(directory.Path()) + "/." + SETTINGS_FILE_NAME + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        ReportFailure("cannot store the choice in", path, errno);
        return;
    }
    int error = 0;
    bool stored = false;
    if (fchmod(fd, ReplacementMode(path)) != 0) {
        error = errno;
        close(fd);
    } else if (FILE* file = fdopen(fd, "w")) {
        stored = WriteChoice(file, choice, true, &error);
    } else {
        error = errno;
        close(fd);
    }
    if (stored && rename(temporary.c_str(), path) != 0) {
        error = errno;
        stored = false;
    }
    if (!stored) {
        unlink(temporary.c_str());
        ReportFailure("cannot store the choice in", path, error);
        return;
    }

    // The rename itself is on the disk once the directory is.
    int directoryFd = open(directory.Path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd >= 0) {
        fsync(directoryFd);
        close(directoryFd);
    }
}
