#include "InstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace BPrivate {

namespace {

    // A file name part: anything but letters, digits, '.', '-' and '_' becomes '_', so
    // that a display key that is a path (an absolute WAYLAND_DISPLAY) names one file.
    std::string file_part(const std::string& text)
    {
        std::string part;
        for (char c : text) {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '.' || c == '-' || c == '_';
            part.push_back(plain ? c : '_');
        }
        return part;
    }

} // namespace

InstanceClaim claim_instance_lock(const char* name, const std::string& displayKey)
{
    const char* directory = getenv("XDG_RUNTIME_DIR");
    if (!directory || directory[0] != '/')
        return InstanceClaim::kUnavailable;
    std::string path = std::string(directory) + "/" + file_part(name ? name : "") + "@"
        + file_part(displayKey) + ".lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceClaim::kUnavailable;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? InstanceClaim::kHeldElsewhere : InstanceClaim::kUnavailable;
    }
    // The descriptor stays open for the rest of the process: the lock lasts as long.
    return InstanceClaim::kClaimed;
}

} // namespace BPrivate
