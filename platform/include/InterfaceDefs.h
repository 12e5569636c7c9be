// SPDX-License-Identifier: MIT
// Window types, feels and flags, view flags and resizing modes, keys and system colours.
#pragma once

#include "GraphicsDefs.h"
#include "SupportDefs.h"

enum window_type : uint32 {
    B_UNTYPED_WINDOW = 0,
    B_TITLED_WINDOW = 1,
    B_MODAL_WINDOW = 3,
    B_DOCUMENT_WINDOW = 11,
    B_BORDERED_WINDOW = 20,
    B_FLOATING_WINDOW = 21,
};

// Titled, document, modal and bordered looks share their numbers with the matching window types,
// but floating does not (look 7, type 21), so a type cannot simply be cast to a look.
enum window_look : uint32 {
    B_NO_BORDER_WINDOW_LOOK = 19,
    B_BORDERED_WINDOW_LOOK = 20,
    B_TITLED_WINDOW_LOOK = 1,
    B_DOCUMENT_WINDOW_LOOK = 11,
    B_MODAL_WINDOW_LOOK = 3,
    B_FLOATING_WINDOW_LOOK = 7,
};

// Modal feels take 1 to 3 and floating feels 4 to 6, both in the order application, subset, all.
enum window_feel : uint32 {
    B_NORMAL_WINDOW_FEEL = 0,
    B_MODAL_APP_WINDOW_FEEL = 1,
    B_MODAL_SUBSET_WINDOW_FEEL = 2,
    B_MODAL_ALL_WINDOW_FEEL = 3,
    B_FLOATING_APP_WINDOW_FEEL = 4,
    B_FLOATING_SUBSET_WINDOW_FEEL = 5,
    B_FLOATING_ALL_WINDOW_FEEL = 6,
};

// Window flags.
enum : uint32 {
    B_NOT_MOVABLE = 0x00000001,
    B_NOT_RESIZABLE = 0x00000002,
    B_NOT_CLOSABLE = 0x00000020,
    B_NOT_ZOOMABLE = 0x00000040,
    B_AVOID_FRONT = 0x00000080,
    B_WILL_ACCEPT_FIRST_CLICK = 0x00000010,
    B_OUTLINE_RESIZE = 0x00001000,
    B_AVOID_FOCUS = 0x00002000,
    B_NOT_MINIMIZABLE = 0x00004000,
    // Separate bits from B_NOT_RESIZABLE: setting both one-axis flags gives 0x600, which does not
    // contain 0x2, so a test for one form misses the other.
    B_NOT_H_RESIZABLE = 0x00000200,
    B_NOT_V_RESIZABLE = 0x00000400,
    B_ASYNCHRONOUS_CONTROLS = 0x00080000,
};

enum : uint32 {
    B_CURRENT_WORKSPACE = 0,
    B_ALL_WORKSPACES = 0xffffffff,
};

// View flags.
enum : uint32 {
    B_FULL_UPDATE_ON_RESIZE = 0x80000000,
    B_WILL_DRAW = 0x20000000,
    B_PULSE_NEEDED = 0x10000000,
    B_NAVIGABLE_JUMP = 0x08000000,
    B_FRAME_EVENTS = 0x04000000,
    B_NAVIGABLE = 0x02000000,
};

// Resizing modes: four 4-bit rules, one for each of the left, top, right and bottom edges,
// naming the parent edge that the view's edge keeps its distance to.
enum {
    // Numbering starts at 1 because a rule of 0 means that no parent edge is named.
    _VIEW_LEFT_ = 1,
    _VIEW_TOP_ = 2,
    _VIEW_RIGHT_ = 3,
    _VIEW_BOTTOM_ = 4,
    _VIEW_CENTER_ = 5,
};
// Nothing is masked, so each argument must stay within 0 to 15 or it spills into its neighbour's
// rule. Left, top, right, bottom as 1, 2, 3, 4 pack to 0x1234.
constexpr uint32 _rule_(uint32 l, uint32 t, uint32 r, uint32 b)
{
    return (l << 12) | (t << 8) | (r << 4) | b;
}
enum : uint32 {
    B_FOLLOW_NONE = 0,
    B_FOLLOW_ALL_SIDES = _rule_(_VIEW_LEFT_, _VIEW_TOP_, _VIEW_RIGHT_, _VIEW_BOTTOM_),
    B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
    // The horizontal modes fill only the left and right rules and the vertical ones only top and
    // bottom, so one of each can be ORed: B_FOLLOW_LEFT | B_FOLLOW_TOP is 0x1010 | 0x0202 =
    // 0x1212.
    B_FOLLOW_LEFT = _rule_(_VIEW_LEFT_, 0, _VIEW_LEFT_, 0),
    B_FOLLOW_RIGHT = _rule_(_VIEW_RIGHT_, 0, _VIEW_RIGHT_, 0),
    // Not the same as B_FOLLOW_LEFT | B_FOLLOW_RIGHT: 0x1010 | 0x3030 is 0x3030, which is plain
    // B_FOLLOW_RIGHT, while this is 0x1030.
    B_FOLLOW_LEFT_RIGHT = _rule_(_VIEW_LEFT_, 0, _VIEW_RIGHT_, 0),
    B_FOLLOW_H_CENTER = _rule_(_VIEW_CENTER_, 0, _VIEW_CENTER_, 0),
    B_FOLLOW_TOP = _rule_(0, _VIEW_TOP_, 0, _VIEW_TOP_),
    B_FOLLOW_BOTTOM = _rule_(0, _VIEW_BOTTOM_, 0, _VIEW_BOTTOM_),
    B_FOLLOW_TOP_BOTTOM = _rule_(0, _VIEW_TOP_, 0, _VIEW_BOTTOM_),
    B_FOLLOW_V_CENTER = _rule_(0, _VIEW_CENTER_, 0, _VIEW_CENTER_),
};

enum icon_size : int32 {
    // The value is the icon's side in pixels.
    B_LARGE_ICON = 32,
    B_MINI_ICON = 16,
};

// Key bytes as they arrive in B_KEY_DOWN messages.
enum : uint8 {
    B_BACKSPACE = 0x08,
    B_TAB = 0x09,
    B_ENTER = 0x0a,
    // Same byte as B_ENTER, so a switch cannot have a case for both.
    B_RETURN = 0x0a,
    B_SPACE = 0x20,
    B_ESCAPE = 0x1b,
    B_LEFT_ARROW = 0x1c,
    B_RIGHT_ARROW = 0x1d,
    B_UP_ARROW = 0x1e,
    B_DOWN_ARROW = 0x1f,
    B_DELETE = 0x7f,
    B_HOME = 0x01,
    B_END = 0x04,
    B_PAGE_UP = 0x0b,
    B_PAGE_DOWN = 0x0c,
    B_FUNCTION_KEY = 0x10,
};

// Modifier bits.
enum : uint32 {
    // Single bits, so held keys combine: shift with command is 0x3.
    B_SHIFT_KEY = 0x00000001,
    B_COMMAND_KEY = 0x00000002,
    B_CONTROL_KEY = 0x00000004,
    B_CAPS_LOCK = 0x00000008,
    B_OPTION_KEY = 0x00000040,
};

// Mouse buttons.
enum : uint32 {
    B_PRIMARY_MOUSE_BUTTON = 0x01,
    B_SECONDARY_MOUSE_BUTTON = 0x02,
    B_TERTIARY_MOUSE_BUTTON = 0x04,
};

// The numbers have gaps (9, and 14 to 21), so a table indexed by them needs 23 entries, some of
// them unused.
enum color_which : int32 {
    B_PANEL_BACKGROUND_COLOR = 1,
    B_MENU_BACKGROUND_COLOR = 2,
    B_WINDOW_TAB_COLOR = 3,
    B_KEYBOARD_NAVIGATION_COLOR = 4,
    B_DESKTOP_COLOR = 5,
    B_MENU_SELECTION_BACKGROUND_COLOR = 6,
    B_MENU_ITEM_TEXT_COLOR = 7,
    B_MENU_SELECTED_ITEM_TEXT_COLOR = 8,
    B_PANEL_TEXT_COLOR = 10,
    B_CONTROL_BACKGROUND_COLOR = 11,
    B_CONTROL_TEXT_COLOR = 12,
    B_CONTROL_BORDER_COLOR = 13,
    B_WINDOW_TEXT_COLOR = 22,
};

rgb_color ui_color(color_which which);

namespace BPrivate {

// Lets go of the keyboard and pointer that the program's windows hold, until one of its
// windows is next shown. The shell runner calls it before a command starts, so that a
// command that takes them (a screen locker) can have them at once.
void release_input_for_command();

} // namespace BPrivate
