// SPDX-License-Identifier: MIT
// The boundary between the kits and a screen. Windows talk to the screen only through
// this interface, so an in-memory display (for tests), the X11 one and the Wayland one are
// interchangeable; nothing outside a back end's own directory includes its files.
//
// A back end creates, maps, restacks, moves and presents windows, and reports raw input
// and focus changes. The rules (layers, focus, modal blocking, menus holding the pointer)
// are not its own: it keeps a WindowStack (WindowStack.h), tells it what happened, and
// carries out its answer; the stack posts the input messages.
//
// Threads: the Display's methods may be called from any thread. The methods of one
// DisplayWindow are called by one thread at a time (the window's, or whoever holds the
// BWindow's lock); back ends lock what their own threads share with those callers.
// Points and pixels: the kits speak in points, a display in its device pixels. Every
// frame, shape, region and position that crosses this interface is in device pixels (the
// back buffer has one pixel per device pixel); Scale() says how many device pixels the
// kits are to draw for one point, and the kits do the mapping (PixelGrid.h).
//
// Input reaches a window as messages posted to its messenger:
//   B_MOUSE_DOWN, B_MOUSE_UP, B_MOUSE_MOVED  "screen_where" (BPoint, screen device pixels),
//                                           "buttons", "modifiers" (int32)
//   B_KEY_DOWN, B_KEY_UP                     "bytes" (string, UTF-8), "key" (int32, raw
//                                           key code), "modifiers" (int32)
//   B_QUIT_REQUESTED                         the window's close request
//   _UPDATE_                                 "_exposed" (BRect, back-buffer coordinates)
//   B_WINDOW_ACTIVATED                       "active" (bool)
#pragma once

#include <pixman.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "InterfaceDefs.h"
#include "Messenger.h"
#include "Mutex.h"
#include "Rect.h"
#include "Region.h"

namespace BPrivate {

// Pixels the display keeps of a bitmap for the bitmap's lifetime: a picture of the screen
// taken by the display server into the bitmap's own memory, which the server can then
// draw from without the pixels passing through this process (see CaptureScreen and
// DisplayWindow::Composite).
class DisplayImage {
public:
    virtual ~DisplayImage() = default;
    // Waits until the bitmap's memory holds what the display last wrote into it. Cheap
    // when nothing is outstanding.
    virtual void Sync() = 0;
};

// A window's content kept by the display: `area` (back-buffer coordinates) shows
// `colour`, with the pixels of `image` drawn over it at the constant `alpha` where they
// fall inside `imageArea`; the image's top-left pixel lies at `imageOrigin`.
struct CompositeContent {
    Region area;
    DisplayImage* image = nullptr;
    BPoint imageOrigin;
    BRect imageArea;
    uint8 alpha = 255;
    rgb_color colour = { 0, 0, 0, 255 };
};

struct WindowSpec {
    // The back buffer's extent on the screen: the content frame and the decorations.
    BRect outer;
    // The content frame alone, in screen coordinates.
    BRect content;
    std::string title;
    window_look look = B_TITLED_WINDOW_LOOK;
    window_feel feel = B_NORMAL_WINDOW_FEEL;
    uint32 flags = 0;
    // Pop-up menus: in front of everything, never decorated by anyone, no focus of their own.
    bool isMenu = false;
    // A window without a title tab that covers the whole screen, as a backdrop does: it
    // stands exactly at its frame, over every panel of the desktop and behind the windows
    // of its program that stand in front of it, and nothing else may move, resize, hide
    // or list it.
    bool screenCover = false;
    BMessenger target;
};

// One size of the picture a window carries for task bars and window lists:
// unpremultiplied 0xAARRGGBB words, row after row.
struct IconImage {
    int32 width;
    int32 height;
    std::vector<uint32> argb;
};

class DisplayWindow {
public:
    virtual ~DisplayWindow() = default;

    // The back buffer: x8r8g8b8, the size of the outer frame. It stays valid until the
    // next SetFrame that changes the size, or the window's end.
    virtual pixman_image_t* BackBuffer() = 0;
    // Copies the region (back-buffer coordinates) of the back buffer to the screen.
    virtual void Present(const Region& region) = 0;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    // The window's outer frame and the content frame within it, screen coordinates.
    virtual void SetFrame(BRect outer, BRect content) = 0;
    // The pixels of the back buffer that belong to the window (the rest is see-through),
    // in back-buffer coordinates.
    virtual void SetShape(const Region& shape) = 0;
    virtual void SetTitle(const char* title) = 0;
    virtual void SetAttributes(window_look look, window_feel feel, uint32 flags) = 0;
    // Sends every mouse event to this window (pop-up menus), or stops doing so.
    virtual void GrabPointer(bool grab) = 0;
    // Gives this window the keyboard focus.
    virtual void Activate() = 0;

    // The fast road for a window that is one picture over a colour (a dimmed snapshot of
    // the screen): a display that can composes the content in its server, keeps it there
    // and repaints it on exposure without the window, and nothing of it passes through
    // the back buffer. False when it cannot; the window then draws it as usual. Present
    // ends it (the window then presents the whole back buffer).
    virtual bool Composite(const CompositeContent&) { return false; }
    // Puts `image` (x8r8g8b8) on the screen with its top-left at `where` (back-buffer
    // coordinates), as Present would put the same pixels of the back buffer: the
    // decorations around composited content, drawn without touching the back buffer.
    virtual void PresentImage(pixman_image_t* image, BPoint where);
};

class Display {
public:
    virtual ~Display() = default;

    // The whole screen, every monitor of it.
    virtual BRect ScreenFrame() = 0;
    // The primary monitor within it: where the kits place windows other than one that
    // covers the whole screen (a backdrop). The screen itself where there is one monitor.
    virtual BRect PrimaryFrame() { return ScreenFrame(); }
    // Device pixels a point, for every window of the display (DisplayScale.h has the rules
    // each back end follows).
    virtual double Scale() { return 1; }
    // A device frame of this display (ScreenFrame, PrimaryFrame) in points, its top-left
    // corner at (0, 0): the room a window of that size has.
    BRect InPoints(BRect device);
    // Copies the screen without the cursor into a B_RGB32 bitmap: `source` (screen
    // coordinates, clipped to the screen) lands at the bitmap's top-left corner.
    virtual status_t ReadScreen(BBitmap* bitmap, BRect source) = 0;
    // The same copy, made by the display server straight into the bitmap's memory and
    // kept there as an image it can draw from (the bitmap holds it from then on); this
    // process touches none of the pixels until it reads them. False when this display
    // cannot (then ReadScreen makes the copy).
    virtual bool CaptureScreen(BBitmap*, BRect) { return false; }
    virtual std::unique_ptr<DisplayWindow> CreateWindow(const WindowSpec& spec) = 0;
    // Claims `name` for this process on this display, for as long as the process is
    // connected to it: false when another live process holds it. A process that ends,
    // however it ends, gives up its claims.
    // A display that cannot tell lets every process have it.
    virtual bool ClaimInstance(const char*) { return true; }
    // Lets go of every keyboard and pointer grab the display holds for the program's
    // windows, until a window is next shown (then they are taken again): a command the
    // program starts, such as a screen locker, can take them at once.
    virtual void ReleaseInput() { }

    // The icon of every window created afterwards, one size per call (a second call
    // with the same size replaces it; null pixels remove it). The pixels are copied.
    void SetWindowIcon(const uint32* argb, int32 width, int32 height);
    // The sizes set so far, largest first.
    std::vector<IconImage> WindowIcon() const;

    // The display in use: the installed one, otherwise the default back end, connected
    // on first use. Null when none can be had (a message has been written then).
    static Display* Get();
    // Installs a display for the rest of the process (tests), or removes it with null.
    // The caller keeps ownership.
    static void Install(Display* display);

private:
    mutable Mutex fIconLock;
    std::vector<IconImage> fIcon GUARDED_BY(fIconLock);
};

// The default back end: Wayland where a compositor with the layer shell is there, else
// X11 (CALVENTIDE_DISPLAY=wayland or x11 forces one); returns null after writing one line
// to standard error, naming what it tried, when it can connect to neither.
std::unique_ptr<Display> create_default_display();

// The back ends' own openers. Null when the display cannot be had: with the reason in
// `why` when it is given, else after writing it as one line to standard error.
std::unique_ptr<Display> open_x11_display(std::string* why);
// Null with the reason in `why` (never written) when there is no compositor or it
// offers no layer shell.
std::unique_ptr<Display> open_wayland_display(std::string* why);

} // namespace BPrivate
