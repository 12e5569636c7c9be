// SPDX-License-Identifier: MIT
// Waiting for a file (a socket, a mark) that another process makes: the wait sleeps on
// inotify events of the folder that is to hold it, and looks again after each.
#pragma once

#include <string>

// Whether `path` exists, now or within `timeoutMs`. The folder that is to hold it must
// exist already.
bool wait_for_file(const std::string& path, int timeoutMs);
