// SPDX-License-Identifier: MIT
#include "MenuItem.h"

#include "Menu.h"

// Holds an item's label, mark and enabled state, and tells the menu it belongs to, if any, after a
// change so that the menu's field can redraw.
BMenuItem::BMenuItem(const char* label, BMessage* message, char shortcut, uint32 modifiers)
    : fLabel(label ? label : "")
    , fMessage(message)
    , fShortcut(shortcut)
    , fModifiers(modifiers)
{
}

BMenuItem::~BMenuItem()
{
    // An item deleted while still in a menu leaves it first.
    if (fMenu)
        fMenu->RemoveItem(fMenu->IndexOf(this));
}

void BMenuItem::SetLabel(const char* label)
{
    fLabel = label ? label : "";
    if (fMenu)
        fMenu->_ItemChanged(this);
}

void BMenuItem::SetMarked(bool marked)
{
    if (marked == fMarked)
        return;
    // Set before the call, because _ItemMarked clears the other items only if this one already
    // reads as marked.
    fMarked = marked;
    if (fMenu)
        fMenu->_ItemMarked(this);
}

void BMenuItem::SetEnabled(bool enabled)
{
    if (enabled == fEnabled)
        return;
    fEnabled = enabled;
    if (fMenu)
        fMenu->_ItemChanged(this);
}

char BMenuItem::Shortcut(uint32* modifiers) const
{
    // Null is accepted from callers that want only the key.
    if (modifiers)
        *modifiers = fModifiers;
    return fShortcut;
}
