// SPDX-License-Identifier: MIT
#include "XkbKeys.h"

#include "InterfaceDefs.h"

namespace BPrivate {

std::string bytes_for_keysym(xkb_keysym_t keysym)
{
    switch (keysym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return std::string(1, char(B_ENTER));
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
    case XKB_KEY_KP_Tab:
        return std::string(1, char(B_TAB));
    case XKB_KEY_space:
    case XKB_KEY_KP_Space:
        return std::string(1, char(B_SPACE));
    case XKB_KEY_Escape:
        return std::string(1, char(B_ESCAPE));
    case XKB_KEY_Left:
    case XKB_KEY_KP_Left:
        return std::string(1, char(B_LEFT_ARROW));
    case XKB_KEY_Right:
    case XKB_KEY_KP_Right:
        return std::string(1, char(B_RIGHT_ARROW));
    case XKB_KEY_Up:
    case XKB_KEY_KP_Up:
        return std::string(1, char(B_UP_ARROW));
    case XKB_KEY_Down:
    case XKB_KEY_KP_Down:
        return std::string(1, char(B_DOWN_ARROW));
    case XKB_KEY_BackSpace:
        return std::string(1, char(B_BACKSPACE));
    case XKB_KEY_Delete:
    case XKB_KEY_KP_Delete:
        return std::string(1, char(B_DELETE));
    case XKB_KEY_Home:
    case XKB_KEY_KP_Home:
        return std::string(1, char(B_HOME));
    case XKB_KEY_End:
    case XKB_KEY_KP_End:
        return std::string(1, char(B_END));
    case XKB_KEY_Page_Up:
    case XKB_KEY_KP_Page_Up:
        return std::string(1, char(B_PAGE_UP));
    case XKB_KEY_Page_Down:
    case XKB_KEY_KP_Page_Down:
        return std::string(1, char(B_PAGE_DOWN));
    default:
        break;
    }
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F35)
        return std::string(1, char(B_FUNCTION_KEY));
    // Control characters type nothing here (the keys that mean them are handled above),
    // and neither do the halves of surrogate pairs, which no valid UTF-8 holds.
    uint32_t code = xkb_keysym_to_utf32(keysym);
    if (code < 0x20 || (code >= 0x7f && code < 0xa0) || (code >= 0xd800 && code <= 0xdfff))
        return std::string();
    char utf8[8] = {};
    int length = xkb_keysym_to_utf8(keysym, utf8, sizeof(utf8));
    // The length counts the terminating zero.
    if (length <= 1)
        return std::string();
    return std::string(utf8, size_t(length - 1));
}

uint32 modifiers_from_xkb_state(xkb_state* state)
{
    if (!state)
        return 0;
    struct Mapping {
        const char* name;
        uint32 bit;
    };
    // The same bits as the core modifiers give on X11: Alt is the command key, the logo
    // key the option key.
    static const Mapping kMappings[] = {
        { XKB_MOD_NAME_SHIFT, B_SHIFT_KEY },
        { XKB_MOD_NAME_CTRL, B_CONTROL_KEY },
        { XKB_MOD_NAME_ALT, B_COMMAND_KEY },
        { XKB_MOD_NAME_LOGO, B_OPTION_KEY },
        { XKB_MOD_NAME_CAPS, B_CAPS_LOCK },
    };
    uint32 modifiers = 0;
    for (const Mapping& mapping : kMappings) {
        if (xkb_state_mod_name_is_active(state, mapping.name, XKB_STATE_MODS_EFFECTIVE) > 0)
            modifiers |= mapping.bit;
    }
    return modifiers;
}

} // namespace BPrivate
