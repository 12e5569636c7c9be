// SPDX-License-Identifier: MIT
#include "X11Atoms.h"

#include <cstdlib>
#include <cstring>

#include "XcbReply.h"

namespace BPrivate {

namespace {

    // Indexed by X11Atoms::Name, so the order must match the enum; a name left out would shift the
    // later ones and leave a null pointer for strlen.
    const char* const kNames[X11Atoms::COUNT] = {
        "WM_PROTOCOLS",
        "WM_DELETE_WINDOW",
        "WM_CLIENT_LEADER",
        "UTF8_STRING",
        "_NET_WM_NAME",
        "_NET_WM_PID",
        "_NET_WM_ICON",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",
        "_NET_WM_BYPASS_COMPOSITOR",
        "_CALVENTIDE_WAKE",
    };

} // namespace

void X11Atoms::Request(xcb_connection_t* connection)
{
    // The 0 is only_if_exists: the server creates an atom nobody has named yet.
    for (int i = 0; i < COUNT; i++)
        fCookies[i] = xcb_intern_atom(connection, 0, uint16_t(strlen(kNames[i])), kNames[i]);
}

void X11Atoms::Collect(xcb_connection_t* connection)
{
    // A cookie yields its reply only once, so X11Display::Atoms() runs this under call_once.
    for (int i = 0; i < COUNT; i++) {
        XcbReply<xcb_intern_atom_reply_t> reply
            = await_reply(xcb_intern_atom_reply, connection, fCookies[i]);
        fAtoms[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
}

} // namespace BPrivate
