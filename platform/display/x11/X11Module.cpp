// SPDX-License-Identifier: MIT
// The X11 back end's entry point as a platform module: what the program's display chooser
// (display/Display.cpp) looks up once it has loaded the module.
#include <memory>
#include <string>

#include "Display.h"

extern "C" __attribute__((visibility("default"))) BPrivate::Display* calventide_open_x11_display(
    std::string* why)
{
    return BPrivate::open_x11_display(why).release();
}
