// SPDX-License-Identifier: MIT
#include "FileWait.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

// Waits for a condition on files by testing it, sleeping until the folder changes, and testing it
// again. wait_for_file is that loop with an existence check as the condition, while complete_lines
// reads a file once without waiting. The condition runs at least once, even with a timeout of 0.
bool wait_in_folder(
    const std::string& folder, const std::function<bool()>& fact, int timeoutMs, int endFd)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    // Watched before the first look, so that nothing done in between is missed.
    if (watch >= 0
        && inotify_add_watch(watch, folder.c_str(),
               IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_ATTRIB | IN_CLOSE_WRITE)
            < 0) {
        close(watch);
        watch = -1;
    }
    bool held = false;
    for (;;) {
        if (fact()) {
            held = true;
            break;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        // Without inotify, the fact is looked at again every 10 ms.
        pollfd p[2] = { { watch, POLLIN, 0 }, { endFd, POLLIN, 0 } };
        poll(p, 2, watch >= 0 ? int(left.count()) : int(std::min<long long>(left.count(), 10)));
        // One last look, since a process may have made its file just before ending.
        if (endFd >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            held = fact();
            break;
        }
        // Unread events would make the next poll return at once. The descriptor is non-blocking,
        // so read fails once the queue is empty.
        char events[4096];
        while (watch >= 0 && read(watch, events, sizeof events) > 0) { }
    }
    if (watch >= 0)
        close(watch);
    return held;
}

bool wait_for_file(const std::string& path, int timeoutMs)
{
    size_t slash = path.rfind('/');
    // "/tmp/a" gives "/tmp", "/a" gives "/", and a bare "a" gives the current folder.
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    return wait_in_folder(
        folder, [&] { return access(path.c_str(), F_OK) == 0; }, timeoutMs);
}

std::vector<std::string> complete_lines(const std::string& path)
{
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    // "a\n\nb" yields "a" and an empty line, but not "b"; an unreadable file yields no lines.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}
