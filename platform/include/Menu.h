// SPDX-License-Identifier: MIT
// A list of menu items.
#pragma once

#include <vector>

#include "View.h"

class BMenuItem;
class BMenuField;
class BWindow;

enum menu_layout {
    B_ITEMS_IN_ROW = 0,
    B_ITEMS_IN_COLUMN = 1,
    B_ITEMS_IN_MATRIX = 2,
};

class BMenu : public BView {
public:
    BMenu(const char* name, menu_layout layout = B_ITEMS_IN_COLUMN);
    // Deletes the items.
    ~BMenu() override;

    // The menu takes ownership of the items.
    bool AddItem(BMenuItem* item);
    bool AddItem(BMenuItem* item, int32 index);
    BMenuItem* RemoveItem(int32 index);
    BMenuItem* ItemAt(int32 index) const;
    int32 CountItems() const { return int32(fItems.size()); }
    int32 IndexOf(const BMenuItem* item) const;
    BMenuItem* FindMarked() const;

    void SetRadioMode(bool on);
    bool IsRadioMode() const { return fRadioMode; }
    // The field that shows this menu displays the marked item's label.
    void SetLabelFromMarked(bool on);
    bool IsLabelFromMarked() const { return fLabelFromMarked; }
    menu_layout Layout() const { return fLayout; }

    // Called by an item when it is marked or relabelled.
    void _ItemMarked(BMenuItem* item);
    void _ItemChanged(BMenuItem* item);
    void _SetField(BMenuField* field) { fField = field; }
    BMenuField* _Field() const { return fField; }

private:
    std::vector<BMenuItem*> fItems;
    menu_layout fLayout;
    bool fRadioMode = false;
    bool fLabelFromMarked = false;
    BMenuField* fField = nullptr;
};
