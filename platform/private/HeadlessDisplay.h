// A display that lives in memory: a screen of a given size and content on which the
// shown windows are stacked and composited, with input injected by the caller. Tests
// drive the whole stack through it, from an injected click to the pixels on the screen.
#pragma once

#include <pixman.h>

#include <mutex>
#include <string>
#include <vector>

#include "Display.h"

class BWindow;

namespace BPrivate {

class HeadlessWindow;

class HeadlessDisplay : public Display {
public:
    HeadlessDisplay(int32 width, int32 height, rgb_color background = make_color(0, 0, 0));
    ~HeadlessDisplay() override;

    // Display.
    BRect ScreenFrame() override;
    status_t ReadScreen(BBitmap* bitmap, BRect source) override;
    std::unique_ptr<DisplayWindow> CreateWindow(const WindowSpec& spec) override;
    // Claims are kept per display object; a test claims a name first to stand for
    // another process that holds it.
    bool ClaimInstance(const char* name) override;

    // The desktop below every window.
    void FillScreen(BRect rect, rgb_color color);

    // Input, in screen coordinates. Each call queues its messages and returns; use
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
    };
    // The shown windows, front to back.
    std::vector<WindowInfo> ShownWindows();
    // The region of a window's back buffer sent by its last Present.
    Region LastPresented(const BWindow* window);

private:
    friend class HeadlessWindow;
    void _Remove(HeadlessWindow* window);
    void _Show(HeadlessWindow* window, bool show);
    void _Raise(HeadlessWindow* window);
    void _SetFocus(HeadlessWindow* window);
    HeadlessWindow* _PointerTarget(BPoint where);
    bool _Blocked(const HeadlessWindow* window) const;
    void _SendMouse(uint32 what, BPoint where, uint32 buttons);
    void _Compose();
    HeadlessWindow* _Find(int32 token) const;

    std::recursive_mutex fLock;
    int32 fWidth;
    int32 fHeight;
    pixman_image_t* fDesktop;
    pixman_image_t* fScreen;
    // Every window, shown or not; fStack holds the shown ones, back to front.
    std::vector<HeadlessWindow*> fWindows;
    std::vector<HeadlessWindow*> fStack;
    HeadlessWindow* fFocus = nullptr;
    HeadlessWindow* fPointerGrab = nullptr;
    HeadlessWindow* fPressed = nullptr;
    uint32 fButtons = 0;
    std::vector<std::string> fClaims;
};

} // namespace BPrivate
