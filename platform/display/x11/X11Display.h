// SPDX-License-Identifier: MIT
// The display on an X server, over xcb. One connection for the process, opened on first
// use; from the first window on, one thread reads its events and turns them into messages
// for the windows. It sleeps in poll() on the connection's socket and a wake-up
// descriptor, never inside xcb, so it sees the end of the server itself (a hang-up or an
// error on the socket) and ends the process at once, with one line on standard error,
// whatever the other threads are waiting for.
//
// Other threads still make round trips and write to the connection. xcb reads the socket
// in whichever thread waits for a reply, or writes while the server has sent something,
// and queues the events it finds there, where the event thread, asleep on a socket that
// is now empty, would not see them. So every call into the back end from another thread
// holds a ConnectionUse, which at the end of the call wakes the event thread if anything
// was read since it last looked at xcb's queue.
//
// Start-up costs as few round trips as possible: the atoms, the extension queries and
// the request-size limit are asked for in one batch when the connection opens; what needs
// an extension's number (MIT-SHM's and RENDER's versions, RENDER's formats, RandR's
// monitors) goes in a second batch as soon as the numbers are known, before any capture
// or window, so that no answer waits behind the server's copy of the screen. Their answers
// are read where they are first needed, by then long arrived. Until the first window
// there is no event thread: the main thread's own round trips (the instance claim) read
// the socket themselves instead of waiting for another thread to hand them their reply.
// The keymap is read when the first key arrives.
//
// Windows must go before the display that made them (the default display never goes).
//
// Environment: CALVENTIDE_X11_NO_SHM=1 keeps MIT-SHM out of use (images then go through
// the socket in pieces, as they must to a server on another machine);
// CALVENTIDE_SCALE overrides the scale and CALVENTIDE_MONITOR the monitor windows are
// placed on (DisplayScale.h has the rules);
// CALVENTIDE_X11_DEBUG=1 reports the X errors of requests nobody waited on, and what
// xkbcommon has to say, on standard error.
#pragma once

#include <xcb/randr.h>
#include <xcb/render.h>
#include <xcb/xcb.h>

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
#include "DisplayScale.h"
#include "Mutex.h"
#include "Region.h"
#include "WindowStack.h"
#include "X11Atoms.h"
#include "X11Image.h"
#include "X11Keyboard.h"
#include "X11PixelFormat.h"
#include "X11SharedMemory.h"

namespace BPrivate {

class X11Window;

class X11Display : public Display {
public:
    // Connects to the named display, or to $DISPLAY when `name` is null. Null when there
    // is none, after one line on standard error naming the display it tried, or with
    // that line's text in `why` when it is given.
    static std::unique_ptr<X11Display> Open(const char* name = nullptr, std::string* why = nullptr);
    ~X11Display() override;

    // Display.
    BRect ScreenFrame() override;
    // The RandR monitor that CALVENTIDE_MONITOR names, else the primary one, else the
    // first; the screen where RandR has no monitors.
    BRect PrimaryFrame() override;
    // From CALVENTIDE_SCALE, GDK_SCALE or the Xft.dpi resource, read once.
    double Scale() override;
    status_t ReadScreen(BBitmap* bitmap, BRect source) override EXCLUDES(fCaptureLock);
    // Into the bitmap's own memory, shared with the server as a pixmap (X11Compose.cpp):
    // on a local server whose screen is x8r8g8b8 and that shares pixmaps.
    bool CaptureScreen(BBitmap* bitmap, BRect source) override EXCLUDES(fCaptureLock, fLock);
    std::unique_ptr<DisplayWindow> CreateWindow(const WindowSpec& spec) override
        EXCLUDES(fCaptureLock, fLock);
    // The claim is an advisory lock in the runtime directory, keyed by the display's
    // canonical name and screen (InstanceLock.h), and the ownership of a selection named
    // after `name` and the screen, taken under a server grab. The kernel drops the one
    // and the server takes back the other when the process ends, so a crashed process
    // never holds the claim for good.
    bool ClaimInstance(const char* name) override;
    // Lets go of the keyboard and the pointer (the server has them back when it returns);
    // they are taken again when a window is next shown.
    void ReleaseInput() override EXCLUDES(fLock);

    // Held by each call into the back end that may come from a thread other than the
    // event thread (the display's and X11Window's entries, the images' Sync); nested uses
    // cost one more look. See the top of this file for why.
    class ConnectionUse {
    public:
        explicit ConnectionUse(X11Display* display)
            : fDisplay(display)
        {
        }
        ~ConnectionUse()
        {
            if (fDisplay)
                fDisplay->_WakeIfRead();
        }
        ConnectionUse(const ConnectionUse&) = delete;
        ConnectionUse& operator=(const ConnectionUse&) = delete;

    private:
        X11Display* fDisplay;
    };

    const std::string& Name() const { return fName; }
    xcb_connection_t* Connection() const { return fConnection; }
    xcb_window_t Root() const { return fRoot; }
    // Whether images travel through shared memory (decided on first use).
    bool UsesSharedMemory();
    // Returns once the event thread has handled every event the server sent before the
    // call: a marker goes to the server and back through the event stream. What a test
    // waits on after input that must reach nobody. At once before the first window (no
    // event thread yet) and when the connection is gone.
    void SyncEvents();
    // The keyboard's generation (X11Keyboard::Generation): 0 until the first key.
    uint32 KeymapGeneration() const { return fKeyboard.Generation(); }

    // What the windows share.
    const X11Atoms& Atoms();
    const X11PixelFormat& WindowFormat() const { return fWindowFormat; }
    xcb_visualid_t WindowVisual() const { return fWindowVisual; }
    xcb_colormap_t WindowColormap() const { return fWindowColormap; }
    uint8 WindowDepth() const { return fWindowFormat.Depth(); }
    xcb_window_t Leader() const { return fLeader; }
    // The RENDER picture format of x8r8g8b8 pixels, or 0 when the server cannot compose
    // (no RENDER, or one older than 0.10). Asked for on the event thread at start-up.
    xcb_render_pictformat_t RenderFormat();
    // Whether a compositing manager redirects the screen's windows (X11Compose.cpp): the
    // first time, as it was when the second batch was answered (before the first capture);
    // later, now.
    bool ScreenComposited() EXCLUDES(fCompositorLock);
    // The bytes of pixels one image request through the socket carries at most.
    uint32 ImagePieceBytes();
    // A new shared segment of at least `size` bytes; null when MIT-SHM is out of use.
    std::unique_ptr<X11SharedMemory> CreateSharedMemory(size_t size);

    // Called by windows, from their owner's thread.
    void _WindowShown(X11Window* window) EXCLUDES(fLock);
    void _WindowHidden(X11Window* window) EXCLUDES(fLock);
    void _WindowDestroyed(X11Window* window) EXCLUDES(fLock);
    void _SetAttributes(X11Window* window, window_feel feel, uint32 flags) EXCLUDES(fLock);
    void _SetGrab(X11Window* window, bool grab) EXCLUDES(fLock);
    // The part of the screen the window's content covers changed (device pixels).
    void _WindowFramed(X11Window* window, BRect covered) EXCLUDES(fLock);
    // The window shows a picture laid over `colour` at the constant `alpha` (Composite).
    void _WindowComposed(X11Window* window, rgb_color colour, uint8 alpha) EXCLUDES(fLock);
    void _Activate(X11Window* window) EXCLUDES(fLock);

private:
    X11Display(xcb_connection_t* connection, int screenNumber, std::string name);

    bool _ChooseVisual();
    bool _ClaimSelection(const char* name);
    // The part of the screen a capture of `source` into `bitmap` copies: its box on the
    // screen, clipped to both. False when nothing is left.
    bool _CaptureExtent(
        const BBitmap& bitmap, BRect source, pixman_box32_t* box, int32* width, int32* height);
    // The RandR monitors, named where CALVENTIDE_MONITOR asks for one by name.
    std::vector<MonitorInfo> _Monitors();
    // Through the kept segments (fCaptureLock held).
    bool _ReadShared(int32 x, int32 y, int32 width, int32 height, uint8* target, int32 targetStride,
        const std::function<void()>& prepare) REQUIRES(fCaptureLock);
    bool _MakeCaptureSegments(int32 count, size_t size) REQUIRES(fCaptureLock);
    void _ReleaseCaptureSegments() REQUIRES(fCaptureLock);
    // Sends, once, the queries that need an extension's number; every resolver below
    // calls it first, so they all go out before the first capture.
    void _AskExtensions();
    void _ResolveSharedMemory();
    void _ResolveRender();
    // Whether captures for bitmaps go into pixmaps in the server (X11Compose.cpp).
    bool _CapturesInServer();
    // Starts the event thread, once: before the first window is made.
    void _StartReader();
    void _ReadLoop();
    // Sleeps until the socket has something (true), or the wake-up descriptor is written;
    // a hang-up or an error on the socket ends the process.
    bool _WaitForSocket(int timeout);
    // At the end of a ConnectionUse: wakes the event thread if the connection was read
    // since the thread last looked at xcb's queue (not on the event thread itself).
    void _WakeIfRead();
    [[noreturn]] void _ConnectionLost();

    // Events, on the reader thread (X11DisplayEvents.cpp).
    void _HandleEvent(xcb_generic_event_t* event);
    void _HandleButton(xcb_button_press_event_t* event, bool press);
    void _HandleMotion(xcb_motion_notify_event_t* event);
    void _HandleKey(xcb_key_press_event_t* event, bool press);
    void _HandleExpose(xcb_expose_event_t* event);
    void _HandleFocus(xcb_focus_in_event_t* event, bool in);
    void _HandleMap(xcb_window_t window, bool mapped);
    // Another client destroyed a window of ours: it gets a close request.
    void _HandleDestroy(xcb_window_t window);
    void _HandleClientMessage(xcb_client_message_event_t* event);
    void _HandleRootConfigure(xcb_configure_notify_event_t* event);
    // A window on the root was mapped or restacked, any client's.
    void _HandleRootChild(xcb_window_t child);

    // A window showing the dimmed photograph of screen area that appeared beside a cover.
    struct Extension {
        xcb_window_t window = XCB_NONE;
        BRect frame;
    };
    // What the display knows of one of its windows on the server.
    struct Mapping {
        X11Window* window;
        // The window's flags, as the stack has them.
        uint32 flags;
        // Whether the server has it on the screen.
        bool mapped = false;
        // A focus to give once the window is on the screen.
        bool focusPending = false;
        // Exposed area gathered until the last Expose event of a series.
        Region exposed;
        // A screen cover (a backdrop): while one is shown, the program holds the input.
        bool cover = false;
        // The part of the screen the window's content covers.
        BRect covered;
        // How the window last composed its picture: over this colour at this alpha. A
        // cover's growth is dimmed the same way.
        rgb_color composedColour = { 0, 0, 0, 255 };
        uint8 composedAlpha = 255;
        // A cover's windows over screen area that appeared after it was made
        // (X11DisplayGrowth.cpp).
        std::vector<Extension> extensions;
        // When the window was last put back on the screen after another client took it
        // away, and how often within the second since then.
        std::chrono::steady_clock::time_point restorePeriod;
        int32 restores = 0;
    };
    struct GrabCookies {
        xcb_grab_pointer_cookie_t pointer = {};
        xcb_grab_keyboard_cookie_t keyboard = {};
    };

    // With fLock held.
    Mapping* _Find(xcb_window_t window) REQUIRES(fLock);
    Mapping* _Find(DisplayWindow* window) REQUIRES(fLock);
    void _Carry(const StackOrders& orders, xcb_timestamp_t time) REQUIRES(fLock);
    void _Focus(Mapping& mapping, xcb_timestamp_t time) REQUIRES(fLock);
    // The frontmost shown screen cover while the program holds the screen; null when none
    // is shown or the input was let go for a command.
    Mapping* _HoldingCover() REQUIRES(fLock);
    // Puts every window of the program back in front, a few times a second at most.
    void _RaiseAll() REQUIRES(fLock);
    // Puts a shown window that another client took off the screen back on it.
    void _Restore(Mapping& mapping) REQUIRES(fLock);
    // The screen grew: a shown cover is made to cover the new area too. On the event
    // thread, without fLock.
    void _FollowGrowth() EXCLUDES(fLock, fCaptureLock);
    // A cover's extensions go on or off the screen with it, and in front of it when it
    // is raised (fLock held).
    void _ShowExtensions(Mapping& mapping, bool show) REQUIRES(fLock);
    void _RaiseExtensions(const Mapping& mapping) REQUIRES(fLock);
    // A menu's grab ends: the grabs go back to the screen cover, or end (fLock held).
    void _Ungrab() REQUIRES(fLock);
    // Asks for active grabs on `window`; the answers are the caller's to read.
    GrabCookies _GrabFor(xcb_window_t window, bool pointer, bool keyboard);
    // Reads the answers to the grabs that `cookies` asked for (those not yet held, false
    // in `pointer` and `keyboard`), each true once its grab is taken.
    void _ReadGrabs(const GrabCookies& cookies, bool* pointer, bool* keyboard);
    // Asks for the keyboard and the pointer for the screen cover, and returns at once: the
    // event thread reads the answers (_FollowGrabs), so that no thread waits for them
    // behind the server's work on the capture and the windows.
    void _HoldInput() REQUIRES(fLock);
    // Asks for the grabs not held yet, while a cover holds the screen.
    void _AskGrabs() REQUIRES(fLock);
    // On the event thread, between events: reads the grabs' answers that have come, asks
    // again a while later for those another client holds (as screen lockers do, for
    // about a second), and gives up on them with one line. Returns how long the thread
    // may sleep before it must ask again, in milliseconds, or -1 for as long as it likes.
    int _FollowGrabs() EXCLUDES(fLock);

    xcb_connection_t* fConnection;
    const xcb_setup_t* fSetup;
    xcb_screen_t* fScreen = nullptr;
    xcb_window_t fRoot = 0;
    int fScreenNumber = 0;
    std::string fName;
    std::atomic<int32> fScreenWidth { 0 };
    std::atomic<int32> fScreenHeight { 0 };

    X11Atoms fAtoms;
    std::once_flag fAtomsOnce;

    // The root's resources (Xft.dpi), asked for at connection, and the scale made of them.
    xcb_get_property_cookie_t fResourcesCookie = {};
    std::once_flag fScaleOnce;
    double fScale = 1;
    // The primary monitor, asked of RandR early and read when a window first needs it.
    std::once_flag fMonitorsOnce;
    BRect fPrimary;

    // The second batch (_AskExtensions): each cookie is valid when its flag is set, and is
    // taken once, by its resolver.
    std::once_flag fAskOnce;
    bool fShmAsked = false;
    bool fRenderAsked = false;
    xcb_render_query_version_cookie_t fRenderVersionCookie = {};
    xcb_render_query_pict_formats_cookie_t fRenderFormatsCookie = {};
    bool fRandrAsked = false;
    xcb_randr_query_version_cookie_t fRandrVersionCookie = {};
    xcb_randr_get_monitors_cookie_t fMonitorsCookie = {};

    X11PixelFormat fRootFormat;
    X11PixelFormat fWindowFormat;
    xcb_visualid_t fWindowVisual = 0;
    xcb_colormap_t fWindowColormap = 0;
    xcb_window_t fLeader = 0;

    bool fSharedMemoryWanted = true;
    std::once_flag fSharedMemoryOnce;
    std::atomic<bool> fSharedMemory { false };
    X11SharedMemory::Kind fSharedMemoryKind = X11SharedMemory::kFileDescriptor;
    xcb_shm_query_version_cookie_t fShmVersionCookie = {};
    // Whether the server makes pixmaps of shared memory (captures into bitmaps).
    std::atomic<bool> fSharedPixmaps { false };
    xcb_gcontext_t fCaptureGC GUARDED_BY(fCaptureLock) = 0;
    std::shared_ptr<X11ImageOwner> fImageOwner;
    xcb_render_pictformat_t fRenderFormat = 0;
    std::once_flag fRenderOnce;
    // _NET_WM_CM_Sn of this screen, whose owner is the compositing manager: interned with
    // the first batch, read with the extensions' numbers.
    xcb_intern_atom_cookie_t fCompositorAtomCookie = {};
    xcb_atom_t fCompositorAtom = 0;
    // Its owner, asked with the second batch. The server sends its answers only once it
    // has done the requests that came with them: asked in a capture's flush, the answer
    // would wait behind the copy, and so would the first composition that reads it.
    Mutex fCompositorLock;
    xcb_get_selection_owner_cookie_t fCompositorOwnerCookie GUARDED_BY(fCompositorLock) = {};
    bool fCompositorOwnerAsked GUARDED_BY(fCompositorLock) = false;

    // One capture at a time, and what captures keep between them: the segments of the
    // last capture through shared memory, enough of them that the server always has one
    // to fill while another is copied out, and the GC of captures into pixmaps. Taken
    // before fLock (a capture into a picture that windows still compose from makes their
    // backgrounds first) and before the images' lock.
    Mutex fCaptureLock ACQUIRED_BEFORE(fLock, X11ImageOwner::lock);
    std::unique_ptr<X11SharedMemory> fCaptureSegments[3] GUARDED_BY(fCaptureLock);

    // The reader thread alone touches the keyboard, and the bytes each held key typed
    // when it went down: its release reports them even if Shift was let go first.
    X11Keyboard fKeyboard;
    bool fKeyboardLoaded = false;
    std::string fKeyBytes[256];
    std::thread fReader;
    std::once_flag fReaderOnce;
    std::atomic<bool> fReaderStarted { false };
    // An eventfd that wakes the event thread: for the end, and after another thread's use
    // of the connection read from the socket.
    int fWake = -1;
    // xcb_total_read as the event thread last found it just before it found xcb's queue
    // empty: a later total means that bytes have been read, events perhaps queued, since.
    std::atomic<uint64_t> fReadSeen { 0 };
    std::atomic<bool> fStopping { false };
    std::atomic<bool> fLost { false };
    // The markers of SyncEvents: the last one sent and the last one the event thread met.
    Mutex fMarkerLock;
    ConditionVariable fMarkerMet;
    bool fReading GUARDED_BY(fMarkerLock) = false;
    uint32 fMarkerSent GUARDED_BY(fMarkerLock) = 0;
    uint32 fMarkerSeen GUARDED_BY(fMarkerLock) = 0;

    // Guards the windows and the rules they follow: taken by the event thread and by the
    // threads that show, hide, activate and end windows. Posting a message under it is
    // fine (a post never waits for the window); nothing else is locked while it is held
    // but the window's buffer lock (for a repaint from the event thread), which X11Window
    // declares to come after it, as a friend.
    friend class X11Window;
    mutable Mutex fLock;
    std::map<xcb_window_t, Mapping> fWindows GUARDED_BY(fLock);
    WindowStack fStack GUARDED_BY(fLock);
    // Set by ReleaseInput until a window is next shown: no grab, no raising.
    bool fInputReleased GUARDED_BY(fLock) = false;
    // Whether the grabs have been asked for since a cover came up (or the input was let
    // go): they are taken, or given up on with one line, once.
    bool fInputTaken GUARDED_BY(fLock) = false;
    // The grabs of the screen cover being taken: the answers awaited (none between two
    // tries), what is held, how many tries have been made and when the next one is due.
    struct GrabAttempt {
        bool active = false;
        GrabCookies cookies;
        bool pointerAsked = false;
        bool keyboardAsked = false;
        bool pointer = false;
        bool keyboard = false;
        int32 tries = 0;
        std::chrono::steady_clock::time_point retryAt;
    };
    GrabAttempt fGrabs GUARDED_BY(fLock);
    // When the program's windows last went back in front, and how often since.
    std::chrono::steady_clock::time_point fRaisePeriod GUARDED_BY(fLock);
    int32 fRaises GUARDED_BY(fLock) = 0;
};

} // namespace BPrivate
