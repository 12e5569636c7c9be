// SPDX-License-Identifier: MIT
// The owner of what xcb hands back from a `*_reply()` call, a request check or an event
// loop: memory from malloc that the caller frees. Held in an XcbReply it is freed on
// every way out of the scope.
//
//     XcbReply<xcb_get_geometry_reply_t> geometry
//         = await_reply(xcb_get_geometry_reply, c, xcb_get_geometry(c, window));
//     if (!geometry)
//         return;
//
// Every wait for an answer of the server goes through await_reply or await_check, or holds
// xcb_wait_lock() around a library call that waits inside (xkbcommon-x11's), so that in
// the process one thread at a time waits. libxcb 1.15 (Debian 12) loops for good, holding
// its connection's lock, when two threads wait for replies at once and the later
// request's wait ends first: it walks its list of waiting threads without moving along
// it. Nothing else is locked while this lock is held.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include "Mutex.h"

namespace BPrivate {

struct FreeWithFree {
    void operator()(void* memory) const { free(memory); }
};

template <typename T> using XcbReply = std::unique_ptr<T, FreeWithFree>;

inline Mutex& xcb_wait_lock()
{
    static Mutex lock;
    return lock;
}

template <typename Reply, typename Cookie>
XcbReply<Reply> await_reply(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
    xcb_connection_t* connection, Cookie cookie, xcb_generic_error_t** error = nullptr)
{
    MutexLocker guard(xcb_wait_lock());
    return XcbReply<Reply>(read(connection, cookie, error));
}

// The error of a checked request, null when it succeeded.
inline XcbReply<xcb_generic_error_t> await_check(
    xcb_connection_t* connection, xcb_void_cookie_t cookie)
{
    MutexLocker guard(xcb_wait_lock());
    return XcbReply<xcb_generic_error_t>(xcb_request_check(connection, cookie));
}

// Every request before it has been carried out once this returns.
inline void await_server(xcb_connection_t* connection)
{
    await_reply(xcb_get_input_focus_reply, connection, xcb_get_input_focus(connection));
}

} // namespace BPrivate
