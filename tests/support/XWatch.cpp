// SPDX-License-Identifier: MIT
#include "XWatch.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

XWatch::XWatch(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    fConnection = c;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    fRoot = screen->root;
    xcb_flush(c);
}

XWatch::~XWatch()
{
    if (fConnection)
        xcb_disconnect(fConnection);
}

xcb_atom_t XWatch::Intern(const char* name) const
{
    if (!fConnection)
        return XCB_NONE;
    xcb_atom_t atom = XCB_NONE;
    if (xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            fConnection, xcb_intern_atom(fConnection, 0, uint16_t(strlen(name)), name), nullptr)) {
        atom = reply->atom;
        free(reply);
    }
    return atom;
}

void XWatch::Select(xcb_window_t window, uint32_t mask)
{
    if (!fConnection)
        return;
    uint32_t current = 0;
    if (xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            fConnection, xcb_get_window_attributes(fConnection, window), nullptr)) {
        current = reply->your_event_mask;
        free(reply);
    }
    uint32_t value = current | mask;
    xcb_change_window_attributes(fConnection, window, XCB_CW_EVENT_MASK, &value);
    xcb_flush(fConnection);
}

void XWatch::_Handle(const xcb_generic_event_t* event)
{
    if ((event->response_type & 0x7f) == XCB_CONFIGURE_NOTIFY) {
        auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (notify->window == fRequestor)
            fAnswered = uint32_t(std::max<int>(notify->x, 0));
    }
}

bool XWatch::WaitUntil(const std::function<bool()>& fact, Clock::time_point deadline, int endFd)
{
    if (!fConnection)
        return false;
    for (;;) {
        if (fact())
            return true;
        if (xcb_connection_has_error(fConnection))
            return false;
        // Events already read (while the fact waited for its replies) first, then those
        // in the socket; only when none is left does the wait sleep.
        bool any = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(fConnection)) {
            _Handle(event);
            free(event);
            any = true;
        }
        if (any)
            continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return fact();
        pollfd fds[2]
            = { { xcb_get_file_descriptor(fConnection), POLLIN, 0 }, { endFd, POLLIN, 0 } };
        int n = poll(fds, endFd >= 0 ? 2 : 1, int(std::min<long long>(left.count(), 60000)));
        if (n < 0 && errno != EINTR)
            return false;
        if (endFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            return fact();
    }
}

bool XWatch::RoundTripThroughWindowManager(Clock::time_point deadline, int endFd)
{
    if (!fConnection)
        return false;
    // A window manager may drop what it was asked while it was starting (openbox drops
    // what came as it finished), so a question that has had no answer a while later is
    // asked again, until the deadline: the fact waited for is still the answer.
    for (;;) {
        _AskToMove();
        Clock::time_point again = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
        if (WaitUntil([&] { return fAnswered == fAsked; }, again, endFd))
            return true;
        if (Clock::now() >= deadline || xcb_connection_has_error(fConnection))
            return false;
        if (endFd >= 0) {
            pollfd ending = { endFd, POLLIN, 0 };
            if (poll(&ending, 1, 0) > 0)
                return false;
        }
    }
}

void XWatch::_AskToMove()
{
    // A window never mapped, made for the question (one that existed before the window
    // manager started may be among those it ignores as it starts), which hears where it
    // went. Each question moves it somewhere else: the round trip is over when the
    // window stands where the last one asked.
    if (fRequestor != XCB_NONE)
        xcb_destroy_window(fConnection, fRequestor);
    fRequestor = xcb_generate_id(fConnection);
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_create_window(fConnection, XCB_COPY_FROM_PARENT, fRequestor, fRoot, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    fAsked = (fAsked % 1000) + 1;
    fAnswered = 0;
    uint32_t x = fAsked;
    xcb_configure_window(fConnection, fRequestor, XCB_CONFIG_WINDOW_X, &x);
    xcb_flush(fConnection);
}
