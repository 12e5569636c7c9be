// SPDX-License-Identifier: MIT
// What the X11 display knows of its screen beyond its size: the scale the user has chosen
// for it and the monitors it is made of.
#include <xcb/randr.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DisplayScale.h"
#include "X11Display.h"
#include "XcbReply.h"

namespace BPrivate {

// Answers two questions about the screen, its scale and the frame of its main monitor, from
// replies to requests whose cookies the display already holds. Each answer is worked out once, on
// first use, and kept, because an xcb reply can be collected only once. Environment variables can
// override what the server says, and since a bad value is reported inside the once block, its
// message appears at most once per display.
double X11Display::Scale()
{
    X11Display::ConnectionUse use(this);
    std::call_once(fScaleOnce, [this] {
        std::string resources;
        if (XcbReply<xcb_get_property_reply_t> reply
            = await_reply(xcb_get_property_reply, fConnection, fResourcesCookie)) {
            // Property data carries no terminating zero, so its length sets the string's end.
            // Without a reply the string stays empty and the environment alone is left to decide.
            resources.assign(static_cast<const char*>(xcb_get_property_value(reply.get())),
                size_t(xcb_get_property_value_length(reply.get())));
        }
        const char* override = getenv(kScaleVariable);
        bool badOverride = false;
        fScale = x11_scale(override, getenv("GDK_SCALE"), resources, &badOverride);
        if (badOverride) {
            fprintf(stderr, "%s: %s=%s is not a number from 1 to 4; ignored\n",
                program_invocation_short_name, kScaleVariable, override);
        }
    });
    return fScale;
}

BRect X11Display::PrimaryFrame()
{
    X11Display::ConnectionUse use(this);
    std::call_once(fMonitorsOnce, [this] {
        std::vector<MonitorInfo> monitors = _Monitors();
        const char* override = getenv(kMonitorVariable);
        bool unknown = false;
        fPrimary = placement_monitor(monitors, override, &unknown).value_or(BRect());
        if (unknown) {
            fprintf(stderr, "%s: %s=%s names no monitor of this screen; ignored\n",
                program_invocation_short_name, kMonitorVariable, override);
        }
    });
    // A monitor is within the screen; without one the screen is the monitor.
    BRect screen = ScreenFrame();
    // The kept frame is clipped at each call, so a screen frame that has changed since still
    // bounds the result.
    BRect primary = fPrimary & screen;
    return primary.IsValid() ? primary : screen;
}

std::vector<MonitorInfo> X11Display::_Monitors()
{
    std::vector<MonitorInfo> monitors;
    _AskExtensions();
    if (!fRandrAsked)
        return monitors;
    XcbReply<xcb_randr_query_version_reply_t> versionReply
        = await_reply(xcb_randr_query_version_reply, fConnection, fRandrVersionCookie);
    // The monitor list came with RandR 1.5: 1.4 fails this test, 1.5 and 2.0 pass.
    bool hasMonitors = versionReply
        && (versionReply->major_version > 1
            || (versionReply->major_version == 1 && versionReply->minor_version >= 5));
    // Collected whatever the version says, since the request behind the cookie has already gone
    // out.
    XcbReply<xcb_randr_get_monitors_reply_t> reply
        = await_reply(xcb_randr_get_monitors_reply, fConnection, fMonitorsCookie);
    if (!reply)
        return monitors;
    // Their names are atoms: asked for all at once when a monitor is to be found by name.
    bool named = getenv(kMonitorVariable) && *getenv(kMonitorVariable);
    std::vector<xcb_get_atom_name_cookie_t> names;
    if (hasMonitors) {
        for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(reply.get());
             it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* monitor = it.data;
            // Skipping before either list grows keeps names[i] matched to monitors[i] in the loop
            // below.
            if (monitor->width == 0 || monitor->height == 0)
                continue;
            // Right and bottom edges are inclusive: x 1920 with width 1280 spans 1920 to 3199.
            monitors.push_back(MonitorInfo { std::string(),
                BRect(monitor->x, monitor->y, monitor->x + monitor->width - 1,
                    monitor->y + monitor->height - 1),
                monitor->primary != 0 });
            if (named)
                names.push_back(xcb_get_atom_name(fConnection, monitor->name));
        }
    }
    reply.reset();
    // Runs zero times when no name was asked for. A failed reply leaves that monitor's name empty
    // but keeps its frame.
    for (size_t i = 0; i < names.size(); i++) {
        if (XcbReply<xcb_get_atom_name_reply_t> name
            = await_reply(xcb_get_atom_name_reply, fConnection, names[i])) {
            monitors[i].name.assign(xcb_get_atom_name_name(name.get()),
                size_t(xcb_get_atom_name_name_length(name.get())));
        }
    }
    return monitors;
}

} // namespace BPrivate
