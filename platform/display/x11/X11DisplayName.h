// SPDX-License-Identifier: MIT
// What a display name such as ":0", "unix:0.1" or "host:10.0" says: which server and
// which of its screens. Names that certainly reach the same server and screen share one
// key, so that one instance of a program per screen can be told whatever name each start
// was given.
#pragma once

#include <string>

namespace BPrivate {

struct X11DisplayName {
    // The host as written, lower-cased; empty for the local socket.
    std::string host;
    int display = 0;
    int screen = 0;
    // ":0.0" for the local socket, "host:0.0" otherwise.
    std::string key;
};

// Parses a name the way xcb does. False when it is no display name xcb could connect to.
// ":0", ":0.0", "unix:0" and "unix/:0.0" are one local server's screen 0; a host name,
// "localhost" included, stays as it is, since a server reached through TCP need not be
// the one behind the local socket (a forwarded display is not).
bool parse_x11_display_name(const char* name, X11DisplayName* parsed);

} // namespace BPrivate
