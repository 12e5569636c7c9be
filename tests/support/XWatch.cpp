// SPDX-License-Identifier: MIT
#include "XWatch.h"

#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xfixes.h>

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
    fRequestFrameExtents = Intern("_NET_REQUEST_FRAME_EXTENTS");
    fFrameExtents = Intern("_NET_FRAME_EXTENTS");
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

void XWatch::SelectSelection(const char* selection)
{
    if (!fConnection)
        return;
    const xcb_query_extension_reply_t* extension
        = xcb_get_extension_data(fConnection, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return;
    free(xcb_xfixes_query_version_reply(fConnection,
        xcb_xfixes_query_version(fConnection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
        nullptr));
    // The events only wake the waits, which then look at the facts again.
    xcb_xfixes_select_selection_input(fConnection, fRoot, Intern(selection),
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
            | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(fConnection);
}

void XWatch::_Handle(const xcb_generic_event_t* event)
{
    fEvents++;
    uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CONFIGURE_NOTIFY) {
        auto* notify = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (notify->window == fRequestor)
            fAnswered = true;
    } else if (type == XCB_PROPERTY_NOTIFY) {
        auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->window == fRequestor && notify->atom == fFrameExtents)
            fAnswered = true;
    }
    if (fDamage != 0 && event->response_type == fDamageNotify)
        fDamaged = true;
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

bool XWatch::_WatchDamage()
{
    if (!fConnection)
        return false;
    if (fDamage != 0)
        return true;
    const xcb_query_extension_reply_t* extension
        = xcb_get_extension_data(fConnection, &xcb_damage_id);
    if (!extension || !extension->present)
        return false;
    free(xcb_damage_query_version_reply(fConnection,
        xcb_damage_query_version(fConnection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    fDamage = xcb_generate_id(fConnection);
    fDamageNotify = uint8_t(extension->first_event + XCB_DAMAGE_NOTIFY);
    // One report each time the damage goes from nothing to something: each look empties
    // it again.
    xcb_damage_create(fConnection, fDamage, fRoot, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    return true;
}

bool XWatch::WaitUntilShown(const std::function<bool()>& fact, Clock::time_point deadline)
{
    if (!_WatchDamage()) {
        for (;;) {
            if (fact())
                return true;
            if (Clock::now() >= deadline)
                return false;
            poll(nullptr, 0, 10);
        }
    }
    for (;;) {
        // The damage is emptied, and the server has done so, before the fact looks at the
        // screen: whatever is drawn after that look is reported.
        xcb_damage_subtract(fConnection, fDamage, XCB_NONE, XCB_NONE);
        free(xcb_get_input_focus_reply(fConnection, xcb_get_input_focus(fConnection), nullptr));
        uint64_t seen = fEvents;
        if (fact())
            return true;
        if (!WaitUntil([&] { return fEvents != seen; }, deadline))
            return fact();
    }
}

bool XWatch::WaitForStillScreen(int quietMs, Clock::time_point deadline)
{
    if (!_WatchDamage())
        return false;
    for (;;) {
        fDamaged = false;
        xcb_damage_subtract(fConnection, fDamage, XCB_NONE, XCB_NONE);
        xcb_flush(fConnection);
        Clock::time_point quietEnd = Clock::now() + std::chrono::milliseconds(quietMs);
        if (quietEnd > deadline)
            return false;
        WaitUntil([&] { return fDamaged; }, quietEnd);
        if (!fDamaged)
            return true;
        if (xcb_connection_has_error(fConnection))
            return false;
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
        if (WaitUntil([&] { return fAnswered; }, again, endFd))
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
    // manager started may be among those it ignores as it starts), which hears what
    // becomes of it. It is asked to move, and how large its frame would be: most window
    // managers answer both, some one only (fluxbox tells no frame of a window it does
    // not manage), and either answer is an answer to this question, about this window.
    if (fRequestor != XCB_NONE)
        xcb_destroy_window(fConnection, fRequestor);
    fRequestor = xcb_generate_id(fConnection);
    uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(fConnection, XCB_COPY_FROM_PARENT, fRequestor, fRoot, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    fAnswered = false;
    uint32_t x = 1;
    xcb_configure_window(fConnection, fRequestor, XCB_CONFIG_WINDOW_X, &x);
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = fRequestor;
    message.type = fRequestFrameExtents;
    xcb_send_event(fConnection, 0, fRoot,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(fConnection);
}
