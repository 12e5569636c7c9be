// SPDX-License-Identifier: MIT
// A menu that pops up over the field that shows it.
#pragma once

#include "Menu.h"

class BPopUpMenu : public BMenu {
public:
    BPopUpMenu(const char* title, bool radioMode = true, bool labelFromMarked = true,
        menu_layout layout = B_ITEMS_IN_COLUMN);
    ~BPopUpMenu() override;
};
