// SPDX-License-Identifier: MIT
// A display that lives in memory: a screen of a given size and content on which the
// shown windows are stacked and composited, with input injected by the caller. Tests
// drive the whole stack through it, from an injected click to the pixels on the screen.
#pragma once

#include <pixman.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Display.h"
#include "Mutex.h"
#include "WindowStack.h"

class BWindow;

namespace BPrivate {

class HeadlessWindow;

class HeadlessDisplay : public Display {
public:
    HeadlessDisplay(int32 width, int32 height, rgb_color background = make_color(0, 0, 0));
    ~HeadlessDisplay() override;

    // Display.
    BRect ScreenFrame() override;
    BRect PrimaryFrame() override;
    double Scale() override;
    status_t ReadScreen(BBitmap* bitmap, BRect source) override;
    std::unique_ptr<DisplayWindow> CreateWindow(const WindowSpec& spec) override;
    // Claims are kept per display object; a test claims a name first to stand for
    // another process that holds it.
    bool ClaimInstance(const char* name) override;

    // Device pixels a point for the windows created from now on (1 at first), and the
    // primary monitor within the screen (the whole screen at first).
    void SetScale(double scale);
    void SetPrimaryFrame(BRect frame);

    // The desktop below every window.
    void FillScreen(BRect rect, rgb_color color);

    // Input, in screen coordinates (device pixels). Each call queues its messages and returns; use
    // WaitIdle to let the windows handle them.
    void MoveMouse(BPoint where);
    void PressMouse(BPoint where, uint32 buttons = B_PRIMARY_MOUSE_BUTTON);
    void ReleaseMouse(BPoint where);
    void Click(BPoint where);
    // A key press and release; `bytes` as a key-down message carries them.
    void PressKey(const char* bytes, uint32 modifiers = 0);
    // The window manager's close request (a click on a foreign close button).
    bool SendCloseRequest(const BWindow* window);

    // Waits until no message is queued or being handled anywhere.
    bool WaitIdle(int32 timeoutMs = 5000);

    // What is on the screen now, windows included.
    rgb_color PixelAt(int32 x, int32 y);
    status_t SavePNG(const char* path);

    struct WindowInfo {
        int32 token;
        BRect outer;
        BRect content;
        std::string title;
        window_look look;
        window_feel feel;
        uint32 flags;
        bool isMenu;
        bool focused;
        int32 presents;
        // The icon the window was made with (Display::SetWindowIcon), largest first.
        std::vector<IconImage> icon;
    };
    // The shown windows, front to back.
    std::vector<WindowInfo> ShownWindows();
    // The region of a window's back buffer sent by its last Present.
    Region LastPresented(const BWindow* window);

private:
    friend class HeadlessWindow;
    // What the screen holds of one window.
    struct Surface {
        WindowSpec spec;
        // The back buffer as of the window's presents.
        pixman_image_t* front = nullptr;
        Region shape;
        Region lastPresented;
        int32 presents = 0;
        std::vector<IconImage> icon;
    };

    // For the windows, each from its owner's thread.
    void _Remove(HeadlessWindow* window);
    void _Show(HeadlessWindow* window, bool show);
    void _Present(HeadlessWindow* window, pixman_image_t* back, const Region& region);
    void _SetFrame(HeadlessWindow* window, BRect outer, BRect content);
    void _SetShape(HeadlessWindow* window, const Region& shape);
    void _SetTitle(HeadlessWindow* window, const char* title);
    void _SetAttributes(HeadlessWindow* window, window_look look, window_feel feel, uint32 flags);
    void _GrabPointer(HeadlessWindow* window, bool grab);
    void _Activate(HeadlessWindow* window);

    // With fLock held.
    void _Carry(const StackOrders& orders) REQUIRES(fLock);
    void _GiveFocus(DisplayWindow* window) REQUIRES(fLock);
    DisplayWindow* _WindowAt(BPoint where) const REQUIRES(fLock);
    void _SendMouse(uint32 what, BPoint where, uint32 buttons) REQUIRES(fLock);
    void _Compose() REQUIRES(fLock);
    DisplayWindow* _Find(int32 token) const REQUIRES(fLock);

    const int32 fWidth;
    const int32 fHeight;
    // Guards everything below: the screen, the windows' surfaces, the window rules and
    // the pointer, shared by the windows' threads and the test's.
    Mutex fLock;
    pixman_image_t* fDesktop GUARDED_BY(fLock);
    pixman_image_t* fScreen GUARDED_BY(fLock);
    std::map<DisplayWindow*, Surface> fSurfaces GUARDED_BY(fLock);
    WindowStack fStack GUARDED_BY(fLock);
    // The window a button went down on: it has the pointer until the release, as an X
    // server gives it.
    DisplayWindow* fPressed GUARDED_BY(fLock) = nullptr;
    uint32 fButtons GUARDED_BY(fLock) = 0;
    std::vector<std::string> fClaims GUARDED_BY(fLock);
    double fScale GUARDED_BY(fLock) = 1;
    BRect fPrimary GUARDED_BY(fLock);
};

} // namespace BPrivate
