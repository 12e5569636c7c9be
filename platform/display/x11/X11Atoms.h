// SPDX-License-Identifier: MIT
// The atoms the X11 back end uses, interned in one batch: every request goes out at
// once when the connection opens and the replies are collected when first needed, so
// naming them costs a single round trip at most.
#pragma once

#include <xcb/xcb.h>

namespace BPrivate {

class X11Atoms {
public:
    // The atoms by name; the predefined ones (WM_NAME, WM_CLASS, ...) come from xproto.h.
    enum Name {
        WM_PROTOCOLS,
        WM_DELETE_WINDOW,
        WM_CLIENT_LEADER,
        UTF8_STRING,
        _NET_WM_NAME,
        _NET_WM_PID,
        _NET_WM_ICON,
        _NET_WM_WINDOW_TYPE,
        _NET_WM_WINDOW_TYPE_POPUP_MENU,
        _NET_WM_BYPASS_COMPOSITOR,
        // A private message the back end sends itself to wake its event thread.
        _CALVENTIDE_WAKE,
        COUNT
    };

    // Sends the intern requests; no reply is awaited.
    void Request(xcb_connection_t* connection);
    // Collects the replies. Atoms that could not be interned stay XCB_ATOM_NONE.
    void Collect(xcb_connection_t* connection);

    xcb_atom_t operator[](Name name) const { return fAtoms[name]; }

private:
    xcb_intern_atom_cookie_t fCookies[COUNT] = {};
    xcb_atom_t fAtoms[COUNT] = {};
};

} // namespace BPrivate
