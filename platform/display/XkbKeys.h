// SPDX-License-Identifier: MIT
// What a key types, for every back end that reads keys through xkbcommon (X11 and
// Wayland): the bytes of the kits' key messages for a key symbol, and the kits'
// modifier bits for the modifiers an xkb state holds.
#pragma once

#include <xkbcommon/xkbcommon.h>

#include <string>

#include "SupportDefs.h"

namespace BPrivate {

// The bytes of a key message for a key symbol: the platform's codes for the keys that
// move and edit (Enter, Tab, arrows, ...), else the symbol's UTF-8 text; empty for
// modifiers, dead keys and control characters.
std::string bytes_for_keysym(xkb_keysym_t keysym);

// The modifier bits (B_SHIFT_KEY, ...) of the modifiers in effect in `state`.
uint32 modifiers_from_xkb_state(xkb_state* state);

} // namespace BPrivate
