// SPDX-License-Identifier: MIT
#include "InterfaceDefs.h"

// Maps an interface colour constant to a fixed RGB value through one switch, with no stored state,
// so repeated calls give the same answer. The four text constants that share a case all come out
// black.
rgb_color ui_color(color_which which)
{
    switch (which) {
    case B_PANEL_BACKGROUND_COLOR:
        return make_color(216, 216, 216);
    case B_MENU_BACKGROUND_COLOR:
        return make_color(219, 219, 219);
    case B_WINDOW_TAB_COLOR:
        return make_color(255, 203, 0);
    case B_KEYBOARD_NAVIGATION_COLOR:
        return make_color(0, 0, 229);
    case B_DESKTOP_COLOR:
        return make_color(51, 102, 152);
    case B_MENU_SELECTION_BACKGROUND_COLOR:
        return make_color(115, 120, 184);
    case B_MENU_ITEM_TEXT_COLOR:
    case B_PANEL_TEXT_COLOR:
    case B_CONTROL_TEXT_COLOR:
    case B_WINDOW_TEXT_COLOR:
        return make_color(0, 0, 0);
    case B_MENU_SELECTED_ITEM_TEXT_COLOR:
        return make_color(255, 255, 255);
    case B_CONTROL_BACKGROUND_COLOR:
        return make_color(245, 245, 245);
    case B_CONTROL_BORDER_COLOR:
        return make_color(128, 128, 128);
    }
    // A constant without a case gets the same grey as the panel background.
    return make_color(216, 216, 216);
}
