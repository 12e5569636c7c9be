// SPDX-License-Identifier: MIT
#include "choices/Choices.h"

const char* instructs[CHOICE_COUNT] = {
    "Shuts down BeOS so that you can safely turn off power.",
    "Shuts down BeOS and starts BeOS again.",
    "Locks this BeOS Workstation.",
    "Maintains your session on low power with data still in memory",
    "Starts your current screen saver.",
};

int32 iSelection = NO_SELECTION;

namespace {

// Shutting down and restarting run in the foreground; the other three are started in the
// background, so that the shell returns at once.
const ChoiceRow kChoices[CHOICE_COUNT] = {
    { SHUT_DOWN, "Shut down", MENU_ITEM_PICKED_SHUTDOWN, "Shut down selected\n",
        "/boot/beos/bin/shutdown", "The computer could not be shut down." },
    { RESTART, "Restart", MENU_ITEM_PICKED_RESTART, "Restart selected\n",
        "/boot/beos/bin/shutdown -r", "The computer could not be restarted." },
    { LOCK, "Lock Workstation", MENU_ITEM_PICKED_LOCK, "Lock selected\n", "LockWorkstation &",
        nullptr },
    { STANDBY, "Stand by", MENU_ITEM_PICKED_STANDBY, "Standby selected\n", "apmctl standby &",
        nullptr },
    { SCREENSVR, "Screen Saver", MENU_ITEM_PICKED_SCREENSVR, "ScreenSaver selected\n",
        "screen_blanker &", nullptr },
};

} // namespace

const ChoiceRow* ChoiceForNumber(int32 number)
{
    // Also turns away NO_SELECTION (-1) and the 0 that an empty settings file reads as.
    if (number < 1 || number > CHOICE_COUNT)
        return nullptr;
    // The row's own number is not checked, so kChoices must stay in number order: 4 gives element
    // 3, "Stand by".
    return &kChoices[number - 1];
}

const ChoiceRow* ChoiceForMenuCode(uint32 code)
{
    // The dialog passes every message code through here, its buttons' included, so finding no row
    // is ordinary.
    for (const ChoiceRow& row : kChoices) {
        if (row.menuCode == code)
            return &row;
    }
    return nullptr;
}
