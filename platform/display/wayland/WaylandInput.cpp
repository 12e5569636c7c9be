// SPDX-License-Identifier: MIT
// Input of the Wayland display: the seat's pointer and keyboard, read on the reader
// thread and told to the window stack, which posts the kits' messages to the window that
// is to have them. Pointer places arrive relative to the surface under the pointer and
// become screen coordinates through that surface's place; keys belong to the window the
// keyboard's root surface holds it for.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Message.h"
#include "WaylandDisplay.h"
#include "WaylandWindow.h"
#include "display/XkbKeys.h"

namespace BPrivate {

namespace {

    // Turns libwayland's seat, pointer and keyboard callbacks into calls on WaylandDisplay, which
    // keeps the input state and hands the outcome to fStack. The display is the data pointer given
    // as each listener is added, and display_of gets it back. The display's _Handle methods assert
    // that fLock is held. State carries from event to event: an enter names the surface that later
    // motion, buttons and keys go by, modifiers set the masks a later key is read with, and a
    // press leaves its bytes for the release and the repeat timer. Mouse and key paths call
    // _LoadKeymap before they read fXkbState.
    WaylandDisplay* display_of(void* data)
    {
        return static_cast<WaylandDisplay*>(data);
    }

    void seat_capabilities(void* data, wl_seat*, uint32_t capabilities)
    {
        display_of(data)->_HandleSeatCapabilities(capabilities);
    }

    // Nothing uses the name, but libwayland aborts the program when an event meets a null slot, so
    // the slot is filled.
    void seat_name(void*, wl_seat*, const char*)
    {
    }

    const wl_seat_listener kSeatListener = { seat_capabilities, seat_name };

    void pointer_enter(
        void* data, wl_pointer*, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
    {
        display_of(data)->_HandlePointerEnter(serial, surface, x, y);
    }

    void pointer_leave(void* data, wl_pointer*, uint32_t, wl_surface* surface)
    {
        display_of(data)->_HandlePointerLeave(surface);
    }

    void pointer_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y)
    {
        display_of(data)->_HandlePointerMotion(x, y);
    }

    void pointer_button(
        void* data, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state)
    {
        display_of(data)->_HandlePointerButton(time, button, state);
    }

    // Wheels and the grouping of events into frames are not the kits' business.
    void pointer_axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t)
    {
    }
    void pointer_frame(void*, wl_pointer*)
    {
    }
    void pointer_axis_source(void*, wl_pointer*, uint32_t)
    {
    }
    void pointer_axis_stop(void*, wl_pointer*, uint32_t, uint32_t)
    {
    }
    void pointer_axis_discrete(void*, wl_pointer*, uint32_t, int32_t)
    {
    }

    // Slots go by position, in the protocol's order of events. The one after axis_discrete is
    // null, so the seat has to be bound at a version too low for the compositor to send that
    // event.
    const wl_pointer_listener kPointerListener = { pointer_enter, pointer_leave, pointer_motion,
        pointer_button, pointer_axis, pointer_frame, pointer_axis_source, pointer_axis_stop,
        pointer_axis_discrete, nullptr };

    // The descriptor is ours from here on: _HandleKeymap has to close it or keep it.
    void keyboard_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
    {
        display_of(data)->_HandleKeymap(format, fd, size);
    }

    // The array of keys already held is dropped, so such a key sends no key-down on entry. Its
    // release then finds nothing in fKeyBytes and goes by the symbol of that moment.
    void keyboard_enter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*)
    {
        display_of(data)->_HandleKeyboardEnter(surface);
    }

    void keyboard_leave(void* data, wl_keyboard*, uint32_t, wl_surface* surface)
    {
        display_of(data)->_HandleKeyboardLeave(surface);
    }

    void keyboard_key(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state)
    {
        display_of(data)->_HandleKey(key, state);
    }

    void keyboard_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed,
        uint32_t latched, uint32_t locked, uint32_t group)
    {
        display_of(data)->_HandleModifiers(depressed, latched, locked, group);
    }

    void keyboard_repeat_info(void* data, wl_keyboard*, int32_t rate, int32_t delay)
    {
        display_of(data)->_HandleRepeatInfo(rate, delay);
    }

    const wl_keyboard_listener kKeyboardListener = { keyboard_keymap, keyboard_enter,
        keyboard_leave, keyboard_key, keyboard_modifiers, keyboard_repeat_info };

    // Gives 0 for a button the kits have no bit for, such as a side button; _HandlePointerButton
    // drops those.
    uint32 button_bit(uint32 button)
    {
        switch (button) {
        case BTN_LEFT:
            return B_PRIMARY_MOUSE_BUTTON;
        case BTN_RIGHT:
            return B_SECONDARY_MOUSE_BUTTON;
        case BTN_MIDDLE:
            return B_TERTIARY_MOUSE_BUTTON;
        default:
            return 0;
        }
    }

    // xkbcommon writes its complaints to standard error; the program writes nothing of
    // its own there but its one-line messages.
    void quiet_log(xkb_context*, xkb_log_level, const char*, va_list)
    {
    }

} // namespace

// Needs fSeat. The pointer and keyboard are made later, when the capabilities event arrives.
void WaylandDisplay::_BindSeat()
{
    wl_seat_add_listener(fSeat, &kSeatListener, this);
}

// Each event carries the whole set, not a change, so it is compared with the objects that exist:
// the same set told twice makes no second pointer or keyboard.
void WaylandDisplay::_HandleSeatCapabilities(uint32 capabilities)
{
    fLock.AssertHeld();
    bool pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
    bool keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
    if (pointer && !fPointer) {
        fPointer = wl_seat_get_pointer(fSeat);
        wl_pointer_add_listener(fPointer, &kPointerListener, this);
    } else if (!pointer && fPointer) {
        wl_pointer_release(fPointer);
        fPointer = nullptr;
        // No leave event comes through a released pointer, so its surface is forgotten here.
        fPointerSurface = nullptr;
    }
    if (keyboard && !fKeyboard) {
        fKeyboard = wl_seat_get_keyboard(fSeat);
        wl_keyboard_add_listener(fKeyboard, &kKeyboardListener, this);
    } else if (!keyboard && fKeyboard) {
        wl_keyboard_release(fKeyboard);
        fKeyboard = nullptr;
        fKeyboardSurface = nullptr;
    }
}

// Wants the serial of the enter event, which the compositor checks, and is called at each enter
// because Wayland leaves the cursor undefined until the client sets it. The surface is made once
// and used again.
void WaylandDisplay::_SetCursor(uint32 serial)
{
    // The user's theme and size, as other programs on the desktop read them; the cursor
    // is loaded when the pointer first comes over one of the windows.
    if (!fCursorSurface) {
        const char* sizeText = getenv("XCURSOR_SIZE");
        // Unset, not a number, zero or negative all give 24.
        int size = sizeText && atoi(sizeText) > 0 ? atoi(sizeText) : 24;
        fCursorTheme = wl_cursor_theme_load(getenv("XCURSOR_THEME"), size, fShm);
        wl_cursor* cursor = nullptr;
        // The first name found wins; "default" is tried only when the theme has no "left_ptr".
        for (const char* name : { "left_ptr", "default" }) {
            if (fCursorTheme && !cursor)
                cursor = wl_cursor_theme_get_cursor(fCursorTheme, name);
        }
        if (!cursor || cursor->image_count == 0)
            return;
        // Only the first image is used, so an animated cursor stands still. Its buffer belongs to
        // the theme, which therefore has to stay loaded as long as the surface shows it.
        wl_cursor_image* image = cursor->images[0];
        fCursorSurface = wl_compositor_create_surface(fCompositor);
        wl_surface_attach(fCursorSurface, wl_cursor_image_get_buffer(image), 0, 0);
        wl_surface_damage_buffer(fCursorSurface, 0, 0, int32(image->width), int32(image->height));
        wl_surface_commit(fCursorSurface);
        fCursorHotX = int32(image->hotspot_x);
        fCursorHotY = int32(image->hotspot_y);
    }
    wl_pointer_set_cursor(fPointer, serial, fCursorSurface, fCursorHotX, fCursorHotY);
}

void WaylandDisplay::_HandlePointerEnter(
    uint32 serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
{
    fLock.AssertHeld();
    fPointerSurface = surface;
    // For a surface that is not in the display's table, cursor and place stay as they were, and
    // _HandlePointerMotion stops at the same test.
    if (!_Surface(surface))
        return;
    _SetCursor(serial);
    // The enter event brings a place of its own, so it is handled as a first motion; otherwise a
    // click without further movement would be posted at the old place.
    _HandlePointerMotion(x, y);
}

void WaylandDisplay::_HandlePointerLeave(wl_surface* surface)
{
    fLock.AssertHeld();
    // A leave for another surface must not wipe out the one entered since.
    if (fPointerSurface == surface)
        fPointerSurface = nullptr;
}

void WaylandDisplay::_HandlePointerMotion(wl_fixed_t x, wl_fixed_t y)
{
    fLock.AssertHeld();
    const SurfaceEntry* entry = _Surface(fPointerSurface);
    if (!entry)
        return;
    // The device pixel of the screen under the pointer: the surface's place and the
    // pointer's in it are in points.
    double scale = fScale;
    // Floor comes after scaling, so the result is the pixel that holds the point: origin 100,
    // pointer at 10.5 and scale 1.5 give 165.75, hence pixel 165.
    fPointerWhere = BPoint(float(std::floor((entry->origin.x + wl_fixed_to_double(x)) * scale)),
        float(std::floor((entry->origin.y + wl_fixed_to_double(y)) * scale)));
    _PostMouse(B_MOUSE_MOVED, fButtons);
}

void WaylandDisplay::_HandlePointerButton(uint32, uint32 button, uint32 state)
{
    fLock.AssertHeld();
    uint32 bit = button_bit(button);
    if (!bit)
        return;
    bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // The mask is updated before posting, so a press includes its own button and a release does
    // not. With left and right down, letting go of left posts B_MOUSE_UP with the secondary bit
    // alone.
    fButtons = press ? (fButtons | bit) : (fButtons & ~bit);
    _PostMouse(press ? B_MOUSE_DOWN : B_MOUSE_UP, fButtons);
}

// Used for moves and buttons alike. The place is the last one a motion stored, since button events
// carry none; with no known surface under the pointer the stack gets a null window.
void WaylandDisplay::_PostMouse(uint32 what, uint32 buttons)
{
    _LoadKeymap();
    const SurfaceEntry* entry = _Surface(fPointerSurface);
    _Carry(fStack.Mouse(what, entry ? entry->window : nullptr, fPointerWhere, buttons,
        modifiers_from_xkb_state(fXkbState)));
}

// Keeps at most one unread descriptor: a newer keymap closes the one still waiting.
void WaylandDisplay::_HandleKeymap(uint32 format, int fd, uint32 size)
{
    fLock.AssertHeld();
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    // Read when the first key or click needs it: the first frame does not.
    if (fKeymapFd >= 0)
        close(fKeymapFd);
    fKeymapFd = fd;
    fKeymapSize = size;
}

void WaylandDisplay::_LoadKeymap()
{
    if (fKeymapFd < 0)
        return;
    int fd = fKeymapFd;
    uint32 size = fKeymapSize;
    // Cleared first, so a keymap that fails to map or compile is not tried again at each event.
    fKeymapFd = -1;
    // Wayland asks for a private mapping, as a shared one may fail. The mapping outlives the
    // descriptor closed next.
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    if (!fXkbContext) {
        // The keymap comes from the compositor alone: no include paths or environment.
        fXkbContext = xkb_context_new(
            xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
        if (fXkbContext)
            xkb_context_set_log_fn(fXkbContext, quiet_log);
    }
    // The text ends at its first NUL, or at size when there is none, so reading stays inside the
    // mapping.
    xkb_keymap* keymap = fXkbContext
        ? xkb_keymap_new_from_buffer(fXkbContext, static_cast<const char*>(map),
            strnlen(static_cast<const char*>(map), size), XKB_KEYMAP_FORMAT_TEXT_V1,
            XKB_KEYMAP_COMPILE_NO_FLAGS)
        : nullptr;
    munmap(map, size);
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    // On failure the keymap and state in use before stay in force; they are replaced only once
    // both new ones exist.
    if (!state) {
        xkb_keymap_unref(keymap);
        return;
    }
    xkb_state_unref(fXkbState);
    xkb_keymap_unref(fKeymap);
    fKeymap = keymap;
    fXkbState = state;
    // A new state has no modifiers set. Those told before the keymap was read were kept in
    // fModifierMasks and are put in here, so a Shift already held counts for the first key.
    xkb_state_update_mask(fXkbState, fModifierMasks[0], fModifierMasks[1], fModifierMasks[2], 0, 0,
        fModifierMasks[3]);
}

void WaylandDisplay::_HandleKeyboardEnter(wl_surface* surface)
{
    fLock.AssertHeld();
    fKeyboardSurface = surface;
    if (WaylandWindow* window = _FocusOn(surface)) {
        fKeyboardWindow = window;
        _Carry(fStack.FocusIn(window));
    }
}

void WaylandDisplay::_HandleKeyboardLeave(wl_surface* surface)
{
    fLock.AssertHeld();
    // The release of a held key will not reach us once the focus is gone, so the repeat would
    // otherwise run on.
    _StopRepeat();
    if (fKeyboardSurface == surface)
        fKeyboardSurface = nullptr;
    if (WaylandWindow* window = fKeyboardWindow) {
        // Cleared before the stack is told, so the window no longer counts as the keyboard's while
        // FocusOut is carried out.
        fKeyboardWindow = nullptr;
        _Carry(fStack.FocusOut(window));
    }
}

void WaylandDisplay::_HandleKey(uint32 key, uint32 state)
{
    fLock.AssertHeld();
    _LoadKeymap();
    if (!fXkbState)
        return;
    // Wayland's key codes are the kernel's; xkb's (and X's) are 8 more.
    xkb_keycode_t keycode = key + 8;
    bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    std::string bytes = bytes_for_keysym(xkb_state_key_get_one_sym(fXkbState, keycode));
    if (press) {
        // Kept so that the release names the same character as the press: Shift+a pressed, Shift
        // let go, then a let go sends "A" both times, though the symbol by then is "a".
        fKeyBytes[keycode] = bytes;
    } else {
        auto it = fKeyBytes.find(keycode);
        if (it != fKeyBytes.end()) {
            if (!it->second.empty())
                bytes = it->second;
            fKeyBytes.erase(it);
        }
    }
    // Modifier keys and dead keys type nothing and send nothing.
    if (bytes.empty())
        return;
    // The compositor sends a held key once; it repeats as on X11, where the server
    // repeats it, as presses alone.
    if (press && xkb_keymap_key_repeats(fKeymap, keycode))
        _StartRepeat(keycode, bytes);
    else if (!press)
        _StopRepeat();
    fStack.Key(press ? B_KEY_DOWN : B_KEY_UP, fKeyboardSurface ? fKeyboardWindow : nullptr,
        bytes.c_str(), int32(keycode), modifiers_from_xkb_state(fXkbState));
}

// The rate is in keys per second, the delay in milliseconds. A repeat already running keeps its
// old timing.
void WaylandDisplay::_HandleRepeatInfo(int32 rate, int32 delay)
{
    fLock.AssertHeld();
    fRepeatRate = rate;
    fRepeatDelay = delay;
}

void WaylandDisplay::_StartRepeat(uint32 keycode, const std::string& bytes)
{
    // A rate of zero: the user wants no repeat.
    if (fRepeatRate <= 0)
        return;
    fRepeatKey = keycode;
    fRepeatBytes = bytes;
    // Split because a timespec's nanoseconds must stay below one second: a rate of 1 gives 1 s and
    // 0 ns.
    auto spec = [](int64 nanoseconds) {
        return timespec { time_t(nanoseconds / 1000000000), long(nanoseconds % 1000000000) };
    };
    itimerspec due = {};
    // A zero first expiry would disarm the timer, so the delay is at least 1 ms. A delay of 600
    // and a rate of 25 give 600 ms, then every 40 ms.
    due.it_value = spec(std::max<int64>(int64(fRepeatDelay), 1) * 1000000);
    due.it_interval = spec(1000000000 / std::max(fRepeatRate, 1));
    timerfd_settime(fRepeatTimer, 0, &due, nullptr);
}

void WaylandDisplay::_StopRepeat()
{
    // Key codes start at 8, so 0 can mean no key. It makes _RepeatKey ignore an expiry that is
    // dealt with after the stop.
    fRepeatKey = 0;
    itimerspec off = {};
    timerfd_settime(fRepeatTimer, 0, &off, nullptr);
}

// Sends the bytes of the original press but the modifiers of this moment: Shift pressed while a
// repeats shows in the modifiers, not in the character.
void WaylandDisplay::_RepeatKey()
{
    if (fRepeatKey == 0)
        return;
    fStack.Key(B_KEY_DOWN, fKeyboardSurface ? fKeyboardWindow : nullptr, fRepeatBytes.c_str(),
        int32(fRepeatKey), modifiers_from_xkb_state(fXkbState));
}

void WaylandDisplay::_HandleModifiers(uint32 depressed, uint32 latched, uint32 locked, uint32 group)
{
    fLock.AssertHeld();
    // Stored even when a state exists, because a later keymap starts from these masks.
    fModifierMasks[0] = depressed;
    fModifierMasks[1] = latched;
    fModifierMasks[2] = locked;
    fModifierMasks[3] = group;
    if (fXkbState)
        xkb_state_update_mask(fXkbState, depressed, latched, locked, 0, 0, group);
}

} // namespace BPrivate
