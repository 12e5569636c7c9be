// SPDX-License-Identifier: MIT
#include "PopUpMenu.h"

// Builds on BMenu, passing the radio and label flags to their setters unchanged.
BPopUpMenu::BPopUpMenu(const char* title, bool radioMode, bool labelFromMarked, menu_layout layout)
    : BMenu(title, layout)
{
    SetRadioMode(radioMode);
    SetLabelFromMarked(labelFromMarked);
}

BPopUpMenu::~BPopUpMenu() = default;
