// SPDX-License-Identifier: MIT
// The owner of what xcb hands back from a `*_reply()` call, a request check or an event
// loop: memory from malloc that the caller frees. Held in an XcbReply it is freed on
// every way out of the scope.
//
//     XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, cookie, nullptr));
//     if (!geometry)
//         return;
#pragma once

#include <cstdlib>
#include <memory>

namespace BPrivate {

struct FreeWithFree {
    void operator()(void* memory) const { free(memory); }
};

template <typename T> using XcbReply = std::unique_ptr<T, FreeWithFree>;

} // namespace BPrivate
