// SPDX-License-Identifier: MIT
// Fuzz target for the last-choice file: the reader against files of every kind and
// content, and the store after it.
//
// The input's first byte says what stands where the file belongs: the file itself, a
// link to it in another folder, nothing (a first run), a pipe nobody writes to, or a
// folder; its top bit asks for a store afterwards. The rest is the file's content.
// Whatever the input, the reader gives the choice the first character names (1 when it
// names none), changes nothing, and never waits; a store leaves exactly one character,
// or, where no file can be stored, leaves what was there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "choices/LastChoice.h"

namespace fs = std::filesystem;

namespace {

std::string sRoot;
std::string sConfig;
std::string sElsewhere;

[[noreturn]] void Broken(const char* what, const std::string& detail)
{
    fprintf(stderr, "settings fuzzer: %s: %s\n", what, detail.c_str());
    abort();
}

std::string Read(const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "(unreadable)";
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
    close(fd);
    return text;
}

void Write(const std::string& path, const uint8_t* data, size_t size)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || write(fd, data, size) != ssize_t(size))
        Broken("cannot write the input", path);
    close(fd);
}

enum Kind { kFile, kLink, kMissing, kPipe, kFolder, kKinds };

// What the reader and the store write on standard error is of no interest here.
class QuietErrors {
public:
    QuietErrors()
    {
        fflush(stderr);
        fSaved = dup(STDERR_FILENO);
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDERR_FILENO);
        close(null);
    }
    ~QuietErrors()
    {
        fflush(stderr);
        dup2(fSaved, STDERR_FILENO);
        close(fSaved);
    }

private:
    int fSaved;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/settings_fuzzer.XXXXXX";
    if (!mkdtemp(pattern))
        Broken("cannot make a folder", pattern);
    sRoot = pattern;
    sConfig = sRoot + "/config";
    sElsewhere = sRoot + "/elsewhere";
    setenv("XDG_CONFIG_HOME", sConfig.c_str(), 1);
    atexit([] {
        std::error_code ignored;
        fs::remove_all(sRoot, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (sConfig.empty())
        LLVMFuzzerInitialize(nullptr, nullptr);
    if (size == 0)
        return 0;
    Kind kind = Kind(data[0] % kKinds);
    bool store = data[0] & 0x80;
    const uint8_t* content = data + 1;
    size_t length = size - 1;

    std::error_code ignored;
    fs::remove_all(sConfig, ignored);
    fs::remove_all(sElsewhere, ignored);
    fs::create_directories(sConfig);
    fs::create_directories(sElsewhere);
    std::string file = sConfig + "/" + SETTINGS_FILE_NAME;
    std::string target = kind == kLink ? sElsewhere + "/choice" : file;
    switch (kind) {
    case kFile:
        Write(file, content, length);
        break;
    case kLink:
        Write(target, content, length);
        symlink(target.c_str(), file.c_str());
        break;
    case kMissing:
        break;
    case kPipe:
        mkfifo(file.c_str(), 0600);
        break;
    case kFolder:
        mkdir(file.c_str(), 0700);
        break;
    default:
        break;
    }

    int choice;
    {
        QuietErrors quiet;
        choice = GetLastSetting();
    }
    bool hasFile = kind == kFile || kind == kLink;
    int expected
        = hasFile && length > 0 && content[0] >= '1' && content[0] <= '5' ? content[0] - '0' : 1;
    if (choice != expected)
        Broken("the wrong choice", std::to_string(choice) + " for " + std::to_string(expected));
    if (hasFile && Read(target) != std::string(reinterpret_cast<const char*>(content), length))
        Broken("reading changed the file", target);
    if (kind == kMissing && Read(file) != "1")
        Broken("the first run did not leave \"1\"", Read(file));

    if (store) {
        int next = 1 + (length > 0 ? content[length - 1] : 0) % 5;
        {
            QuietErrors quiet;
            SaveLastChoice(next);
        }
        struct stat info;
        if (kind == kPipe || kind == kFolder) {
            if (lstat(file.c_str(), &info) != 0
                || (kind == kPipe ? !S_ISFIFO(info.st_mode) : !S_ISDIR(info.st_mode)))
                Broken("a store replaced what is no regular file", file);
        } else if (Read(target) != std::to_string(next)) {
            Broken("the store left something else", Read(target));
        }
        if (kind == kLink && (lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)))
            Broken("a store replaced the link", file);
    }
    return 0;
}
