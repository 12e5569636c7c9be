// SPDX-License-Identifier: MIT
// The window of an open pop-up menu: a borderless window in front of everything that
// holds the pointer (and, through the display, the keys) until it closes.
//
// It runs on its own thread and never touches the field or the menu it shows: it works
// on a copy of the items taken when it opened, and reports the outcome by posting
// kMenuClosed to the field's window, where the field handles it on that window's thread.
#pragma once

#include <string>
#include <vector>

#include "Messenger.h"
#include "Window.h"

namespace BPrivate {

// The outcome of a menu, sent to the field's window with BWindow::kTargetViewField set
// to the field, "_session" (int32) the number the field gave this opening, and "index"
// (int32) the picked item, or -1 when the menu closed without a pick.
constexpr uint32 kMenuClosed = FourCC('_', 'M', 'C', 'L');
// A release of the mouse button that the field's window saw while the menu opened;
// "screen_where" (BPoint) says where.
constexpr uint32 kMenuPointerReleased = FourCC('_', 'M', 'P', 'R');

// The field has left its window (which is closing): the menu hides and gives up the
// pointer at once, but stays until the application asks it to quit, so that no window
// vanishes by itself while the application may be asking every window in turn.
constexpr uint32 kMenuOrphaned = FourCC('_', 'M', 'O', 'R');

struct MenuEntry {
    std::string label;
    bool enabled = true;
    bool marked = false;
};

// How the menu opens.
struct MenuOpening {
    std::vector<MenuEntry> entries;
    // The field's menu box on the screen; the marked item is placed over it.
    BRect fieldBox;
    // The item to highlight first, or -1.
    int32 highlight = -1;
    // Opened by a press of the mouse button (still held) at `pressPoint` on the screen,
    // rather than from the keyboard.
    bool byPress = false;
    BPoint pressPoint;
    // Where the outcome goes.
    BMessenger target;
    const void* field = nullptr;
    int32 session = 0;
};

class MenuWindow : public BWindow {
public:
    explicit MenuWindow(const MenuOpening& opening);
    ~MenuWindow() override;

    void DispatchMessage(BMessage* message) override;
    // Reports "no pick" to the field if nothing has been reported yet, then closes.
    void Quit() override;

    // The layout: rows of equal height in a column, inside a two-pixel frame.
    static float ItemHeight();
    static constexpr float kFrame = 2;
    // Where an item's label starts, leaving room for the check mark on its left.
    static constexpr float kLabelLeft = 20;
    // The menu's frame on the screen for an opening: the marked item (or the first)
    // centred over the field's box, kept inside `screen`.
    static BRect FrameFor(const MenuOpening& opening, BRect screen);

    // Inside the menu window's thread: what is shown.
    const std::vector<MenuEntry>& _Entries() const { return fOpening.entries; }
    int32 _Highlight() const { return fHighlight; }

private:
    int32 _ItemAt(BPoint screenPoint) const;
    void _SetHighlight(int32 index);
    void _MoveHighlight(int32 step);
    void _Pick(int32 index);
    void _Report(int32 index);
    void _MouseDown(BPoint where);
    void _MouseMoved(BPoint where, uint32 buttons);
    void _MouseUp(BPoint where);
    bool _FarFromPress(BPoint where) const;
    void _KeyDown(const char* bytes);

    MenuOpening fOpening;
    BView* fView = nullptr;
    int32 fHighlight = -1;
    bool fGrabbed = false;
    bool fReported = false;
    bool fOrphaned = false;
    bool fClosing = false;
    // The button pressed on the field is still held: a release after moving picks the
    // item under it, a release in place leaves the menu open.
    bool fOpeningPress = false;
    bool fDragged = false;
    // The button was pressed inside the menu.
    bool fPressedInside = false;
    // The mirror for screen readers knows the menu is open (AccessibleTree.h).
    bool fAnnounced = false;
};

} // namespace BPrivate
