// SPDX-License-Identifier: MIT
// Names the calling thread, as `top -H`, /proc/PID/task/*/comm and a debugger show it.
// Linux keeps 15 bytes of a name; longer ones are cut there.
#pragma once

#include <pthread.h>

#include <string>

namespace BPrivate {

inline void name_this_thread(const std::string& name)
{
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace BPrivate
