// SPDX-License-Identifier: MIT
#include "Desk.h"

const std::vector<DeskMaker>& all_desks()
{
    // One line per back end.
    static const std::vector<DeskMaker> desks = {
        { "Headless", make_headless_desk },
        { "X11", [] { return make_x11_desk(false); } },
        { "X11Openbox", [] { return make_x11_desk(true); } },
        { "Wayland", make_wayland_desk },
    };
    return desks;
}

void PrintTo(const DeskMaker& desk, std::ostream* out)
{
    *out << desk.name;
}
