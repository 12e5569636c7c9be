// SPDX-License-Identifier: MIT
#include "X11Keyboard.h"

// xkb.h names a field `explicit`, which C++ reserves.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include <xkbcommon/xkbcommon-x11.h>

#include <cstdarg>
#include <cstdlib>

#include "InterfaceDefs.h"
#include "display/XkbKeys.h"
#include "XcbReply.h"

namespace BPrivate {

namespace {

    // The header every XKB event starts with; xkbType tells which one it is.
    struct XkbEventHeader {
        uint8_t response_type;
        uint8_t xkbType;
        uint16_t sequence;
        xcb_timestamp_t time;
        uint8_t deviceID;
    };

    // xkbcommon writes its complaints to standard error; a keymap the server cannot give
    // (it is going away, say) is handled here, and the program writes nothing of its own
    // there but its one-line messages.
    void quiet_log(xkb_context*, xkb_log_level, const char*, va_list)
    {
    }

} // namespace

X11Keyboard::~X11Keyboard()
{
    xkb_state_unref(fState);
    xkb_keymap_unref(fKeymap);
    xkb_context_unref(fContext);
}

bool X11Keyboard::Setup(xcb_connection_t* connection)
{
    fConnection = connection;
    {
        // xkbcommon-x11 waits for the server's answers inside.
        MutexLocker wait(xcb_wait_lock());
        uint8_t firstEvent = 0;
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION,
                XKB_X11_MIN_MINOR_XKB_VERSION, XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr,
                nullptr, &firstEvent, nullptr))
            return false;
        fEventBase = firstEvent;
        fDevice = xkb_x11_get_core_keyboard_device_id(connection);
        if (fDevice < 0)
            return false;
    }
    // No include paths or environment: the keymap comes from the server alone.
    fContext = xkb_context_new(
        xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!fContext)
        return false;
    const char* debug = getenv("CALVENTIDE_X11_DEBUG");
    if (!debug || !*debug || debug[0] == '0')
        xkb_context_set_log_fn(fContext, quiet_log);

    // Select the events before reading the keymap, so that no change made in between is
    // missed.
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
        | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS
        | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS
        | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details = {};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    xcb_xkb_select_events_aux(
        connection, xcb_xkb_device_spec_t(fDevice), events, 0, 0, mapParts, mapParts, &details);
    // Held keys repeat as presses alone, without a release before each one.
    xcb_discard_reply(connection,
        xcb_xkb_per_client_flags(connection, xcb_xkb_device_spec_t(fDevice),
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
            .sequence);
    _LoadKeymap();
    return fState != nullptr;
}

void X11Keyboard::_LoadKeymap()
{
    xkb_keymap* keymap;
    {
        MutexLocker wait(xcb_wait_lock());
        keymap = xkb_x11_keymap_new_from_device(
            fContext, fConnection, fDevice, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (!keymap)
        return;
    UseKeymap(keymap);
    xkb_keymap_unref(keymap);
}

bool X11Keyboard::UseKeymap(xkb_keymap* keymap)
{
    xkb_state* state = keymap ? xkb_state_new(keymap) : nullptr;
    if (!state)
        return false;
    xkb_state_unref(fState);
    xkb_keymap_unref(fKeymap);
    fKeymap = xkb_keymap_ref(keymap);
    fState = state;
    fGeneration++;
    return true;
}

bool X11Keyboard::HandleEvent(const xcb_generic_event_t* event)
{
    if (!fContext || (event->response_type & 0x7f) != fEventBase)
        return false;
    const XkbEventHeader* header = reinterpret_cast<const XkbEventHeader*>(event);
    if (header->deviceID != fDevice)
        return true;
    switch (header->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_xkb_new_keyboard_notify_event_t*>(event);
        if (notify->changed & XCB_XKB_NKN_DETAIL_KEYCODES)
            _LoadKeymap();
        break;
    }
    case XCB_XKB_MAP_NOTIFY:
        _LoadKeymap();
        break;
    default:
        break;
    }
    return true;
}

std::string X11Keyboard::Translate(xcb_keycode_t keycode, uint16 state)
{
    if (!fState)
        return std::string();
    // The core state holds the eight real modifiers and, with XKB, the group in bits 13
    // and 14. Taken as held modifiers they choose the same level as the server did.
    xkb_state_update_mask(fState, state & 0xff, 0, 0, 0, 0, (state >> 13) & 0x3);
    return bytes_for_keysym(xkb_state_key_get_one_sym(fState, keycode));
}

uint32 X11Keyboard::ModifiersFromState(uint16 state)
{
    uint32 modifiers = 0;
    if (state & XCB_MOD_MASK_SHIFT)
        modifiers |= B_SHIFT_KEY;
    if (state & XCB_MOD_MASK_CONTROL)
        modifiers |= B_CONTROL_KEY;
    if (state & XCB_MOD_MASK_1)
        modifiers |= B_COMMAND_KEY;
    if (state & XCB_MOD_MASK_4)
        modifiers |= B_OPTION_KEY;
    if (state & XCB_MOD_MASK_LOCK)
        modifiers |= B_CAPS_LOCK;
    return modifiers;
}

} // namespace BPrivate
