// SPDX-License-Identifier: MIT
#include "InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace BPrivate {

namespace {

    void append_escaped(std::string* out, const std::string& text)
    {
        static const char kHex[] = "0123456789ABCDEF";
        for (unsigned char c : text) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '.' || c == '_' || c == '-';
            if (plain) {
                out->push_back(char(c));
            } else {
                out->push_back('%');
                out->push_back(kHex[c >> 4]);
                out->push_back(kHex[c & 15]);
            }
        }
    }

    // The runtime directory, when it is one this process may trust with the lock.
    bool usable_runtime_directory(const char* path)
    {
        if (!path || path[0] != '/')
            return false;
        struct stat info;
        if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode))
            return false;
        return info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    }

} // namespace

std::string instance_lock_file_name(const char* name, const std::string& displayKey)
{
    std::string file;
    append_escaped(&file, name ? name : "");
    // '@' never comes out of the escaping, so it cannot be mistaken for part of either.
    file += '@';
    append_escaped(&file, displayKey);
    file += ".lock";
    return file;
}

InstanceClaim claim_instance_lock(const char* name, const std::string& displayKey)
{
    const char* directory = getenv("XDG_RUNTIME_DIR");
    if (!usable_runtime_directory(directory))
        return InstanceClaim::kUnavailable;
    std::string path = std::string(directory) + "/" + instance_lock_file_name(name, displayKey);
    // Never through a link, never blocking on something that is not a file, and never
    // handed on to the commands the program starts.
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return InstanceClaim::kUnavailable;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return InstanceClaim::kUnavailable;
    }
    int locked;
    do {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        int error = errno;
        close(fd);
        return error == EWOULDBLOCK ? InstanceClaim::kHeldElsewhere : InstanceClaim::kUnavailable;
    }
    // The descriptor stays open, and the lock held, until the process ends. The file
    // itself stays too: removing it would let a start that opened it just before hold a
    // lock on a file nobody else can find any more.
    return InstanceClaim::kClaimed;
}

} // namespace BPrivate
