// SPDX-License-Identifier: MIT
// The window rules, the same on every display: where a window stands among the others,
// which window has the keyboard, which windows a modal window blocks, where input goes
// while a pop-up menu holds the pointer, and when the focus is taken back.
//
// A back end keeps one WindowStack for its windows and tells it what happens: a window
// made, shown, hidden, its feel changed; a press, a move, a key, a close request on one
// of its windows; the focus arriving at or leaving one. The stack posts input and
// activation messages to the windows that are to have them (and drops the rest: this is
// the one place where input to a blocked window is thrown away), and answers with the
// orders the back end carries out on its screen: which windows to raise, which one to
// give the focus, what to release. The back end never decides any of that itself.
//
// The stack is plain data without a lock of its own: its owner guards it, and calls it
// with that lock held.
#pragma once

#include <chrono>
#include <vector>

#include "Display.h"

namespace BPrivate {

// Modal windows block the windows below them.
bool is_modal(window_feel feel);
// Pop-up menus and windows that avoid the focus never get the keyboard.
bool takes_focus(bool isMenu, uint32 flags);
// Where a window stands among the others: pop-up menus (3) in front of windows modal or
// floating over all applications (2), those in front of the ones over their own
// application (1), and those in front of the rest (0).
int32 stacking_layer(bool isMenu, window_feel feel);

// What a back end does after telling the stack something; an empty order asks nothing.
struct StackOrders {
    // Windows to bring to the front, bottom to top, one after the other: afterwards the
    // screen stacks them as Stack() does. A display that draws in Stack()'s order
    // itself needs nothing more.
    std::vector<DisplayWindow*> raise;
    // The window to give the keyboard focus to, as soon as it is on the screen.
    DisplayWindow* focus = nullptr;
    // Show: the window a modal window is modal over (null when there is none), for
    // window managers that keep a dialog in front of its parent.
    DisplayWindow* modalParent = nullptr;
    // The window holding the pointer grab went away: release the grab.
    bool releaseGrab = false;
};

class WindowStack {
public:
    // A window made by the back end, hidden; Remove forgets it again (its end).
    void Add(DisplayWindow* window, const WindowSpec& spec);
    StackOrders Remove(DisplayWindow* window);

    StackOrders Show(DisplayWindow* window);
    StackOrders Hide(DisplayWindow* window);
    // A new feel may move a shown window to another layer.
    StackOrders SetAttributes(DisplayWindow* window, window_feel feel, uint32 flags);
    // The program asks for the focus on a window; a blocked one hands it to the modal
    // window in front.
    StackOrders Activate(DisplayWindow* window);
    // Which window a focus offered to `window` (by a window manager) is to go to.
    DisplayWindow* FocusTargetFor(DisplayWindow* window) const;

    // A pop-up menu takes every mouse event and key, or lets go: true when the back end
    // has a grab to take or release on its screen.
    bool SetGrab(DisplayWindow* window, bool grab);
    DisplayWindow* Grab() const { return fGrab; }

    // Input the display saw, posted to the window that is to have it. `window` is the
    // window the event belongs to on the screen (under the pointer, or holding the
    // focus), null for none. `what`: B_MOUSE_DOWN, B_MOUSE_UP or B_MOUSE_MOVED; B_KEY_DOWN
    // or B_KEY_UP.
    StackOrders Mouse(
        uint32 what, DisplayWindow* window, BPoint screenWhere, uint32 buttons, uint32 modifiers);
    void Key(uint32 what, DisplayWindow* window, const char* bytes, int32 key, uint32 modifiers);
    // A window manager's close request (or its stand-in's).
    void CloseRequest(DisplayWindow* window);

    // The display says where the keyboard focus went; the window learns it is active or
    // no longer is. A focus that lands below a modal window is handed on to it, and a
    // window modal to all takes the focus back when another program takes it (a few
    // times a second at most, so that it never fights another program forever).
    StackOrders FocusIn(DisplayWindow* window);
    StackOrders FocusOut(DisplayWindow* window);

    // The shown windows, back to front.
    std::vector<DisplayWindow*> Stack() const;
    bool IsShown(const DisplayWindow* window) const;
    bool IsBlocked(const DisplayWindow* window) const;
    // The window the display last said has the focus, if it is ours.
    DisplayWindow* Focus() const { return fFocus; }

private:
    struct Entry {
        DisplayWindow* window;
        BMessenger target;
        bool isMenu;
        window_feel feel;
        uint32 flags;
        // Told it is active, and not told otherwise since.
        bool active = false;
    };

    Entry* _Find(const DisplayWindow* window);
    const Entry* _Find(const DisplayWindow* window) const;
    DisplayWindow* _TopModal() const;
    DisplayWindow* _TopFocusable() const;
    std::vector<DisplayWindow*> _Above(const DisplayWindow* window, bool withSelf) const;
    void _Raise(DisplayWindow* window);
    void _Post(const DisplayWindow* window, const BMessage& message) const;

    std::vector<Entry> fEntries;
    // The shown windows in the order they were shown or raised; Stack() sorts them
    // into their layers, keeping this order within each.
    std::vector<DisplayWindow*> fShown;
    DisplayWindow* fGrab = nullptr;
    DisplayWindow* fFocus = nullptr;
    std::chrono::steady_clock::time_point fReclaimPeriod;
    int32 fReclaims = 0;
};

} // namespace BPrivate
