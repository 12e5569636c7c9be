// The event thread of the X11 display: it reads the connection's events and posts them
// to the windows as the kits' messages.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Message.h"
#include "X11Display.h"
#include "X11Window.h"

namespace BPrivate {

namespace {

    // Two presses of one button closer than this in time and space make a double click.
    const xcb_timestamp_t kClickInterval = 400;
    const int kClickDistance = 4;
    // How often a window modal to all takes the focus back from another program, at most.
    const int32 kReclaimsPerSecond = 8;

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
    // What start-up asked for arrives while the main thread is busy; collect it here so
    // that the first window or capture finds it ready.
    Atoms();
    _PrepareCapture();
    xcb_flush(fConnection);

    xcb_generic_event_t* held = nullptr;
    for (;;) {
        xcb_generic_event_t* event = held ? held : xcb_wait_for_event(fConnection);
        held = nullptr;
        if (!event) {
            if (fStopping)
                return;
            _ConnectionLost();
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
        // Errors of requests nobody waits on: a focus given to a window a window manager
        // has not shown yet, a segment the server refused. Each is handled where it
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
    case XCB_MAP_NOTIFY:
        _HandleMap(reinterpret_cast<xcb_map_notify_event_t*>(event)->window, true);
        break;
    case XCB_UNMAP_NOTIFY:
        _HandleMap(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window, false);
        break;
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
    std::lock_guard<std::recursive_mutex> guard(fLock);
    X11Window* window = fGrab ? fGrab : _Find(event->event);
    if (!window)
        return;
    if (!fGrab && _Blocked(window)) {
        // A click on a window below a modal one goes nowhere; if a window manager raised
        // the clicked window, the modal ones go back in front, and keep the focus.
        if (press) {
            _Raise(window, false);
            if (X11Window* modal = _TopModal()) {
                if (modal->fMapped && !modal->fFocused)
                    _Focus(modal, event->time);
            }
            xcb_flush(fConnection);
        }
        return;
    }
    if (press && !fGrab && !window->Spec().isMenu) {
        // Without a window manager nobody else raises or focuses a clicked window.
        if (!(window->Spec().flags & B_AVOID_FRONT))
            _Raise(window, true);
        if (window->TakesFocus() && !window->fFocused)
            _Focus(window, event->time);
        xcb_flush(fConnection);
    }

    uint32 buttons = buttons_from_state(event->state);
    buttons = press ? (buttons | bit) : (buttons & ~bit);
    BMessage message(press ? B_MOUSE_DOWN : B_MOUSE_UP);
    message.AddPoint("screen_where", BPoint(event->root_x, event->root_y));
    message.AddInt32("buttons", int32(buttons));
    message.AddInt32("modifiers", int32(X11Keyboard::ModifiersFromState(event->state)));
    if (press) {
        bool again = event->detail == fLastClickButton && fClicks > 0
            && event->time - fLastClickTime <= kClickInterval
            && std::abs(event->root_x - fLastClickX) <= kClickDistance
            && std::abs(event->root_y - fLastClickY) <= kClickDistance;
        fClicks = again ? fClicks + 1 : 1;
        fLastClickTime = event->time;
        fLastClickButton = event->detail;
        fLastClickX = event->root_x;
        fLastClickY = event->root_y;
        message.AddInt32("clicks", fClicks);
    }
    window->Target().SendMessage(&message);
}

void X11Display::_HandleMotion(xcb_motion_notify_event_t* event)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    X11Window* window = fGrab ? fGrab : _Find(event->event);
    if (!window || (!fGrab && _Blocked(window)))
        return;
    BMessage message(B_MOUSE_MOVED);
    message.AddPoint("screen_where", BPoint(event->root_x, event->root_y));
    message.AddInt32("buttons", int32(buttons_from_state(event->state)));
    message.AddInt32("modifiers", int32(X11Keyboard::ModifiersFromState(event->state)));
    window->Target().SendMessage(&message);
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
    std::lock_guard<std::recursive_mutex> guard(fLock);
    X11Window* window = fGrab ? fGrab : _Find(event->event);
    if (!window || (!fGrab && _Blocked(window)))
        return;
    BMessage message(press ? B_KEY_DOWN : B_KEY_UP);
    message.AddString("bytes", bytes.c_str());
    message.AddInt32("key", event->detail);
    message.AddInt32("modifiers", int32(modifiers));
    window->Target().SendMessage(&message);
}

void X11Display::_HandleExpose(xcb_expose_event_t* event)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    X11Window* window = _Find(event->window);
    if (!window)
        return;
    window->fExposed.Include(
        BRect(event->x, event->y, event->x + event->width - 1, event->y + event->height - 1));
    // More exposures of this window follow: gather them into one.
    if (event->count > 0)
        return;
    Region exposed(window->fExposed);
    window->fExposed.MakeEmpty();
    // The first exposure means the window is really on the screen (a window manager
    // may map its frame some time after the window): the moment to give it the focus.
    if (window->fFocusPending && window->fShown)
        _Focus(window, XCB_CURRENT_TIME);
    Region missing = window->_Repaint(exposed);
    xcb_flush(fConnection);
    for (const BRect& rect : missing.Rects()) {
        BMessage message(_UPDATE_);
        message.AddRect("_exposed", rect);
        window->Target().SendMessage(&message);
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
    std::lock_guard<std::recursive_mutex> guard(fLock);
    X11Window* window = _Find(event->event);
    if (!window)
        return;
    if (in) {
        window->fFocusPending = false;
        if (_Blocked(window)) {
            // A window manager gave the focus to a window below a modal one: hand it on.
            X11Window* modal = _TopModal();
            if (modal && modal != window && modal->fMapped) {
                _Focus(modal, XCB_CURRENT_TIME);
                xcb_flush(fConnection);
            }
            return;
        }
        fFocus = window;
    } else {
        if (fFocus == window)
            fFocus = nullptr;
        // A window modal to all keeps the keyboard while it is shown: another
        // application's window that took it (a new one, mapped by a window manager that
        // focuses new windows) gives it back. Should another program insist as well, the
        // back end gives way after a few tries a second rather than fight it forever.
        if (window->Spec().feel == B_MODAL_ALL_WINDOW_FEEL && window->fShown && window->fMapped
            && window == _TopModal()) {
            auto now = std::chrono::steady_clock::now();
            if (now - fReclaimPeriod > std::chrono::seconds(1)) {
                fReclaimPeriod = now;
                fReclaims = 0;
            }
            if (fReclaims < kReclaimsPerSecond) {
                fReclaims++;
                _Focus(window, XCB_CURRENT_TIME);
                xcb_flush(fConnection);
            }
        }
    }
    if (window->fFocused == in)
        return;
    window->fFocused = in;
    BMessage message(B_WINDOW_ACTIVATED);
    message.AddBool("active", in);
    window->Target().SendMessage(&message);
}

void X11Display::_HandleMap(xcb_window_t xWindow, bool mapped)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    X11Window* window = _Find(xWindow);
    if (!window)
        return;
    window->fMapped = mapped;
    if (!mapped)
        return;
    if (window->fFocusPending && window->fShown) {
        _Focus(window, XCB_CURRENT_TIME);
        xcb_flush(fConnection);
    }
}

void X11Display::_HandleClientMessage(xcb_client_message_event_t* event)
{
    if (event->format != 32 || event->type != Atoms()[X11Atoms::WM_PROTOCOLS])
        return;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    X11Window* window = _Find(event->window);
    if (!window)
        return;
    xcb_atom_t protocol = event->data.data32[0];
    if (protocol == Atoms()[X11Atoms::WM_DELETE_WINDOW]) {
        window->Target().SendMessage(B_QUIT_REQUESTED);
    } else if (protocol == Atoms()[X11Atoms::WM_TAKE_FOCUS]) {
        X11Window* target = _Blocked(window) ? _TopModal() : window;
        if (target && target->fMapped) {
            xcb_set_input_focus(
                fConnection, XCB_INPUT_FOCUS_PARENT, target->XWindow(), event->data.data32[1]);
            xcb_flush(fConnection);
        }
    }
}

void X11Display::_HandleRootConfigure(xcb_configure_notify_event_t* event)
{
    if (event->window != fRoot)
        return;
    fScreenWidth = event->width;
    fScreenHeight = event->height;
}

} // namespace BPrivate
