// SPDX-License-Identifier: MIT
// A window: a looper with its own thread, a tree of views and a back buffer on the display.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "InterfaceDefs.h"
#include "Looper.h"
#include "Rect.h"

class BButton;
class BView;
namespace BPrivate {
class Decorator;
class DisplayWindow;
class DrawingRecord;
class Painter;
class PixelGrid;
class Region;
}

class BWindow : public BLooper {
public:
    // The frame is the content area in screen coordinates; decorations lie outside it.
    BWindow(BRect frame, const char* title, window_type type, uint32 flags,
        uint32 workspace = B_CURRENT_WORKSPACE);
    BWindow(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
        uint32 workspace = B_CURRENT_WORKSPACE);
    // Deletes the views with the window.
    virtual ~BWindow();

    // The first Show starts the window's thread.
    virtual void Show();
    virtual void Hide();
    bool IsHidden() const { return fShowLevel <= 0; }
    // Closes the window and deletes it, on its own thread. Called from the window's thread
    // it takes effect once the current message has been handled.
    virtual void Quit();

    void DispatchMessage(BMessage* message) override;
    void MessageReceived(BMessage* message) override;
    bool QuitRequested() override;
    virtual void WindowActivated(bool active);

    status_t SetFeel(window_feel feel);
    window_feel Feel() const { return fFeel; }
    status_t SetLook(window_look look);
    window_look Look() const { return fLook; }
    window_type Type() const { return fType; }
    // Replaces the whole set of flags.
    status_t SetFlags(uint32 flags);
    uint32 Flags() const { return fFlags; }
    uint32 Workspaces() const { return fWorkspaces; }
    const char* Title() const { return fTitle.c_str(); }
    void SetTitle(const char* title);

    // The content area: Bounds in the window's own coordinates, Frame on the screen.
    BRect Bounds() const;
    BRect Frame() const { return fFrame; }
    void MoveTo(BPoint where);
    void MoveBy(float dx, float dy);
    // The content area becomes `width` + 1 by `height` + 1 pixels, its top-left corner
    // staying where it is.
    void ResizeTo(float width, float height);

    void AddChild(BView* child, BView* before = nullptr);
    bool RemoveChild(BView* child);
    int32 CountChildren() const;
    BView* ChildAt(int32 index) const;
    BView* FindView(const char* name) const;

    // A key that posts `message` (taken over) to the window when it is typed with exactly
    // these modifiers (of Shift, Control, Command and Option), while no pop-up menu is
    // open; a new shortcut for the same key and modifiers replaces the old one.
    void AddShortcut(uint32 key, uint32 modifiers, BMessage* message);
    void RemoveShortcut(uint32 key, uint32 modifiers);
    bool HasShortcut(uint32 key, uint32 modifiers) const;

    // Keyboard focus and the default button. Enter presses the focused button, and the
    // default one when no button has the focus.
    BView* CurrentFocus() const { return fFocus; }
    void SetDefaultButton(BButton* button);
    BButton* DefaultButton() const { return fDefaultButton; }
    bool IsActive() const { return fActive; }
    void Activate(bool active = true);

    void ConvertToScreen(BPoint* point) const;
    void ConvertFromScreen(BPoint* point) const;
    BRect ConvertToScreen(BRect rect) const;

    // Redraws what is pending now, on the calling thread (which must hold the lock).
    void UpdateIfNeeded();

    // Internals shared with views, controls and decorations.
    void _Invalidate(BRect windowRect);
    // Asks for a redraw of the title tab and border.
    void _InvalidateDecorations();
    void _SetFocus(BView* view, bool focus);
    void _ViewRemoved(BView* view);
    // A view that takes the following mouse events until the buttons are released.
    void _SetMouseTarget(BView* view) { fMouseTarget = view; }
    BView* _MouseTarget() const { return fMouseTarget; }
    BView* _TopView() const { return fTopView; }
    BPrivate::DisplayWindow* _DisplayWindow() const { return fDisplayWindow.get(); }
    BPrivate::Decorator* _Decorator() const { return fDecorator.get(); }
    // The back buffer covers the frame and the decorations; this is where the content
    // area starts in it.
    BPoint _ContentOffset() const;
    BRect _OuterFrame() const;
    // The "screen_where" of a mouse message from the display (device pixels) as a point of
    // the screen in this window's coordinates; other messages' points as they are.
    BPoint _ScreenWhere(const BMessage* message) const;
    // Device pixels a point on the window's display (1 until it is on one).
    double _Scale() const { return fScale; }
    // Pop-up menus: in front of everything, without decorations.
    void _SetIsMenu(bool isMenu) { fIsMenu = isMenu; }
    bool _IsMenu() const { return fIsMenu; }
    // Moves the focus to the next (or previous) navigable view, in tree order.
    void _NavigateFocus(bool backward);
    // The view whose pop-up menu is open: it gets every key meanwhile, and Enter does
    // not press the default button. Null when no menu is open.
    void _SetMenuOwner(BView* view) { fMenuOwner = view; }
    BView* _MenuOwner() const { return fMenuOwner; }
    // Messages carrying a "_target_view" pointer go to that view's MessageReceived
    // while the view is in this window, and are dropped otherwise.
    static constexpr const char* kTargetViewField = "_target_view";
    // What the window shows has changed: with accessibility on, the window describes its
    // views again after the message it is handling (AccessibleTree.h).
    void _AccessibleChanged() { fAccessibleDue.store(true, std::memory_order_relaxed); }

protected:
    void _LoopEnded() override;

private:
    void _Init(BRect frame, const char* title, window_look look, window_feel feel, uint32 flags,
        uint32 workspace);
    void _Update();
    void _DrawView(BView* view, BPrivate::Painter& painter, BPoint offset,
        const BPrivate::Region& clip, const BPrivate::Region& dirty);
    // The road of a window that is one picture over its view colour (WindowComposite.cpp).
    bool _UpdateComposited(BPrivate::Region& dirty, BRect content, BPoint offset,
        const BPrivate::PixelGrid& grid, std::unique_ptr<BPrivate::Painter>& painter,
        std::unique_ptr<BPrivate::DrawingRecord>& record);
    bool _Compose(const BPrivate::DrawingRecord& record, BView* view, BRect content, BPoint offset,
        const BPrivate::PixelGrid& grid);
    void _PresentDecorations(
        const BPrivate::Region& dirty, BRect content, const BPrivate::PixelGrid& grid);
    void _CreateDisplayWindow();
    void _SyncDisplayAttributes();
    // The back buffer's pixel grid (PixelGrid.h), anchored at the outer frame's corner;
    // where that corner lies on the display, in device pixels, and both frames there.
    BPrivate::PixelGrid _BufferGrid() const;
    BPoint _DeviceOrigin() const;
    void _DeviceFrames(BRect* outer, BRect* content) const;
    // Gives the display the window's frames, or its shape, in device pixels.
    void _SetDisplayFrame();
    void _SetDisplayShape();
    // Gives the display the decorations' new shape and redraws them.
    void _DecorationsChanged();
    void _HandleMouse(BMessage* message);
    void _HandleKey(BMessage* message);
    // The button that Enter presses now, or null.
    BButton* _EnterButton() const;
    // Moves the frame up and left just enough for it to fit the screen.
    void _FitOnScreen();
    BView* _ViewAt(BPoint windowPoint) const;
    bool _Contains(const BView* view) const;

    std::string fTitle;
    BRect fFrame;
    // The display's scale, and the device pixel of the display where the point (0, 0) of
    // the window's frame lies (the primary monitor's corner, or the screen's): both set
    // when the window comes onto the display.
    double fScale = 1;
    BPoint fPlacement;
    window_type fType = B_UNTYPED_WINDOW;
    window_look fLook = B_TITLED_WINDOW_LOOK;
    window_feel fFeel = B_NORMAL_WINDOW_FEEL;
    uint32 fFlags = 0;
    uint32 fWorkspaces = 0;
    int32 fShowLevel = 0;
    bool fQuitting = false;
    bool fActive = false;
    bool fUpdatePending = false;
    bool fIsMenu = false;
    bool fDragging = false;
    BPoint fDragStart;
    int32 fPressedDecoration = 0;
    BView* fHoverView = nullptr;

    BView* fTopView = nullptr;
    BView* fFocus = nullptr;
    BView* fMouseTarget = nullptr;
    BButton* fDefaultButton = nullptr;
    BView* fMenuOwner = nullptr;
    struct Shortcut {
        uint32 key;
        uint32 modifiers;
        std::unique_ptr<BMessage> message;
    };
    std::vector<Shortcut> fShortcuts;
    std::unique_ptr<BPrivate::Region> fDirty;
    std::unique_ptr<BPrivate::DisplayWindow> fDisplayWindow;
    std::unique_ptr<BPrivate::Decorator> fDecorator;
    // Guards fDirty. A plain std::mutex: this public header does not include the
    // platform's private Mutex.h, whose annotations clang checks.
    std::mutex fDirtyLock;
    // Whether the display holds the content itself (the back buffer holds none of it).
    bool fComposited = false;
    // During an update: the view whose Draw was recorded, and what it asked for.
    BView* fRecordedView = nullptr;
    BPrivate::DrawingRecord* fRecording = nullptr;
    // Set by any thread that changes what the window shows, taken by the window's thread.
    std::atomic<bool> fAccessibleDue { true };
    // The window's first Show has given the focus to its first navigable view.
    bool fFocusGiven = false;
};
