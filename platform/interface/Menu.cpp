// SPDX-License-Identifier: MIT
#include "Menu.h"

#include <algorithm>
#include <cstring>

#include "MenuField.h"
#include "MenuItem.h"

// Keeps an ordered list of items that the menu owns, each pointing back to it through fMenu.
// Adding, removing or changing an item ends in _ItemChanged, which redraws the attached field if
// there is one; a change of mark passes through _ItemMarked first, where radio mode clears the
// other marks.
BMenu::BMenu(const char* name, menu_layout layout)
    : BView(BRect(0, 0, -1, -1), name, B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW)
    , fLayout(layout)
{
}

BMenu::~BMenu()
{
    // The list is emptied and each fMenu cleared before the delete, since the item's destructor
    // would otherwise call RemoveItem on this menu.
    std::vector<BMenuItem*> items;
    items.swap(fItems);
    for (BMenuItem* item : items) {
        item->fMenu = nullptr;
        delete item;
    }
}

bool BMenu::AddItem(BMenuItem* item)
{
    return AddItem(item, CountItems());
}

bool BMenu::AddItem(BMenuItem* item, int32 index)
{
    // An index equal to the count appends. On false the caller still owns the item.
    if (!item || item->fMenu || index < 0 || index > CountItems())
        return false;
    fItems.insert(fItems.begin() + index, item);
    item->fMenu = this;
    // In radio mode an item that arrives marked takes the mark from those already here.
    if (item->IsMarked())
        _ItemMarked(item);
    else
        _ItemChanged(item);
    return true;
}

BMenuItem* BMenu::RemoveItem(int32 index)
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    BMenuItem* item = fItems[size_t(index)];
    fItems.erase(fItems.begin() + index);
    // With the link cut, the item belongs to the caller and can join another menu.
    item->fMenu = nullptr;
    _ItemChanged(nullptr);
    return item;
}

BMenuItem* BMenu::ItemAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return fItems[size_t(index)];
}

int32 BMenu::IndexOf(const BMenuItem* item) const
{
    auto it = std::find(fItems.begin(), fItems.end(), item);
    return it == fItems.end() ? -1 : int32(it - fItems.begin());
}

BMenuItem* BMenu::FindMarked() const
{
    for (BMenuItem* item : fItems) {
        if (item->IsMarked())
            return item;
    }
    return nullptr;
}

void BMenu::SetRadioMode(bool on)
{
    fRadioMode = on;
    if (!on)
        return;
    // Radio mode keeps at most one item marked: the first of those marked now.
    BMenuItem* first = FindMarked();
    if (first)
        _ItemMarked(first);
}

void BMenu::SetLabelFromMarked(bool on)
{
    fLabelFromMarked = on;
    _ItemChanged(nullptr);
}

void BMenu::_ItemMarked(BMenuItem* item)
{
    if (fRadioMode && item && item->IsMarked()) {
        // Writes fMarked directly, as SetMarked would call back into this method for each item
        // cleared.
        for (BMenuItem* other : fItems) {
            if (other != item)
                other->fMarked = false;
        }
    }
    _ItemChanged(item);
}

void BMenu::_ItemChanged(BMenuItem*)
{
    // The field shows the marked item's label: let it redraw.
    if (fField)
        fField->Invalidate();
}
