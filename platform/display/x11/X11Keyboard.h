// SPDX-License-Identifier: MIT
// Keys through xkbcommon: the keymap of the server's core keyboard, reloaded when the
// XKB extension says it changed, turns key codes into the bytes of key messages,
// whatever layout the user has chosen. The modifiers and the layout group in force come
// with each key event itself, so a key is read as it was typed even when the events of
// a quick sequence arrive long after the keyboard has moved on.
#pragma once

#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <string>

#include "SupportDefs.h"

namespace BPrivate {

class X11Keyboard {
public:
    X11Keyboard() = default;
    ~X11Keyboard();

    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

    // Loads the keymap and asks the server to tell of its changes. False when the server
    // has no usable XKB; keys then type nothing.
    bool Setup(xcb_connection_t* connection);

    // Reads keys with `keymap` (a reference is taken) instead of the server's: for tests
    // and fuzzing without a server. False when no state can be made for it.
    bool UseKeymap(xkb_keymap* keymap);

    // Handles an event if it is one of XKB's; true when it was.
    bool HandleEvent(const xcb_generic_event_t* event);

    // The bytes that the key with the X key code `keycode` types (empty for modifiers and
    // dead keys) with the modifiers and group of a core event's state field
    // (bytes_for_keysym).
    std::string Translate(xcb_keycode_t keycode, uint16 state);

    // How many keymaps have been taken into use so far: one more at every reload. Read
    // from any thread (tests wait on it after changing the server's keymap).
    uint32 Generation() const { return fGeneration.load(); }

    // The modifier bits of a core event's state field (mouse events carry those).
    static uint32 ModifiersFromState(uint16 state);

private:
    void _LoadKeymap();

    xcb_connection_t* fConnection = nullptr;
    xkb_context* fContext = nullptr;
    xkb_keymap* fKeymap = nullptr;
    xkb_state* fState = nullptr;
    int32 fDevice = -1;
    uint8 fEventBase = 0;
    std::atomic<uint32> fGeneration { 0 };
};

} // namespace BPrivate
