// SPDX-License-Identifier: MIT
// The mirror of the windows' views that assistive technology reads: roles, names, states,
// bounds and the marked item of each window that has something to read, kept by the
// windows' own threads and read by the accessibility bridge's thread.
//
// The bridge never touches a view or a window. Each window, after handling a message that
// changed what it shows (BWindow::_Invalidate marks it), describes its views afresh
// (`DescribeWindow`) and publishes the description here under `fLock`; the bridge copies
// the whole tree out (`Take`) and tells the screen reader what differs from its last
// copy. What a screen reader asks for (a button's click, an item picked, the focus moved)
// goes back to the window as an ordinary message (`Request`), handled on its thread.
//
// Nothing here costs anything until accessibility is turned on (`TurnOn`): until then the
// windows describe nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Messenger.h"
#include "Mutex.h"
#include "Rect.h"
#include "SupportDefs.h"

class BMessage;
class BView;
class BWindow;

namespace BPrivate {

enum class AccessibleRole : uint8 {
    kFrame,
    kDialog,
    kAlert,
    kLabel,
    kComboBox,
    kMenu,
    kRadioMenuItem,
    kPushButton,
};

// The states of a node, as bits.
enum : uint32 {
    kAccessibleEnabled = 1u << 0,
    kAccessibleFocusable = 1u << 1,
    kAccessibleFocused = 1u << 2,
    kAccessibleShowing = 1u << 3,
    kAccessibleModal = 1u << 4,
    kAccessibleActive = 1u << 5,
    kAccessibleChecked = 1u << 6,
    kAccessibleDefault = 1u << 7,
    kAccessibleExpanded = 1u << 8,
    kAccessibleSelected = 1u << 9,
    kAccessibleCheckable = 1u << 10,
    kAccessibleExpandable = 1u << 11,
    kAccessibleSelectable = 1u << 12,
};

// What a screen reader may ask a node to do.
enum class AccessibleAction : uint8 {
    // A button's click: exactly what a click on it does.
    kClick,
    // A combo box's press: opens its menu.
    kPress,
    // Moves the keyboard focus to the node.
    kFocus,
    // A combo box's item `index` is picked, as from its menu.
    kSelect,
};

// The message a request arrives in at its window: "_a11y_object" (pointer) the view it is
// for, "action" (int32, AccessibleAction) and "index" (int32).
constexpr uint32 kAccessibleRequest = FourCC('_', 'A', 'R', 'Q');
// Posted to every window when accessibility is turned on: the window describes itself.
constexpr uint32 kAccessibleDescribe = FourCC('_', 'A', 'D', 'S');

struct AccessibleNode {
    // Never reused within a run: the bridge keys its objects by it.
    uint64 id = 0;
    // 0 for a window.
    uint64 parent = 0;
    AccessibleRole role = AccessibleRole::kLabel;
    std::string name;
    std::string description;
    uint32 states = 0;
    // On the screen, in device pixels.
    BRect bounds;
    // The node that labels this one, or 0.
    uint64 labelledBy = 0;
    std::vector<uint64> children;
    // For a window: its messenger, where requests go. For a view or item: the object it
    // mirrors, used only as the address of a request (never dereferenced off its window).
    BMessenger window;
    const void* object = nullptr;
    // An item's index in its menu, or -1.
    int32 index = -1;
};

// A copy of the whole tree.
struct AccessibleSnapshot {
    // Every node, each window followed by its nodes in tree order.
    std::vector<AccessibleNode> nodes;
    // The windows, front to back in the order they were shown.
    std::vector<uint64> windows;
    // The node with the keyboard focus (the highlighted item while a menu is open), or 0.
    uint64 focus = 0;
    // The active window, or 0.
    uint64 active = 0;
    // Counts the changes; equal numbers mean equal trees.
    uint64 version = 0;

    const AccessibleNode* Find(uint64 id) const
    {
        for (const AccessibleNode& node : nodes) {
            if (node.id == id)
                return &node;
        }
        return nullptr;
    }
};

// A key as the window got it, handed to the bridge's key listeners first.
struct AccessibleKey {
    bool press = true;
    std::string bytes;
    int32 keycode = 0;
    uint32 modifiers = 0;
};

class AccessibleTree {
public:
    static AccessibleTree& Get();

    // Whether windows keep the mirror: read on every window thread, so atomic.
    static bool IsOn() { return sOn.load(std::memory_order_acquire); }
    // Turns the mirror on and asks every window to describe itself. Once on it stays on in a
    // run; tests turn it off again, which forgets every window.
    void TurnOn();
    void TurnOff();

    // The window side: `nodes` (the window first, then its nodes in tree order, with
    // `object` set, parents and labels given as positions in the list plus one, ids and
    // children left to this) replaces what `window` published before; an empty list
    // withdraws it.
    void Publish(const BWindow* window, std::vector<AccessibleNode> nodes);
    void Withdraw(const BWindow* window);
    // The menu of the field `field` is open with item `index` highlighted (-1: none), or
    // has closed (`open` false). Called from the menu's own thread.
    void SetMenuHighlight(const void* field, bool open, int32 index);

    // The bridge side: a copy of everything, and a function called (on whichever thread
    // changed the tree, with no lock held) after each change.
    AccessibleSnapshot Take() const;
    void SetObserver(void (*changed)(void* data), void* data);
    // Sends the request for node `id` to its window; false when the node has gone.
    bool Request(uint64 id, AccessibleAction action, int32 index = -1) const;

    // Keys: the bridge installs a filter that tells whether one of its listeners consumed
    // the key; windows ask it before handling a key. Without a filter nothing is consumed.
    void SetKeyFilter(bool (*filter)(const AccessibleKey& key, void* data), void* data);
    bool KeyConsumed(const BMessage* message) const;

private:
    AccessibleTree() = default;
    struct Published {
        const BWindow* window;
        std::vector<AccessibleNode> nodes;
    };
    struct Identity {
        const void* window;
        const void* object;
        AccessibleRole role;
        uint64 id;
    };
    uint64 _IdFor(const void* window, const void* object, AccessibleRole role) REQUIRES(fLock);
    // Tells the observer, with no lock held.
    void _Changed() EXCLUDES(fLock);

    static std::atomic<bool> sOn;
    // Held only to copy, never while calling out, never with another lock.
    mutable Mutex fLock;
    // What each window published, the ids handed out, the open menu.
    std::vector<Published> fWindows GUARDED_BY(fLock);
    std::vector<Identity> fIds GUARDED_BY(fLock);
    uint64 fNextId GUARDED_BY(fLock) = 1;
    uint64 fVersion GUARDED_BY(fLock) = 0;
    const void* fMenuField GUARDED_BY(fLock) = nullptr;
    bool fMenuOpen GUARDED_BY(fLock) = false;
    int32 fMenuHighlight GUARDED_BY(fLock) = -1;
    // Set once by the bridge before it asks anything, read under fLock.
    void (*fObserver)(void*) GUARDED_BY(fLock) = nullptr;
    void* fObserverData GUARDED_BY(fLock) = nullptr;
    bool (*fKeyFilter)(const AccessibleKey&, void*) GUARDED_BY(fLock) = nullptr;
    void* fKeyFilterData GUARDED_BY(fLock) = nullptr;
};

// What the bridge module (platform/a11y, loaded with dlopen) may call in the program: it
// links none of the kits, so it reaches the tree only through these.
struct AccessibleHost {
    void (*take)(AccessibleSnapshot* snapshot);
    void (*setObserver)(void (*changed)(void* data), void* data);
    bool (*request)(uint64 id, AccessibleAction action, int32 index);
    void (*setKeyFilter)(bool (*filter)(const AccessibleKey& key, void* data), void* data);
};
// The module's one entry point: starts the bridge's thread; false with the reason in `why`.
using AccessibleBridgeStart = bool (*)(const AccessibleHost* host, std::string* why);
constexpr const char* kAccessibleBridgeModule = "libcalventide-a11y.so";
constexpr const char* kAccessibleBridgeStart = "calventide_a11y_start";

// Describes `window`'s views as the nodes `Publish` takes; empty for a window with nothing
// to read (the backdrop, a pop-up menu's window). Runs on the window's thread.
std::vector<AccessibleNode> describe_window(BWindow* window);

// Carries out a request that arrived at `window` (on its thread, the window locked).
void carry_out_accessible_request(BWindow* window, BMessage* request);

// Starts watching, off the start-up path, whether the desktop wants accessibility (the
// environment, or the accessibility bus's status, read and followed over the session
// bus), and loads the bridge when it does. Safe to call more than once.
void watch_accessibility();

} // namespace BPrivate
