// SPDX-License-Identifier: MIT
// The display on a Wayland compositor. On one of the wlroots kind (sway, Hyprland, river,
// labwc, wayfire, ...) and on KWin, windows are layer-shell surfaces on the overlay layer;
// on one without the layer shell (GNOME's mutter, weston) the backdrop is one full-screen
// xdg-shell toplevel an output. Either way each window in front is a popup of the one
// below it. The screen is read through the screen-copy protocol where there is one, else
// through the desktop's screenshot service (DesktopShot.h); input comes through the seat.
//
// One connection for the process. The globals are bound and the outputs' places learnt
// in two round trips when it opens; from then on one thread reads the connection and
// runs every listener (input, configures, buffer releases, frame callbacks) with fLock
// held, so that a window that goes away on another thread never has a listener running
// for it. A lost connection ends the process with one line on standard error.
//
// Points are the compositor's logical layout coordinates, moved so that the top-left
// corner of the union of all outputs is at (0, 0). The first output (in the order the
// compositor announced them, or the one named by CALVENTIDE_WAYLAND_OUTPUT) is the one the
// dialog stands on unless CALVENTIDE_MONITOR names another. Screen coordinates, as
// Display.h has them, are device pixels: points times the display's one scale, that of the
// output the dialog stands on (the first output, or the one CALVENTIDE_MONITOR names),
// decided when the display opens (DisplayScale.h has the rules). Surfaces are sized and
// placed in points, their buffers hold device pixels (a whole scale is the surface's buffer
// scale; any other is presented through a viewport), and input is mapped back to device
// pixels of the screen.
//
// Windows must go before the display that made them (the default display never goes).
//
// Environment: CALVENTIDE_WAYLAND_OUTPUT=NAME makes that output the first;
// CALVENTIDE_WAYLAND_NO_SCREENCOPY=1 leaves screen copy out of use, as on a compositor
// that has none (the desktop's screenshot service is asked instead: KWin's or the portal);
// CALVENTIDE_WAYLAND_NO_DESKTOP_SHOT=1 leaves that out too (the backdrop is then the tint
// alone).
#pragma once

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Display.h"
#include "Mutex.h"
#include "WindowStack.h"

struct wl_cursor_theme;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwlr_screencopy_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace BPrivate {

class WaylandFrame;
class WaylandWindow;
struct WaylandImageOwner;

// One output as the compositor lays it out.
struct WaylandOutput {
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    uint32 globalName = 0;
    std::string name;
    // Logical place and size in the compositor's layout.
    int32 x = 0;
    int32 y = 0;
    int32 width = 0;
    int32 height = 0;
    // The mode's size, for compositors without xdg-output.
    int32 modeWidth = 0;
    int32 modeHeight = 0;
    // The output's own whole scale and its rotation (wl_output).
    int32 scale = 1;
    int32 transform = 0;
    // Its device pixels on the screen (filled in by WaylandDisplay::Outputs).
    BRect device;
    // Whether xdg-output gave its place, and whether the windows know of it (every
    // output there is when the display opens).
    bool placed = false;
    bool announced = false;
    // Whether it came after the display opened, and the layout place its surfaces were
    // last made for.
    bool added = false;
    BRect shown;
    // Counts those changes: a photograph taken for an older one is not shown.
    uint32 generation = 0;
};

class WaylandDisplay : public Display {
public:
    // Connects to $WAYLAND_DISPLAY (or wayland-0 in $XDG_RUNTIME_DIR). Null, with `why`
    // saying what is missing, when there is no compositor or it lacks what every window
    // needs (a compositor, shared memory, xdg-shell).
    // Writes nothing itself.
    static std::unique_ptr<WaylandDisplay> Open(std::string* why) { return Open(nullptr, why); }
    // Connects to the named socket (a name in $XDG_RUNTIME_DIR, or an absolute path).
    static std::unique_ptr<WaylandDisplay> Open(const char* socket, std::string* why);
    ~WaylandDisplay() override;

    // Display.
    BRect ScreenFrame() override;
    // The output the dialog stands on, in device pixels.
    BRect PrimaryFrame() override;
    double Scale() override;
    status_t ReadScreen(BBitmap* bitmap, BRect source) override;
    // Keeps the screen copy in the compositor's buffers, for the backdrop to show as they
    // are (WaylandImage.h); composes it into the bitmap when they cannot be.
    bool CaptureScreen(BBitmap* bitmap, BRect source) override;
    std::unique_ptr<DisplayWindow> CreateWindow(const WindowSpec& spec) override;
    // A screen copy of one output kept as a frame (an output that came while a window is
    // composed), taken once nothing has been drawn on it for `stillMs`, or after
    // `withinMs`; null when it cannot be shown as it is.
    std::shared_ptr<WaylandFrame> _CaptureOutput(
        const WaylandOutput& output, int stillMs, int withinMs);
    // Without screen copy: the picture from the desktop's screenshot service
    // (DesktopShot.h), composed into the bitmap; false, with `why`, when there is none.
    bool _ReadDesktopShot(BBitmap* bitmap, BRect source, std::string* why);
    // An advisory lock in $XDG_RUNTIME_DIR named after `name` and the socket: the kernel
    // lets it go when the process ends, however it ends.
    bool ClaimInstance(const char* name) override;

    const std::string& Name() const { return fName; }
    wl_display* Connection() const { return fDisplay; }
    wl_compositor* Compositor() const { return fCompositor; }
    wl_shm* Shm() const { return fShm; }
    zwlr_layer_shell_v1* LayerShell() const { return fLayerShell; }
    xdg_wm_base* WmBase() const { return fWmBase; }
    uint32 LayerShellVersion() const { return fLayerShellVersion; }
    // Null when the scale is a whole number: then no surface needs a viewport.
    wp_viewporter* Viewporter() const { return fFractional ? fViewporter : nullptr; }
    // The outputs, with their places in points and in device pixels; the first is the one
    // whose corner is the origin.
    std::vector<WaylandOutput> Outputs();

    // A layer surface gets no close request from the compositor: tests stand in for one.
    void SendCloseRequest(DisplayWindow* window);
    // Returns once the reader thread has handled every event the compositor sent before
    // the call (the answer of a wl_display.sync comes after them): what a test waits on
    // after input that must reach nobody. At once when the connection is gone.
    void SyncEvents();

    // Called by windows. Their surfaces are registered while shown, so that input on a
    // surface finds its window and the place of the surface on the screen (in points).
    RecursiveMutex& Lock() RETURN_CAPABILITY(fLock) { return fLock; }
    void _AddSurface(wl_surface* surface, WaylandWindow* window, BPoint origin);
    void _RemoveSurfaces(WaylandWindow* window);
    void _RemoveSurface(wl_surface* surface);
    // What the window stack is told, and whose orders are carried out here.
    void _WindowShown(WaylandWindow* window);
    void _WindowHidden(WaylandWindow* window);
    void _WindowDestroyed(WaylandWindow* window);
    void _SetAttributes(WaylandWindow* window, window_feel feel, uint32 flags);
    void _SetGrab(WaylandWindow* window, bool grab);
    void _Activate(WaylandWindow* window);
    // The window's surfaces made again (a new frame), with those in front of it.
    void _Remap(WaylandWindow* window);
    // A toplevel of `parent` came on the screen: the child toplevels waiting for it send
    // their buffers.
    void _ShowChildren(WaylandWindow* parent);
    void _Flush();
    // Wakes the reader thread (the eventfd).
    void _Wake();
    [[noreturn]] void _ConnectionLost();

    // Listeners, on the reader thread with fLock held (WaylandInput.cpp, WaylandDisplay.cpp);
    // those that touch what it guards assert that it is (libwayland calls them).
    void _HandleGlobal(wl_registry* registry, uint32 name, const char* interface, uint32 version);
    void _HandleGlobalRemove(uint32 name);
    void _HandleSeatCapabilities(uint32 capabilities);
    void _HandlePointerEnter(uint32 serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y);
    void _HandlePointerLeave(wl_surface* surface);
    void _HandlePointerMotion(wl_fixed_t x, wl_fixed_t y);
    void _HandlePointerButton(uint32 time, uint32 button, uint32 state);
    void _HandleKeymap(uint32 format, int fd, uint32 size);
    void _HandleKeyboardEnter(wl_surface* surface);
    void _HandleKeyboardLeave(wl_surface* surface);
    void _HandleKey(uint32 key, uint32 state);
    void _HandleModifiers(uint32 depressed, uint32 latched, uint32 locked, uint32 group);
    void _HandleRepeatInfo(int32 rate, int32 delay);
    void _UpdateOutput(void* proxy, const std::function<void(WaylandOutput*)>& change);

    // An output's description is complete (wl_output.done): one that came after the
    // display opened gets the screen-covering windows' surfaces.
    void _HandleOutputDone(void* proxy);

private:
    WaylandDisplay(wl_display* display, std::string name);
    // A finished capture (WaylandCapture.cpp's own) kept as a frame.
    std::shared_ptr<WaylandFrame> _KeepFrame(void* capture);
    // Whether `copy` is the output as it is now (it has not changed or gone since).
    bool _Current(const WaylandOutput& copy);

    void _ReadLoop();
    void _ChooseOrigin();
    // With the origin chosen: the output the dialog stands on and the scale.
    void _ChooseScale();
    // An output's device pixels, at the display's scale (fGeometryLock held).
    BRect _DeviceFrame(const WaylandOutput& output) const REQUIRES(fGeometryLock);
    void _BindSeat();
    void _BindXdgOutput(WaylandOutput* output);
    void _SetCursor(uint32 serial) REQUIRES(fLock);
    // Compiles the keymap the compositor sent, if it is not yet (reader thread, fLock).
    void _LoadKeymap() REQUIRES(fLock);
    // Key repeat: the compositor says how fast, the client repeats (WaylandInput.cpp),
    // from the reader thread's timer.
    void _StartRepeat(uint32 keycode, const std::string& bytes) REQUIRES(fLock);
    void _StopRepeat() REQUIRES(fLock);
    // The timer went off: the held key types once more (reader thread, fLock).
    void _RepeatKey() REQUIRES(fLock);
    void _PostMouse(uint32 what, uint32 buttons) REQUIRES(fLock);
    struct SurfaceEntry {
        WaylandWindow* window;
        // The surface's corner on the screen, in points.
        BPoint origin;
    };
    const SurfaceEntry* _Surface(wl_surface* surface) const REQUIRES(fLock);
    // With fLock held: carries out the stack's orders; puts the surfaces in the stack's
    // order, each window a popup of the one below it (covering windows and the bottom one
    // are layer surfaces); gives the keyboard to the root surface of the focus window.
    void _Carry(const StackOrders& orders) REQUIRES(fLock);
    void _Restack() REQUIRES(fLock);
    // Held (with fLock, and no window's buffer lock) around what destroys surfaces: it
    // handles the events read and not yet handled, and keeps every thread from reading
    // the connection until it goes. libwayland 1.21 never frees a destroyed surface that
    // an event read before its end was still waiting for; events that arrive meanwhile are
    // read afterwards, for surfaces it then knows are gone, and dropped. No round trip may
    // be made while it is held: its reading would wait for this one's end.
    class ReadsHeld {
    public:
        explicit ReadsHeld(WaylandDisplay* display) REQUIRES(display->fLock);
        ~ReadsHeld();
        ReadsHeld(const ReadsHeld&) = delete;
        ReadsHeld& operator=(const ReadsHeld&) = delete;

    private:
        wl_display* fConnection;
    };
    // `retake`: the root under the focus window asks for the keyboard anew.
    void _UpdateKeyboard(bool retake = false) REQUIRES(fLock);
    // The window whose tree the root surface `surface` holds the keyboard for.
    WaylandWindow* _FocusOn(wl_surface* surface) const REQUIRES(fLock);

    wl_display* fDisplay;
    std::string fName;
    wl_registry* fRegistry = nullptr;
    wl_compositor* fCompositor = nullptr;
    wl_shm* fShm = nullptr;
    wl_seat* fSeat = nullptr;
    zwlr_layer_shell_v1* fLayerShell = nullptr;
    uint32 fLayerShellVersion = 0;
    zwlr_screencopy_manager_v1* fScreencopy = nullptr;
    uint32 fScreencopyVersion = 0;
    zxdg_output_manager_v1* fOutputManager = nullptr;
    xdg_wm_base* fWmBase = nullptr;
    wp_viewporter* fViewporter = nullptr;
    wp_fractional_scale_manager_v1* fFractionalScale = nullptr;
    // The scale and the output the dialog stands on: decided in Open, before the reader
    // starts and the display is handed out, and kept.
    double fScale = 1;
    bool fFractional = false;
    // The global name of that output (CALVENTIDE_MONITOR's, else the origin output).
    uint32 fPrimaryName = 0;
    // What was wrong with the user's choices, said once when the kits first ask.
    std::string fChoiceWarnings;
    std::once_flag fWarnOnce;

    // Guards the surfaces, the stack, the seat's state and the photographers below (each
    // says so); the reader thread holds it while it runs listeners. It stays recursive:
    // listeners call back into what takes it (the stack's orders, a window's surfaces),
    // and so do windows holding it around their own calls. Listeners, which libwayland
    // calls with it held, assert that it is. WaylandWindow, a friend, declares its buffer
    // lock to come after it.
    friend class WaylandWindow;
    RecursiveMutex fLock ACQUIRED_BEFORE(fMarkerLock, fGeometryLock);
    // The outputs and the origin, guarded by fGeometryLock alone (taken last of all, so
    // that a window may ask for them with its own lock held).
    mutable Mutex fGeometryLock;
    std::vector<std::unique_ptr<WaylandOutput>> fOutputs GUARDED_BY(fGeometryLock);
    // Set once the outputs there were at the start are known.
    bool fOutputsKnown GUARDED_BY(fGeometryLock) = false;
    // The layout place of the origin output's corner.
    int32 fOriginX GUARDED_BY(fGeometryLock) = 0;
    int32 fOriginY GUARDED_BY(fGeometryLock) = 0;

    std::map<wl_surface*, SurfaceEntry> fSurfaces GUARDED_BY(fLock);
    // The window rules, and the windows with surfaces, back to front as they were made.
    WindowStack fStack GUARDED_BY(fLock);
    std::vector<WaylandWindow*> fMapped GUARDED_BY(fLock);
    // The window the stack last gave the focus to.
    WaylandWindow* fFocusTarget GUARDED_BY(fLock) = nullptr;

    wl_pointer* fPointer GUARDED_BY(fLock) = nullptr;
    wl_surface* fPointerSurface GUARDED_BY(fLock) = nullptr;
    BPoint fPointerWhere GUARDED_BY(fLock);
    uint32 fButtons GUARDED_BY(fLock) = 0;
    wl_cursor_theme* fCursorTheme GUARDED_BY(fLock) = nullptr;
    wl_surface* fCursorSurface GUARDED_BY(fLock) = nullptr;
    int32 fCursorHotX GUARDED_BY(fLock) = 0;
    int32 fCursorHotY GUARDED_BY(fLock) = 0;

    wl_keyboard* fKeyboard GUARDED_BY(fLock) = nullptr;
    xkb_context* fXkbContext GUARDED_BY(fLock) = nullptr;
    xkb_keymap* fKeymap GUARDED_BY(fLock) = nullptr;
    xkb_state* fXkbState GUARDED_BY(fLock) = nullptr;
    // The compositor's keymap, not read yet, and the modifiers it last said are down.
    int fKeymapFd GUARDED_BY(fLock) = -1;
    uint32 fKeymapSize GUARDED_BY(fLock) = 0;
    uint32 fModifierMasks[4] GUARDED_BY(fLock) = {};
    wl_surface* fKeyboardSurface GUARDED_BY(fLock) = nullptr;
    // The window the stack was told has the keyboard.
    WaylandWindow* fKeyboardWindow GUARDED_BY(fLock) = nullptr;
    // The bytes each held key typed when it went down: its release reports them even if
    // Shift was let go first.
    std::map<uint32, std::string> fKeyBytes GUARDED_BY(fLock);

    // The held key that repeats, its rate, and the timerfd that says when it types next,
    // which the reader thread polls beside the connection (fLock, like the rest of the
    // seat's state).
    uint32 fRepeatKey GUARDED_BY(fLock) = 0;
    std::string fRepeatBytes GUARDED_BY(fLock);
    int32 fRepeatRate GUARDED_BY(fLock) = 25;
    int32 fRepeatDelay GUARDED_BY(fLock) = 600;
    // Made in Open, before the reader starts, and kept.
    int fRepeatTimer = -1;

    // One screen capture at a time: each waits on a queue of its own, on the calling
    // thread. Taken before the geometry lock (a capture asks for the outputs).
    Mutex fCaptureLock ACQUIRED_BEFORE(fGeometryLock);
    bool fToldNoCapture GUARDED_BY(fCaptureLock) = false;
    // What the screen copies kept as images hold of the connection; emptied as it closes.
    std::shared_ptr<WaylandImageOwner> fImageOwner;

    // Threads that photograph outputs as they come (fLock): joined as the display goes.
    std::vector<std::thread> fOutputWorkers GUARDED_BY(fLock);
    // The markers of SyncEvents: the last one sent and the last one the reader met.
    Mutex fMarkerLock;
    ConditionVariable fMarkerMet;
    uint32 fMarkerSent GUARDED_BY(fMarkerLock) = 0;
    uint32 fMarkerSeen GUARDED_BY(fMarkerLock) = 0;

    // The one thread of the display: it polls the connection, the wake-up eventfd (the
    // end, and a flush the socket had no room for) and the key-repeat timer.
    std::thread fReader;
    int fWake = -1;
    std::atomic<bool> fStopping { false };
    std::atomic<bool> fLost { false };
};

} // namespace BPrivate
