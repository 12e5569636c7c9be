// SPDX-License-Identifier: MIT
// The five ways of ending or pausing the user's work, and the message codes of the dialog.
#pragma once

#include "ui/Platform.h"

// The choice numbers, in menu order. A choice's menu position is its number less one.
const int32 SHUT_DOWN = 1;
const int32 RESTART = 2;
const int32 LOCK = 3;
const int32 STANDBY = 4;
const int32 SCREENSVR = 5;
const int32 CHOICE_COUNT = 5;

// What iSelection holds while nothing is chosen.
const int32 NO_SELECTION = -1;

// The messages that the menu items send; only the first character tells them apart.
const uint32 MENU_ITEM_PICKED_SHUTDOWN = 0x53746368; // 'Stch'
const uint32 MENU_ITEM_PICKED_RESTART = 0x52746368; // 'Rtch'
const uint32 MENU_ITEM_PICKED_LOCK = 0x4C746368; // 'Ltch'
const uint32 MENU_ITEM_PICKED_STANDBY = 0x44746368; // 'Dtch'
const uint32 MENU_ITEM_PICKED_SCREENSVR = 0x56746368; // 'Vtch'

// The messages of the dialog's two buttons.
const uint32 BUTTON_OK = 0x4F4B; // 'OK'
const uint32 BUTTON_CANCEL = 0x43414E43; // 'CANC'
// What the alert of a failed command sends back when the user has read it.
const uint32 ALERT_CLOSED = 0x416C7274; // 'Alrt'

// One row of the choice table. The description shown under the menu is element
// number - 1 of instructs.
struct ChoiceRow {
    int32 number;
    const char* menuLabel;
    uint32 menuCode;
    // Written to standard output when OK carries the choice out.
    const char* traceLine;
    // Handed to the shell when OK carries the choice out.
    const char* command;
    // For the two commands the dialog waits for (they run in the foreground): what could
    // not be done when the command fails, the first line of the alert that then tells the
    // user. Null for the three started in the background, which report their own failures.
    const char* failure;
};

// The descriptions of the five choices, in menu order.
extern const char* instructs[CHOICE_COUNT];

// The current choice: a number from 1 to 5, or NO_SELECTION.
extern int32 iSelection;

// The row of choice `number`, or null when no choice has that number.
const ChoiceRow* ChoiceForNumber(int32 number);
// The row of the choice whose menu item sends `code`, or null for any other code.
const ChoiceRow* ChoiceForMenuCode(uint32 code);
