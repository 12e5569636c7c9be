// SPDX-License-Identifier: MIT
#include "X11DisplayName.h"

#include <xcb/xcb.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace BPrivate {

// Lets xcb split the name, then searches the raw text again for a protocol prefix and builds the
// key from the normalised parts. The result is written only after all checks have passed, so a
// false return leaves it untouched.
bool parse_x11_display_name(const char* name, X11DisplayName* parsed)
{
    if (!name || !*name)
        return false;
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (!xcb_parse_display(name, &host, &display, &screen))
        return false;
    std::string hostName = host ? host : "";
    free(host);
    if (display < 0)
        return false;
    // xcb drops a "protocol/" prefix; only "unix/" keeps the name on the local socket.
    const char* slash = strchr(name, '/');
    const char* colon = strrchr(name, ':');
    std::string protocol;
    // A name that begins with a slash gets no protocol, nor does one whose first slash follows the
    // last colon.
    if (slash && colon && slash < colon && name[0] != '/')
        protocol.assign(name, size_t(slash - name));
    for (char& c : hostName)
        c = char(tolower(static_cast<unsigned char>(c)));
    bool local
        = (hostName.empty() || hostName == "unix") && (protocol.empty() || protocol == "unix");
    // "tcp/Host:1.2" gives the key "tcp/host:1.2", while "unix:0" gives ":0.0".
    parsed->host = local ? std::string() : (protocol.empty() ? "" : protocol + "/") + hostName;
    parsed->display = display;
    parsed->screen = screen;
    parsed->key = parsed->host + ":" + std::to_string(display) + "." + std::to_string(screen);
    return true;
}

} // namespace BPrivate
