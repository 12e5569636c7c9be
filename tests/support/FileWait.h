// SPDX-License-Identifier: MIT
// Waiting for files that another process makes or writes (a socket, a mark, a log): the
// wait sleeps on inotify events of the folder that holds them, and looks again after each.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Whether `fact` (about files in `folder`) holds, now or within `timeoutMs`: it is looked
// at again after each file made, written, moved or changed in the folder, and when
// `endFd` (another thing to wait on, such as a process's pidfd; -1 for none) becomes
// readable, after which the wait ends.
bool wait_in_folder(
    const std::string& folder, const std::function<bool()>& fact, int timeoutMs, int endFd = -1);

// The lines of `path` that end in a newline; a line still being written, in more than one
// piece, is left out until its newline is there.
std::vector<std::string> complete_lines(const std::string& path);

// Whether `path` exists, now or within `timeoutMs`. The folder that is to hold it must
// exist already.
bool wait_for_file(const std::string& path, int timeoutMs);
