// SPDX-License-Identifier: MIT
// A labelled box that shows a pop-up menu's marked item and opens the menu on a click.
#pragma once

#include <string>

#include "Menu.h"
#include "Messenger.h"
#include "View.h"

class BMenuItem;

class BMenuField : public BView {
public:
    // The field takes ownership of the menu. With no label the menu box starts at the
    // frame's left edge.
    BMenuField(BRect frame, const char* name, const char* label, BMenu* menu, bool fixedSize,
        uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
        uint32 flags = B_WILL_DRAW | B_NAVIGABLE);
    ~BMenuField() override;

    BMenu* Menu() const { return fMenu; }
    // A disabled field shows its text greyed, opens no menu and takes no focus.
    virtual void SetEnabled(bool enabled);
    bool IsEnabled() const { return fEnabled; }
    void MakeFocus(bool focus = true) override;
    const char* Label() const { return fLabel.c_str(); }
    // The text the field shows: the marked item's label, or the menu's name.
    const char* _ShownText() const;
    bool _IsMenuOpen() const;
    // Opens the menu (from a click or a key); `highlightMarked` highlights the marked item.
    void _OpenMenu(bool highlightMarked);
    // The menu's window reports the pick (or none) and has closed.
    void _MenuClosed(BMenuItem* picked);
    // Picks `item` as the menu would: marks it and sends its message. Nothing for an item
    // that is disabled or not in the menu.
    void _Pick(BMenuItem* item);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    // Takes the outcome of the menu's window.
    void MessageReceived(BMessage* message) override;

    // The box that shows the marked item, in the field's coordinates.
    BRect _MenuBox() const;

private:
    void _Open(bool highlightMarked, bool byPress, BPoint pressPoint);
    void _CloseMenuWindow();

    std::string fLabel;
    BMenu* fMenu;
    bool fFixedSize;
    // The open menu's window, on its own thread; only ever addressed by messages.
    BMessenger fMenuWindow;
    bool fMenuOpen = false;
    bool fEnabled = true;
    bool fOpenedByPress = false;
    // Numbers each opening, so that a late report of an earlier one is told apart.
    int32 fMenuSession = 0;
};
