// SPDX-License-Identifier: MIT
// A MIT-SHM segment: memory that this process and the X server both map, so images move
// between them without passing through the socket. Segments are memfd-backed and handed
// to the server as a file descriptor where it supports that (MIT-SHM 1.2), so nothing
// outlives the process; older servers get a System V segment, removed as soon as both
// sides have attached it.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <memory>

#include "SupportDefs.h"

namespace BPrivate {

class X11SharedMemory {
public:
    enum Kind {
        kFileDescriptor,
        kSystemV,
    };

    // Maps `size` bytes and asks the server to attach them. The attachment is confirmed
    // by Attached(), so that creating a segment costs no round trip of its own. The pages
    // are made present at once, in one call: they are all about to be written, and
    // faulting them in one by one costs several times as much.
    static std::unique_ptr<X11SharedMemory> Create(
        xcb_connection_t* connection, size_t size, Kind kind);
    // Makes the pages of [data, data + size) present, as far as the kernel allows.
    static void Populate(void* data, size_t size);
    ~X11SharedMemory();

    X11SharedMemory(const X11SharedMemory&) = delete;
    X11SharedMemory& operator=(const X11SharedMemory&) = delete;

    void* Data() const { return fData; }
    size_t Size() const { return fSize; }
    xcb_shm_seg_t Segment() const { return fSegment; }
    // Waits for the server's answer to the attach request the first time; false when
    // the server refused the segment (a client on another machine, for one).
    bool Attached();
    // Whether the server's answer is in, and whether it refused: a segment not yet
    // confirmed may be used at once, and the use repeated another way if it was refused.
    bool Confirmed() const { return fState != 0; }
    bool Refused() const { return fState < 0; }

private:
    X11SharedMemory() = default;

    xcb_connection_t* fConnection = nullptr;
    void* fData = nullptr;
    size_t fSize = 0;
    xcb_shm_seg_t fSegment = 0;
    int fSystemVId = -1;
    xcb_void_cookie_t fAttachCookie = {};
    int fState = 0; // 0 unconfirmed, 1 attached, -1 refused
};

} // namespace BPrivate
