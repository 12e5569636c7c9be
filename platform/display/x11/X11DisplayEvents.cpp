// SPDX-License-Identifier: MIT
// The event thread of the X11 display: it reads the connection's events and posts them
// to the windows as the kits' messages.
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Message.h"
#include "X11Display.h"
#include "X11Window.h"
#include "XcbReply.h"

namespace BPrivate {

namespace {

    uint32 buttons_from_state(uint16 state)
    {
        uint32 buttons = 0;
        if (state & XCB_BUTTON_MASK_1)
            buttons |= B_PRIMARY_MOUSE_BUTTON;
        if (state & XCB_BUTTON_MASK_2)
            buttons |= B_TERTIARY_MOUSE_BUTTON;
        if (state & XCB_BUTTON_MASK_3)
            buttons |= B_SECONDARY_MOUSE_BUTTON;
        return buttons;
    }

    uint32 button_bit(uint8 button)
    {
        switch (button) {
        case 1:
            return B_PRIMARY_MOUSE_BUTTON;
        case 2:
            return B_TERTIARY_MOUSE_BUTTON;
        case 3:
            return B_SECONDARY_MOUSE_BUTTON;
        default:
            return 0;
        }
    }

    bool debugging()
    {
        static const bool enabled = [] {
            const char* value = getenv("CALVENTIDE_X11_DEBUG");
            return value && *value && value[0] != '0';
        }();
        return enabled;
    }

} // namespace

void X11Display::_ReadLoop()
{
    // What start-up asked for has arrived by the first window; the thread takes what
    // its handlers need before the first event.
    Atoms();
    RenderFormat();

    xcb_generic_event_t* held = nullptr;
    // The total when poll() last found the socket readable.
    uint64_t readWhenWoken = ~uint64_t(0);
    for (;;) {
        // The total is taken before the queue is found empty: whatever another thread
        // reads after it makes the total larger, and that thread then wakes this one.
        uint64_t readBefore = xcb_total_read(fConnection);
        xcb_generic_event_t* event = held ? held : xcb_poll_for_event(fConnection);
        held = nullptr;
        if (!event) {
            if (fStopping)
                return;
            if (xcb_connection_has_error(fConnection))
                _ConnectionLost();
            // The grabs' answers are read between events; reading them may have read
            // events too, which are handled before the thread sleeps.
            int timeout = _FollowGrabs();
            if (xcb_total_read(fConnection) != readBefore)
                continue;
            // Readable, yet nothing was read: another thread waiting in xcb has the
            // reading to do (xcb leaves it to that thread), and is given the processor.
            if (readBefore == readWhenWoken)
                sched_yield();
            fReadSeen.store(readBefore, std::memory_order_release);
            readWhenWoken = _WaitForSocket(timeout) ? readBefore : ~uint64_t(0);
            if (fStopping)
                return;
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MOTION_NOTIFY) {
            // Only the last of a run of motions over one window matters.
            auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            while (xcb_generic_event_t* next = xcb_poll_for_queued_event(fConnection)) {
                auto* nextMotion = reinterpret_cast<xcb_motion_notify_event_t*>(next);
                if ((next->response_type & 0x7f) == XCB_MOTION_NOTIFY
                    && nextMotion->event == motion->event) {
                    free(event);
                    event = next;
                    motion = nextMotion;
                    continue;
                }
                held = next;
                break;
            }
        }
        _HandleEvent(event);
        free(event);
        if (fStopping) {
            free(held);
            return;
        }
    }
}

void X11Display::_HandleEvent(xcb_generic_event_t* event)
{
    switch (event->response_type & 0x7f) {
    case 0:
        // Errors of requests nobody waits on: a focus given to a window another client
        // has just taken off the screen, a segment the server refused. Each is handled where it
        // matters; here they are only reported on request.
        if (debugging()) {
            auto* error = reinterpret_cast<xcb_generic_error_t*>(event);
            fprintf(stderr, "%s: X error %d, request %d.%d, resource 0x%x\n",
                program_invocation_short_name, error->error_code, error->major_code,
                error->minor_code, error->resource_id);
        }
        break;
    case XCB_BUTTON_PRESS:
        _HandleButton(reinterpret_cast<xcb_button_press_event_t*>(event), true);
        break;
    case XCB_BUTTON_RELEASE:
        _HandleButton(reinterpret_cast<xcb_button_press_event_t*>(event), false);
        break;
    case XCB_MOTION_NOTIFY:
        _HandleMotion(reinterpret_cast<xcb_motion_notify_event_t*>(event));
        break;
    case XCB_KEY_PRESS:
        _HandleKey(reinterpret_cast<xcb_key_press_event_t*>(event), true);
        break;
    case XCB_KEY_RELEASE:
        _HandleKey(reinterpret_cast<xcb_key_press_event_t*>(event), false);
        break;
    case XCB_EXPOSE:
        _HandleExpose(reinterpret_cast<xcb_expose_event_t*>(event));
        break;
    case XCB_FOCUS_IN:
        _HandleFocus(reinterpret_cast<xcb_focus_in_event_t*>(event), true);
        break;
    case XCB_FOCUS_OUT:
        _HandleFocus(reinterpret_cast<xcb_focus_in_event_t*>(event), false);
        break;
    case XCB_MAP_NOTIFY: {
        // Reported to the window itself, or as a child of the root.
        auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (map->event == map->window)
            _HandleMap(map->window, true);
        else if (map->event == fRoot)
            _HandleRootChild(map->window);
        break;
    }
    case XCB_UNMAP_NOTIFY: {
        auto* unmap = reinterpret_cast<xcb_unmap_notify_event_t*>(event);
        if (unmap->event == unmap->window)
            _HandleMap(unmap->window, false);
        break;
    }
    case XCB_DESTROY_NOTIFY: {
        // Reported to the window itself, and to the root for its children: heeded once.
        auto* destroy = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        if (destroy->event == destroy->window)
            _HandleDestroy(destroy->window);
        break;
    }
    case XCB_CLIENT_MESSAGE:
        _HandleClientMessage(reinterpret_cast<xcb_client_message_event_t*>(event));
        break;
    case XCB_CONFIGURE_NOTIFY:
        _HandleRootConfigure(reinterpret_cast<xcb_configure_notify_event_t*>(event));
        break;
    default:
        fKeyboard.HandleEvent(event);
        break;
    }
}

void X11Display::_HandleButton(xcb_button_press_event_t* event, bool press)
{
    // Wheel steps (buttons 4 to 7) and extra buttons are not the kits' business.
    uint32 bit = button_bit(event->detail);
    if (!bit)
        return;
    uint32 buttons = buttons_from_state(event->state);
    buttons = press ? (buttons | bit) : (buttons & ~bit);
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(event->event);
    _Carry(fStack.Mouse(press ? B_MOUSE_DOWN : B_MOUSE_UP, mapping ? mapping->window : nullptr,
               BPoint(event->root_x, event->root_y), buttons,
               X11Keyboard::ModifiersFromState(event->state)),
        event->time);
}

void X11Display::_HandleMotion(xcb_motion_notify_event_t* event)
{
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(event->event);
    fStack.Mouse(B_MOUSE_MOVED, mapping ? mapping->window : nullptr,
        BPoint(event->root_x, event->root_y), buttons_from_state(event->state),
        X11Keyboard::ModifiersFromState(event->state));
}

void X11Display::_HandleKey(xcb_key_press_event_t* event, bool press)
{
    // The keymap is read when the first key comes, not at start-up, where it would only
    // compete with the program's first windows for the connection.
    if (!fKeyboardLoaded) {
        fKeyboardLoaded = true;
        fKeyboard.Setup(fConnection);
    }
    std::string bytes = fKeyboard.Translate(event->detail, event->state);
    uint32 modifiers = X11Keyboard::ModifiersFromState(event->state);
    if (press) {
        fKeyBytes[event->detail] = bytes;
    } else if (!fKeyBytes[event->detail].empty()) {
        bytes = fKeyBytes[event->detail];
        fKeyBytes[event->detail].clear();
    }
    // Modifier keys and dead keys type nothing and send nothing.
    if (bytes.empty())
        return;
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(event->event);
    DisplayWindow* window = mapping ? mapping->window : nullptr;
    // While the program holds the keyboard, a key goes to the window the stack has the
    // focus on, wherever the server reported it (to the grab window when another client
    // took the focus).
    if (_HoldingCover())
        window = fStack.FocusTargetFor(fStack.Focus() ? fStack.Focus() : window);
    fStack.Key(press ? B_KEY_DOWN : B_KEY_UP, window, bytes.c_str(), event->detail, modifiers);
}

void X11Display::_HandleExpose(xcb_expose_event_t* event)
{
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(event->window);
    if (!mapping)
        return;
    mapping->exposed.Include(
        BRect(event->x, event->y, event->x + event->width - 1, event->y + event->height - 1));
    // More exposures of this window follow: gather them into one.
    if (event->count > 0)
        return;
    // The last request the server had carried out when it found the window exposed.
    uint32 sequence = reinterpret_cast<xcb_generic_event_t*>(event)->full_sequence;
    Region exposed(mapping->exposed);
    mapping->exposed.MakeEmpty();
    // The first exposure means the window is really on the screen: the moment to give it
    // the focus, if its map did not.
    if (mapping->focusPending && fStack.IsShown(mapping->window))
        _Focus(*mapping, XCB_CURRENT_TIME);
    Region missing = mapping->window->_Repaint(exposed, sequence);
    xcb_flush(fConnection);
    for (const BRect& rect : missing.Rects()) {
        BMessage message(_UPDATE_);
        message.AddRect("_exposed", rect);
        mapping->window->Target().SendMessage(&message);
    }
}

void X11Display::_HandleFocus(xcb_focus_in_event_t* event, bool in)
{
    // Grabs (an open menu) move the keyboard for a while without changing which window
    // is active; focus that follows the pointer into a window is not activation either.
    if (event->mode == XCB_NOTIFY_MODE_GRAB || event->mode == XCB_NOTIFY_MODE_UNGRAB)
        return;
    if (event->detail == XCB_NOTIFY_DETAIL_POINTER || event->detail == XCB_NOTIFY_DETAIL_INFERIOR)
        return;
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(event->event);
    if (!mapping)
        return;
    if (in)
        mapping->focusPending = false;
    _Carry(
        in ? fStack.FocusIn(mapping->window) : fStack.FocusOut(mapping->window), XCB_CURRENT_TIME);
}

void X11Display::_HandleMap(xcb_window_t xWindow, bool mapped)
{
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(xWindow);
    if (!mapping)
        return;
    mapping->mapped = mapped;
    if (!mapped) {
        _Restore(*mapping);
        return;
    }
    if (mapping->focusPending && fStack.IsShown(mapping->window))
        _Focus(*mapping, XCB_CURRENT_TIME);
    xcb_flush(fConnection);
}

void X11Display::_HandleRootChild(xcb_window_t child)
{
    // Another client's window was mapped or restacked: while the program holds the screen,
    // nothing stands in front of its windows. (Their own changes need no mending.)
    MutexLocker guard(fLock);
    if (_Find(child) || !_HoldingCover())
        return;
    for (const auto& [id, mapping] : fWindows) {
        for (const Extension& extension : mapping.extensions) {
            if (extension.window == child)
                return;
        }
    }
    _RaiseAll();
}

void X11Display::_HandleDestroy(xcb_window_t xWindow)
{
    // Our own windows leave the table before they are destroyed: this one was destroyed
    // by another client. It cannot come back, so the program hears of it as of a close.
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(xWindow);
    if (!mapping)
        return;
    mapping->mapped = false;
    fStack.CloseRequest(mapping->window);
}

void X11Display::_HandleClientMessage(xcb_client_message_event_t* event)
{
    if (event->window == fLeader && event->type == Atoms()[X11Atoms::_CALVENTIDE_WAKE]) {
        // A marker: from SyncEvents, or from another client (a test watching the
        // program from outside), which asks for it back as a property of the leader.
        if (event->data.data32[1] == 1) {
            uint32 marker = event->data.data32[0];
            xcb_change_property(fConnection, XCB_PROP_MODE_REPLACE, fLeader, event->type,
                XCB_ATOM_CARDINAL, 32, 1, &marker);
            xcb_flush(fConnection);
            return;
        }
        MutexLocker guard(fMarkerLock);
        fMarkerSeen = std::max(fMarkerSeen, event->data.data32[0]);
        fMarkerMet.notify_all();
        return;
    }
    if (event->format != 32 || event->type != Atoms()[X11Atoms::WM_PROTOCOLS])
        return;
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(event->window);
    if (!mapping)
        return;
    if (event->data.data32[0] == Atoms()[X11Atoms::WM_DELETE_WINDOW])
        fStack.CloseRequest(mapping->window);
}

void X11Display::_HandleRootConfigure(xcb_configure_notify_event_t* event)
{
    if (event->window != fRoot) {
        if (event->event == fRoot)
            _HandleRootChild(event->window);
        return;
    }
    bool grew = event->width > fScreenWidth || event->height > fScreenHeight;
    fScreenWidth = event->width;
    fScreenHeight = event->height;
    if (grew)
        _FollowGrowth();
}

} // namespace BPrivate
