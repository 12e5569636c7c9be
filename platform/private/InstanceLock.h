// One running instance per display: an advisory lock (flock) on a file in
// $XDG_RUNTIME_DIR named after the program and the display. The kernel lets it go when
// the process ends, however it ends, so a crash never blocks a later start.
#pragma once

#include <string>

namespace BPrivate {

enum class InstanceClaim {
    // This process holds the lock now, until it ends.
    kClaimed,
    // Another live process holds it.
    kHeldElsewhere,
    // No lock can be had here (no $XDG_RUNTIME_DIR, a file that cannot be made): the
    // caller decides, and a start had better go ahead.
    kUnavailable,
};

// Claims `name` on the display that `displayKey` names (a socket name, a display string).
InstanceClaim claim_instance_lock(const char* name, const std::string& displayKey);

} // namespace BPrivate
