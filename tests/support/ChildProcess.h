// SPDX-License-Identifier: MIT
// Starting a helper process from a test (a server, a compositor, a tool): everything the
// child needs is prepared before fork, since between fork and exec only async-signal-safe
// calls may be made in a process with other threads. The child ends with the test
// process, whatever becomes of the test.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

struct ChildSpec {
    std::vector<std::string> argv;
    // The whole environment of the child.
    std::vector<std::string> environment;
    // Standard input, output and error; -1: /dev/null.
    int inFd = -1;
    int outFd = -1;
    int errFd = -1;
    // A descriptor to keep open across exec (Xvfb's -displayfd).
    int keepFd = -1;
    // Another user (and group) to run as, from a test that runs as root.
    std::optional<uid_t> uid;
    gid_t gid = 0;
};

// The child's process id; -1 when fork failed. A program that cannot be run ends the
// child with status 127 (126 when the user cannot be taken on).
pid_t spawn_child(const ChildSpec& spec);

// Waits for a child of this process to end, and reaps it: its exit status (128 + signal
// when a signal ended it; -1 when it is no child of this process), or nullopt when it
// still runs after `timeoutMs` (it is left running then). The wait sleeps on the process's own
// descriptor (a pidfd), so it ends the moment the child does.
std::optional<int> wait_child(pid_t pid, int timeoutMs);
