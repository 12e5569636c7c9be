// SPDX-License-Identifier: MIT
// One running instance of a program per display, claimed with an advisory lock on a file
// in the user's runtime directory. The kernel drops the lock when the process ends,
// however it ends, so a crashed instance never keeps the next one out; and two starts at
// the same moment can never both win, since taking the lock is one atomic step.
#pragma once

#include <string>

namespace BPrivate {

enum class InstanceClaim {
    // This process holds the lock now, until it ends.
    kClaimed,
    // Another live process holds it.
    kHeldElsewhere,
    // No lock can be had: no usable runtime directory, or a file there that cannot be
    // opened or locked. The caller falls back to what its display can tell.
    kUnavailable,
};

// Takes an advisory lock, held until the process ends, on a file in $XDG_RUNTIME_DIR named
// after `name` and the display's canonical key. The directory is used only when it is
// the user's own and nobody else may write to it, as the base-directory convention
// requires; otherwise another user could hold the lock and keep every start out.
InstanceClaim claim_instance_lock(const char* name, const std::string& displayKey);

// The file name used for `name` and `displayKey`: both kept readable, with every byte
// that is not a letter, a digit, '.', '_' or '-' written as %XX, so that different pairs
// never share a file.
std::string instance_lock_file_name(const char* name, const std::string& displayKey);

} // namespace BPrivate
