// SPDX-License-Identifier: MIT
#include "X11Display.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/shm.h>
#include <xcb/xcbext.h>
// xkb.h names a field `explicit`, which C++ reserves.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "Bitmap.h"
#include "InstanceLock.h"
#include "display/LostDisplay.h"
#include "Region.h"
#include "X11DisplayName.h"
#include "X11Window.h"
#include "ThreadName.h"
#include "XcbReply.h"

namespace BPrivate {

namespace {

    // Screen captures through shared memory go in strips of about this size, through a few
    // segments in turn, so the server fills some while another is copied out, and each stays
    // small enough to be warm in the cache when it is read.
    const size_t kCaptureStripBytes = 1024 * 1024;
    // How often a window another client takes off the screen is put back, at most.
    const int32 kRestoresPerSecond = 8;
    // How often the program's windows go back in front of another client's in a second,
    // at most: a client that raises itself as often is not fought forever.
    const int32 kRaisesPerSecond = 20;
    // How long the keyboard and pointer are asked for while another client holds them
    // (as screen lockers do), and how long between two tries.
    const int32 kGrabTries = 50;
    const std::chrono::milliseconds kGrabPause(20);
    // Images through the socket go in pieces of at most this size: a large image then never
    // holds up the server's other clients for long, and a capture never needs a second copy
    // of the whole screen in memory.
    const uint32 kImagePieceBytes = 1024 * 1024;

    // Whether the first whole page of [data, data + size) is in memory.
    bool is_resident(const void* data, size_t size)
    {
        uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        uintptr_t start = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
        if (start + page > reinterpret_cast<uintptr_t>(data) + size)
            return true;
        unsigned char resident = 0;
        if (mincore(reinterpret_cast<void*>(start), page, &resident) != 0)
            return true;
        return resident & 1;
    }

    void ignore_signal(int)
    {
    }

    // A request written after the server has gone raises SIGPIPE, whose default would end
    // the process before it could say why. A handler that does nothing turns it into an
    // error of the write, which xcb reports; unlike ignoring the signal, a handler does not
    // pass on to the commands the program starts. A handler the program set is kept.
    void keep_sigpipe_from_killing()
    {
        struct sigaction current = {};
        if (sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL)
            return;
        struct sigaction action = {};
        action.sa_handler = ignore_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGPIPE, &action, nullptr);
    }

    bool env_set(const char* name)
    {
        const char* value = getenv(name);
        return value && *value && strcmp(value, "0") != 0;
    }

    // Copies rows of a ZPixmap image in `format` into B_RGB32 rows.
    void store_rows(const X11PixelFormat& format, const uint8* data, int32 dataStride, int32 width,
        int32 rows, uint8* target, int32 targetStride)
    {
        if (format.IsNative()) {
            size_t rowBytes = size_t(width) * 4;
            if (size_t(dataStride) == rowBytes && size_t(targetStride) == rowBytes) {
                memcpy(target, data, rowBytes * size_t(rows));
                return;
            }
            for (int32 y = 0; y < rows; y++)
                memcpy(target + int64(y) * targetStride, data + int64(y) * dataStride, rowBytes);
            return;
        }
        pixman_image_t* source = pixman_image_create_bits(format.PixmanFormat(), width, rows,
            reinterpret_cast<uint32_t*>(const_cast<uint8*>(data)), dataStride);
        pixman_image_t* destination = pixman_image_create_bits(
            PIXMAN_x8r8g8b8, width, rows, reinterpret_cast<uint32_t*>(target), targetStride);
        if (source && destination) {
            pixman_image_composite32(
                PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0, width, rows);
        }
        if (source)
            pixman_image_unref(source);
        if (destination)
            pixman_image_unref(destination);
    }

    // Whether the screen that the display's name asks for exists: a name such as ":0.-1"
    // or ":0.7" must not end up on screen 0 while naming another.
    bool has_screen(xcb_connection_t* connection, int screen)
    {
        return screen >= 0 && screen < xcb_setup_roots_length(xcb_get_setup(connection));
    }

} // namespace

std::unique_ptr<X11Display> X11Display::Open(const char* name, std::string* why)
{
    auto fail = [why](const std::string& reason) {
        if (why)
            *why = reason;
        else
            fprintf(stderr, "%s: %s\n", program_invocation_short_name, reason.c_str());
        return nullptr;
    };
    const char* tried = name ? name : getenv("DISPLAY");
    if (!tried || !*tried)
        return fail("cannot open display (DISPLAY is not set)");
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(tried, &screenNumber);
    int error = xcb_connection_has_error(connection);
    if (error && error != XCB_CONN_CLOSED_INVALID_SCREEN) {
        xcb_disconnect(connection);
        return fail(std::string("cannot open display ") + tried);
    }
    if (error || !has_screen(connection, screenNumber)) {
        xcb_disconnect(connection);
        return fail(
            std::string("display ") + tried + " has no screen " + std::to_string(screenNumber));
    }
    std::unique_ptr<X11Display> display(new X11Display(connection, screenNumber, tried));
    if (!display->fScreen || !display->_ChooseVisual()) {
        return fail(std::string("display ") + tried
            + " has no screen in a colour format this program can use");
    }
    keep_sigpipe_from_killing();
    return display;
}

X11Display::X11Display(xcb_connection_t* connection, int screenNumber, std::string name)
    : fConnection(connection)
    , fSetup(xcb_get_setup(connection))
    , fName(std::move(name))
{
    fSharedMemoryWanted = !env_set("CALVENTIDE_X11_NO_SHM");
    fImageOwner = std::make_shared<X11ImageOwner>();
    fImageOwner->display = this;
    fImageOwner->connection = connection;

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(fSetup);
    for (int i = 0; it.rem && i < screenNumber; i++)
        xcb_screen_next(&it);
    if (!it.rem)
        return;
    fScreen = it.data;
    fRoot = fScreen->root;
    fScreenNumber = screenNumber;
    fScreenWidth = fScreen->width_in_pixels;
    fScreenHeight = fScreen->height_in_pixels;

    // Everything asked now is answered while the program goes on with its own start-up.
    xcb_prefetch_extension_data(connection, &xcb_shm_id);
    xcb_prefetch_extension_data(connection, &xcb_shape_id);
    xcb_prefetch_extension_data(connection, &xcb_xkb_id);
    xcb_prefetch_extension_data(connection, &xcb_render_id);
    xcb_prefetch_extension_data(connection, &xcb_randr_id);
    xcb_prefetch_maximum_request_length(connection);
    fAtoms.Request(connection);
    std::string compositor = "_NET_WM_CM_S" + std::to_string(screenNumber);
    fCompositorAtomCookie
        = xcb_intern_atom(connection, 0, uint16(compositor.size()), compositor.c_str());
    fResourcesCookie = xcb_get_property(
        connection, 0, fRoot, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 16);

    // A window that is never mapped: the group leader of every window of the process,
    // and the address of the message that wakes the event thread to stop it.
    fLeader = xcb_generate_id(connection);
    uint32 leaderValues[] = { 1 };
    xcb_create_window(connection, 0, fLeader, fRoot, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, leaderValues);
    // The size of the screen can change (RandR); the root says so. It also tells when any
    // window on it is mapped or restacked, which may have put it above a screen cover.
    uint32 rootEvents[] = { XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY };
    xcb_change_window_attributes(connection, fRoot, XCB_CW_EVENT_MASK, rootEvents);
    xcb_flush(connection);
}

X11Display::~X11Display()
{
    if (fReader.joinable()) {
        fStopping = true;
        uint64_t one = 1;
        while (write(fWake, &one, sizeof one) < 0 && errno == EINTR) { }
        fReader.join();
    }
    if (fWake >= 0)
        close(fWake);
    _ReleaseCaptureSegments();
    {
        // Bitmaps that outlive the display keep their memory and forget the server's image.
        MutexLocker guard(fImageOwner->lock);
        fImageOwner->display = nullptr;
        fImageOwner->connection = nullptr;
    }
    xcb_disconnect(fConnection);
}

bool X11Display::_ChooseVisual()
{
    // The root visual's format, for captures.
    const xcb_visualtype_t* rootVisual = nullptr;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(fScreen); d.rem;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v)) {
            if (v.data->visual_id == fScreen->root_visual)
                rootVisual = v.data;
        }
    }
    fRootFormat = X11PixelFormat::ForVisual(fSetup, rootVisual, fScreen->root_depth);

    // Windows: the root visual when its pixels are the back buffers' own; else any
    // 24-bit true-colour visual that is; else the root visual, converting on the way out.
    if (fRootFormat.IsNative()) {
        fWindowFormat = fRootFormat;
        fWindowVisual = fScreen->root_visual;
        fWindowColormap = fScreen->default_colormap;
        return true;
    }
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(fScreen); d.rem;
         xcb_depth_next(&d)) {
        if (d.data->depth != 24)
            continue;
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
             xcb_visualtype_next(&v)) {
            X11PixelFormat format = X11PixelFormat::ForVisual(fSetup, v.data, 24);
            if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && format.IsNative()) {
                fWindowFormat = format;
                fWindowVisual = v.data->visual_id;
                fWindowColormap = xcb_generate_id(fConnection);
                xcb_create_colormap(
                    fConnection, XCB_COLORMAP_ALLOC_NONE, fWindowColormap, fRoot, fWindowVisual);
                return true;
            }
        }
    }
    if (!fRootFormat.IsValid())
        return false;
    fWindowFormat = fRootFormat;
    fWindowVisual = fScreen->root_visual;
    fWindowColormap = fScreen->default_colormap;
    return true;
}

const X11Atoms& X11Display::Atoms()
{
    std::call_once(fAtomsOnce, [this] { fAtoms.Collect(fConnection); });
    return fAtoms;
}

void X11Display::_AskExtensions()
{
    std::call_once(fAskOnce, [this] {
        // The numbers came with the first batch: waiting for them here costs a round trip
        // only when nothing else has waited on the server since.
        auto present = [this](xcb_extension_t* id) {
            MutexLocker wait(xcb_wait_lock());
            const xcb_query_extension_reply_t* extension = xcb_get_extension_data(fConnection, id);
            return extension && extension->present;
        };
        // Only a client on the server's machine can share memory with it: a local socket.
        sockaddr_storage address = {};
        socklen_t length = sizeof(address);
        int fd = xcb_get_file_descriptor(fConnection);
        bool local = getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && address.ss_family == AF_UNIX;
        if (fSharedMemoryWanted && local && present(&xcb_shm_id)) {
            fShmVersionCookie = xcb_shm_query_version(fConnection);
            fShmAsked = true;
        }
        if (present(&xcb_render_id)) {
            fRenderVersionCookie = xcb_render_query_version(fConnection, 0, 11);
            fRenderFormatsCookie = xcb_render_query_pict_formats(fConnection);
            fRenderAsked = true;
        }
        // Whether a compositing manager runs: its selection's atom came with the first
        // batch.
        if (XcbReply<xcb_intern_atom_reply_t> atom
            = await_reply(xcb_intern_atom_reply, fConnection, fCompositorAtomCookie))
            fCompositorAtom = atom->atom;
        if (fCompositorAtom) {
            MutexLocker guard(fCompositorLock);
            fCompositorOwnerCookie = xcb_get_selection_owner(fConnection, fCompositorAtom);
            fCompositorOwnerAsked = true;
        }
        if (present(&xcb_randr_id)) {
            // Monitors are RandR 1.5; the version is announced before they are asked for.
            fRandrVersionCookie = xcb_randr_query_version(fConnection, 1, 5);
            fMonitorsCookie = xcb_randr_get_monitors(fConnection, fRoot, 1);
            fRandrAsked = true;
        }
        xcb_flush(fConnection);
    });
}

void X11Display::_ResolveSharedMemory()
{
    _AskExtensions();
    if (!fShmAsked)
        return;
    XcbReply<xcb_shm_query_version_reply_t> version
        = await_reply(xcb_shm_query_version_reply, fConnection, fShmVersionCookie);
    if (!version)
        return;
    bool passesDescriptors = version->major_version > 1
        || (version->major_version == 1 && version->minor_version >= 2);
    fSharedPixmaps = version->shared_pixmaps && version->pixmap_format == XCB_IMAGE_FORMAT_Z_PIXMAP;
    fSharedMemoryKind
        = passesDescriptors ? X11SharedMemory::kFileDescriptor : X11SharedMemory::kSystemV;
    fSharedMemory = true;
}

bool X11Display::UsesSharedMemory()
{
    std::call_once(fSharedMemoryOnce, [this] { _ResolveSharedMemory(); });
    return fSharedMemory;
}

std::unique_ptr<X11SharedMemory> X11Display::CreateSharedMemory(size_t size)
{
    if (!UsesSharedMemory())
        return nullptr;
    return X11SharedMemory::Create(fConnection, size, fSharedMemoryKind);
}

uint32 X11Display::ImagePieceBytes()
{
    // The server's limit is in units of four bytes and covers the request's header too;
    // the first call may wait for BIG-REQUESTS' answer.
    uint32 units;
    {
        MutexLocker wait(xcb_wait_lock());
        units = xcb_get_maximum_request_length(fConnection);
    }
    uint32 bytes = units > 16 ? (units - 16) * 4 : 4096;
    return std::min(bytes, kImagePieceBytes);
}

BRect X11Display::ScreenFrame()
{
    return BRect(0, 0, fScreenWidth.load() - 1, fScreenHeight.load() - 1);
}

bool X11Display::_CaptureExtent(
    const BBitmap& bitmap, BRect source, pixman_box32_t* box, int32* width, int32* height)
{
    BRect area = source & ScreenFrame();
    if (!area.IsValid())
        return false;
    *box = to_box(area);
    *width = std::min(box->x2 - box->x1, bitmap.Width());
    *height = std::min(box->y2 - box->y1, bitmap.Height());
    return *width > 0 && *height > 0;
}

status_t X11Display::ReadScreen(BBitmap* bitmap, BRect source)
{
    X11Display::ConnectionUse use(this);
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32)
        return B_BAD_VALUE;
    if (!fRootFormat.IsValid())
        return B_ERROR;
    pixman_box32_t box;
    int32 width, height;
    if (!_CaptureExtent(*bitmap, source, &box, &width, &height))
        return B_BAD_VALUE;
    uint8* target = static_cast<uint8*>(bitmap->Bits());
    int32 targetStride = bitmap->BytesPerRow();
    int32 rowBytes = fRootFormat.BytesPerRow(width);

    // Nearly every page of a new bitmap is about to be written: make them present in one
    // call rather than fault them in one by one while copying, and do it while the server
    // works on the first requests. A bitmap whose first page is there already has been
    // written before and needs nothing.
    size_t targetBytes = size_t(height - 1) * size_t(targetStride) + size_t(width) * 4;
    bool prepared = is_resident(target, targetBytes);
    auto prepare = [&] {
        if (!prepared)
            X11SharedMemory::Populate(target, targetBytes);
        prepared = true;
    };

    if (UsesSharedMemory()) {
        MutexLocker guard(fCaptureLock);
        if (_ReadShared(box.x1, box.y1, width, height, target, targetStride, prepare))
            return B_OK;
    }
    // Through the socket: pieces of whole rows, two requests in flight.
    uint32 limit = ImagePieceBytes();
    int32 rowsPerPiece = std::clamp(int32(limit / uint32(rowBytes)), 1, height);
    int32 pieces = (height + rowsPerPiece - 1) / rowsPerPiece;
    xcb_get_image_cookie_t cookies[2];
    auto request = [&](int32 piece) {
        int32 y = box.y1 + piece * rowsPerPiece;
        int32 rows = std::min(rowsPerPiece, box.y1 + height - y);
        cookies[piece % 2] = xcb_get_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, fRoot,
            int16(box.x1), int16(y), uint16(width), uint16(rows), ~0u);
    };
    for (int32 i = 0; i < std::min(pieces, 2); i++)
        request(i);
    xcb_flush(fConnection);
    prepare();
    status_t status = B_OK;
    for (int32 piece = 0; piece < pieces; piece++) {
        XcbReply<xcb_get_image_reply_t> reply
            = await_reply(xcb_get_image_reply, fConnection, cookies[piece % 2]);
        if (piece + 2 < pieces)
            request(piece + 2);
        if (!reply) {
            status = B_ERROR;
            continue;
        }
        int32 rows = std::min(rowsPerPiece, height - piece * rowsPerPiece);
        if (xcb_get_image_data_length(reply.get()) >= rowBytes * rows) {
            store_rows(fRootFormat, xcb_get_image_data(reply.get()), rowBytes, width, rows,
                target + int64(piece) * rowsPerPiece * targetStride, targetStride);
        } else {
            status = B_ERROR;
        }
    }
    return status;
}

bool X11Display::_ReadShared(int32 x, int32 y, int32 width, int32 height, uint8* target,
    int32 targetStride, const std::function<void()>& prepare)
{
    // Strips through a few segments in turn: the server fills the next ones while this
    // thread copies one out. The segments are kept for the next capture, since making
    // new ones (and faulting their pages in on both sides) costs more than the copy.
    int32 rowBytes = fRootFormat.BytesPerRow(width);
    int32 rowsPerStrip = std::clamp(int32(kCaptureStripBytes / size_t(rowBytes)), 1, height);
    size_t stripBytes = size_t(rowBytes) * size_t(rowsPerStrip);
    int32 strips = (height + rowsPerStrip - 1) / rowsPerStrip;
    int32 depth = std::min(strips, int32(std::size(fCaptureSegments)));
    if (!_MakeCaptureSegments(depth, stripBytes))
        return false;

    std::vector<xcb_shm_get_image_cookie_t> cookies(static_cast<size_t>(strips));
    auto request = [&](int32 strip) REQUIRES(fCaptureLock) {
        int32 top = y + strip * rowsPerStrip;
        int32 rows = std::min(rowsPerStrip, y + height - top);
        cookies[size_t(strip)] = xcb_shm_get_image(fConnection, fRoot, int16(x), int16(top),
            uint16(width), uint16(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
            fCaptureSegments[strip % depth]->Segment(), 0);
    };
    for (int32 i = 0; i < depth; i++)
        request(i);
    xcb_flush(fConnection);
    prepare();
    bool complete = true;
    for (int32 strip = 0; strip < strips; strip++) {
        XcbReply<xcb_shm_get_image_reply_t> reply
            = await_reply(xcb_shm_get_image_reply, fConnection, cookies[size_t(strip)]);
        if (reply) {
            int32 rows = std::min(rowsPerStrip, height - strip * rowsPerStrip);
            store_rows(fRootFormat,
                static_cast<const uint8*>(fCaptureSegments[strip % depth]->Data()), rowBytes, width,
                rows, target + int64(strip) * rowsPerStrip * targetStride, targetStride);
        } else {
            complete = false;
        }
        if (strip + depth < strips) {
            request(strip + depth);
            xcb_flush(fConnection);
        }
    }
    return complete;
}

bool X11Display::_MakeCaptureSegments(int32 count, size_t size)
{
    for (int32 i = 0; i < count; i++) {
        if (!fCaptureSegments[i] || fCaptureSegments[i]->Size() < size)
            fCaptureSegments[i] = CreateSharedMemory(std::max(size, kCaptureStripBytes));
        if (!fCaptureSegments[i])
            return false;
    }
    for (int32 i = 0; i < count; i++) {
        if (!fCaptureSegments[i]->Attached()) {
            // Refused (a server that only claims to share memory): never try again.
            fSharedMemory = false;
            _ReleaseCaptureSegments();
            return false;
        }
    }
    return true;
}

void X11Display::_ReleaseCaptureSegments()
{
    for (auto& segment : fCaptureSegments)
        segment.reset();
}

bool X11Display::ClaimInstance(const char* name)
{
    X11Display::ConnectionUse use(this);
    // The lock settles starts with the same name for the display, however close together;
    // the selection then catches an instance that reached the same screen by another name
    // (or from another user), and is all there is when no lock can be had.
    X11DisplayName parsed;
    std::string key = parse_x11_display_name(fName.c_str(), &parsed) ? parsed.key : fName;
    if (claim_instance_lock(name, key) == InstanceClaim::kHeldElsewhere)
        return false;
    return _ClaimSelection(name);
}

bool X11Display::_ClaimSelection(const char* name)
{
    std::string selection = std::string("_CALVENTIDE_INSTANCE_") + (name ? name : "") + "_S"
        + std::to_string(fScreenNumber);
    XcbReply<xcb_intern_atom_reply_t> atomReply = await_reply(xcb_intern_atom_reply, fConnection,
        xcb_intern_atom(fConnection, 0, uint16_t(selection.size()), selection.c_str()));
    if (!atomReply)
        return true; // The server cannot tell; let this start go ahead.
    xcb_atom_t atom = atomReply->atom;
    // The extensions' numbers came back with the atom: the queries that need them travel
    // with the next request, and their answers come back with its own.
    _AskExtensions();
    // Asking who owns the selection and taking it are one step for the server while it is
    // grabbed: two starts at the same moment can never both find it free.
    xcb_grab_server(fConnection);
    XcbReply<xcb_get_selection_owner_reply_t> reply = await_reply(
        xcb_get_selection_owner_reply, fConnection, xcb_get_selection_owner(fConnection, atom));
    bool known = reply != nullptr;
    bool unowned = known && reply->owner == XCB_WINDOW_NONE;
    if (unowned)
        xcb_set_selection_owner(fConnection, fLeader, atom, XCB_CURRENT_TIME);
    xcb_ungrab_server(fConnection);
    xcb_flush(fConnection);
    return unowned || !known;
}

std::unique_ptr<DisplayWindow> X11Display::CreateWindow(const WindowSpec& spec)
{
    X11Display::ConnectionUse use(this);
    {
        // A program that opens windows after its capture (this one does) has no more use
        // for the capture's segments; their memory goes before the back buffer's comes.
        MutexLocker guard(fCaptureLock);
        _ReleaseCaptureSegments();
    }
    // Its events, from its first exposure on, need the event thread, which also ends the
    // process when the server goes.
    _StartReader();
    auto window = std::make_unique<X11Window>(this, spec);
    if (!window->XWindow())
        return nullptr;
    MutexLocker guard(fLock);
    Mapping mapping {};
    mapping.window = window.get();
    mapping.flags = spec.flags;
    mapping.cover = spec.screenCover;
    mapping.covered = window->_CoveredAtStart();
    fWindows.emplace(window->XWindow(), std::move(mapping));
    fStack.Add(window.get(), spec);
    return window;
}

void X11Display::_StartReader()
{
    std::call_once(fReaderOnce, [this] {
        fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fWake < 0) {
            // Without it the thread could not be told to end, nor be woken for events
            // another thread's read left queued: a process that cannot make one descriptor
            // is at its limit, and says so.
            fprintf(stderr, "%s: cannot watch the display: %s\n", program_invocation_short_name,
                strerror(errno));
            return;
        }
        fReader = std::thread([this] {
            name_this_thread("x11 events");
            _ReadLoop();
        });
        fReaderStarted = true;
        MutexLocker guard(fMarkerLock);
        fReading = true;
    });
}

void X11Display::SyncEvents()
{
    X11Display::ConnectionUse use(this);
    uint32 marker;
    {
        MutexLocker guard(fMarkerLock);
        if (!fReading || fLost)
            return;
        marker = ++fMarkerSent;
    }
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = fLeader;
    message.type = Atoms()[X11Atoms::_CALVENTIDE_WAKE];
    message.data.data32[0] = marker;
    xcb_send_event(
        fConnection, 0, fLeader, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(fConnection);
    MutexLocker lock(fMarkerLock);
    // A live server answers within milliseconds; a dead one ends the process.
    fMarkerMet.wait_for(lock, std::chrono::seconds(30),
        [&]() REQUIRES(fMarkerLock) { return fMarkerSeen >= marker; });
}

bool X11Display::_WaitForSocket(int timeout)
{
    pollfd fds[2] = { { xcb_get_file_descriptor(fConnection), POLLIN, 0 }, { fWake, POLLIN, 0 } };
    while (poll(fds, 2, timeout) < 0) {
        if (errno != EINTR)
            _ConnectionLost();
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        if (fStopping)
            return false;
        _ConnectionLost();
    }
    if (fds[1].revents & POLLIN) {
        uint64_t count;
        while (read(fWake, &count, sizeof count) < 0 && errno == EINTR) { }
    }
    return fds[0].revents & POLLIN;
}

void X11Display::_WakeIfRead()
{
    // fReader is set before fReaderStarted, and not again until the display goes.
    if (!fReaderStarted.load(std::memory_order_acquire)
        || std::this_thread::get_id() == fReader.get_id())
        return;
    if (xcb_total_read(fConnection) == fReadSeen.load(std::memory_order_acquire))
        return;
    uint64_t one = 1;
    while (write(fWake, &one, sizeof one) < 0 && errno == EINTR) { }
}

void X11Display::_ConnectionLost()
{
    // The event thread and a thread whose call failed may both find out; one line is
    // written.
    end_for_lost_display(fLost, "lost the connection to the display " + fName);
}

// The window rules are the stack's (WindowStack); here they are carried out. Every window
// of the program is override-redirect, so the X stacking order among them is the program's
// own to set, and compositors paint in that order; while a screen cover is shown, the
// program also holds the keyboard and the pointer with active grabs, as a screen locker
// does, so that a window manager's keys and other clients' windows do not take over.

X11Display::Mapping* X11Display::_Find(xcb_window_t window)
{
    auto it = fWindows.find(window);
    return it == fWindows.end() ? nullptr : &it->second;
}

X11Display::Mapping* X11Display::_Find(DisplayWindow* window)
{
    return window ? _Find(static_cast<X11Window*>(window)->XWindow()) : nullptr;
}

void X11Display::_Carry(const StackOrders& orders, xcb_timestamp_t time)
{
    // Each window goes to the top in turn, bottom to top: the program's windows are
    // children of the root that nobody else restacks.
    uint32 above[] = { XCB_STACK_MODE_ABOVE };
    for (DisplayWindow* window : orders.raise) {
        xcb_configure_window(fConnection, static_cast<X11Window*>(window)->XWindow(),
            XCB_CONFIG_WINDOW_STACK_MODE, above);
        if (Mapping* mapping = _Find(window))
            _RaiseExtensions(*mapping);
    }
    if (Mapping* target = _Find(orders.focus)) {
        if (target->mapped)
            _Focus(*target, time);
        else
            target->focusPending = true;
    }
    if (orders.releaseGrab)
        _Ungrab();
    xcb_flush(fConnection);
}

X11Display::Mapping* X11Display::_HoldingCover()
{
    if (fInputReleased)
        return nullptr;
    // The frontmost shown screen cover.
    Mapping* cover = nullptr;
    for (DisplayWindow* window : fStack.Stack()) {
        Mapping* mapping = _Find(window);
        if (mapping && mapping->cover)
            cover = mapping;
    }
    return cover;
}

void X11Display::_RaiseAll()
{
    // Another client's window came up in front of a screen cover: every window of the
    // program goes back in front, in the stack's order.
    auto now = std::chrono::steady_clock::now();
    if (now - fRaisePeriod > std::chrono::seconds(1)) {
        fRaisePeriod = now;
        fRaises = 0;
    }
    if (fRaises++ >= kRaisesPerSecond)
        return;
    StackOrders orders;
    orders.raise = fStack.Stack();
    _Carry(orders, XCB_CURRENT_TIME);
}

void X11Display::_Restore(Mapping& mapping)
{
    // Shown and not hidden by the program: another client unmapped it (nobody manages
    // the program's windows). It comes back at once, for a dialog gone from over a
    // backdrop that holds the keyboard would leave the user no way out; a menu that
    // someone took away is closed by the next click like any other.
    if (!fStack.IsShown(mapping.window) || fStack.Grab() == mapping.window)
        return;
    auto now = std::chrono::steady_clock::now();
    if (now - mapping.restorePeriod > std::chrono::seconds(1)) {
        mapping.restorePeriod = now;
        mapping.restores = 0;
    }
    if (mapping.restores++ >= kRestoresPerSecond) {
        // Something takes it away as fast as it comes back. The program does not fight on,
        // and it does not stay either: it ends as if the window had been closed (asked
        // once).
        if (mapping.restores == kRestoresPerSecond + 1)
            fStack.CloseRequest(mapping.window);
        return;
    }
    xcb_map_window(fConnection, mapping.window->XWindow());
    if (fStack.FocusTargetFor(mapping.window) == mapping.window)
        mapping.focusPending = true;
    // The server ended the grabs that the window held when it left the screen; the
    // program holds them again (one try: this is the event thread).
    if (Mapping* cover = _HoldingCover()) {
        if (!fStack.Grab()) {
            GrabCookies cookies = _GrabFor(cover->window->XWindow(), true, true);
            xcb_discard_reply(fConnection, cookies.pointer.sequence);
            xcb_discard_reply(fConnection, cookies.keyboard.sequence);
        }
    }
    _RaiseAll();
}

void X11Display::_Ungrab()
{
    // A menu let go of the pointer: while a screen cover holds the screen, the grabs go
    // back to it (the same client grabbing again only moves its grab), else they end.
    if (Mapping* cover = _HoldingCover()) {
        GrabCookies cookies = _GrabFor(cover->window->XWindow(), true, true);
        xcb_discard_reply(fConnection, cookies.pointer.sequence);
        xcb_discard_reply(fConnection, cookies.keyboard.sequence);
        return;
    }
    xcb_ungrab_pointer(fConnection, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(fConnection, XCB_CURRENT_TIME);
}

X11Display::GrabCookies X11Display::_GrabFor(xcb_window_t window, bool pointer, bool keyboard)
{
    // Events go to the program's windows as they would without a grab (owner events);
    // what falls elsewhere is reported to the grab window.
    const uint16 pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
        | XCB_EVENT_MASK_POINTER_MOTION;
    GrabCookies cookies;
    if (pointer) {
        cookies.pointer = xcb_grab_pointer(fConnection, 1, window, pointerEvents,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    }
    if (keyboard) {
        cookies.keyboard = xcb_grab_keyboard(
            fConnection, 1, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    }
    return cookies;
}

void X11Display::_ReadGrabs(const GrabCookies& cookies, bool* pointer, bool* keyboard)
{
    if (!*pointer) {
        XcbReply<xcb_grab_pointer_reply_t> reply
            = await_reply(xcb_grab_pointer_reply, fConnection, cookies.pointer);
        *pointer = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }
    if (!*keyboard) {
        XcbReply<xcb_grab_keyboard_reply_t> reply
            = await_reply(xcb_grab_keyboard_reply, fConnection, cookies.keyboard);
        *keyboard = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }
}

void X11Display::_HoldInput()
{
    // Answers still awaited from an earlier cover's grabs are no longer of interest.
    if (fGrabs.pointerAsked)
        xcb_discard_reply(fConnection, fGrabs.cookies.pointer.sequence);
    if (fGrabs.keyboardAsked)
        xcb_discard_reply(fConnection, fGrabs.cookies.keyboard.sequence);
    fGrabs = GrabAttempt {};
    fGrabs.active = true;
    _AskGrabs();
}

void X11Display::_AskGrabs()
{
    Mapping* cover = _HoldingCover();
    // Hidden, or let go, meanwhile; a menu's grab is its own.
    if (!cover || fStack.Grab()) {
        fGrabs.active = false;
        return;
    }
    fGrabs.pointerAsked = !fGrabs.pointer;
    fGrabs.keyboardAsked = !fGrabs.keyboard;
    fGrabs.cookies = _GrabFor(cover->window->XWindow(), fGrabs.pointerAsked, fGrabs.keyboardAsked);
    fGrabs.tries++;
    xcb_flush(fConnection);
}

int X11Display::_FollowGrabs()
{
    MutexLocker guard(fLock);
    if (!fGrabs.active)
        return -1;
    auto now = std::chrono::steady_clock::now();
    // Between two tries: the next one once it is due.
    if (!fGrabs.pointerAsked && !fGrabs.keyboardAsked) {
        if (now < fGrabs.retryAt) {
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(fGrabs.retryAt - now);
            return int(wait.count());
        }
        _AskGrabs();
        return -1;
    }
    // Each answer is taken as it comes; the one still missing wakes the thread when it
    // arrives.
    auto take = [this](bool& asked, unsigned int sequence, bool& held, auto status) {
        if (!asked)
            return;
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_poll_for_reply(fConnection, sequence, &reply, &error))
            return;
        asked = false;
        held = reply && status(reply) == XCB_GRAB_STATUS_SUCCESS;
        free(reply);
        free(error);
    };
    take(fGrabs.pointerAsked, fGrabs.cookies.pointer.sequence, fGrabs.pointer,
        [](void* reply) { return static_cast<xcb_grab_pointer_reply_t*>(reply)->status; });
    take(fGrabs.keyboardAsked, fGrabs.cookies.keyboard.sequence, fGrabs.keyboard,
        [](void* reply) { return static_cast<xcb_grab_keyboard_reply_t*>(reply)->status; });
    if (fGrabs.pointerAsked || fGrabs.keyboardAsked)
        return -1;
    // Let go, hidden or handed to a menu while the answers were on their way.
    if (!_HoldingCover() || fStack.Grab()) {
        fGrabs.active = false;
        return -1;
    }
    if (fGrabs.pointer && fGrabs.keyboard) {
        fGrabs.active = false;
        return -1;
    }
    if (fGrabs.tries < kGrabTries) {
        fGrabs.retryAt = now + kGrabPause;
        return int(kGrabPause.count());
    }
    fGrabs.active = false;
    fprintf(stderr, "%s: another program holds the %s; going on without\n",
        program_invocation_short_name,
        !fGrabs.pointer && !fGrabs.keyboard ? "keyboard and the pointer"
            : !fGrabs.keyboard              ? "keyboard"
                                            : "pointer");
    return -1;
}

void X11Display::ReleaseInput()
{
    X11Display::ConnectionUse use(this);
    MutexLocker guard(fLock);
    fInputReleased = true;
    fInputTaken = false;
    xcb_ungrab_pointer(fConnection, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(fConnection, XCB_CURRENT_TIME);
    // A round trip: the grabs are gone in the server before the command starts.
    await_server(fConnection);
}

void X11Display::_Focus(Mapping& mapping, xcb_timestamp_t time)
{
    mapping.focusPending = false;
    xcb_set_input_focus(fConnection, XCB_INPUT_FOCUS_PARENT, mapping.window->XWindow(), time);
}

void X11Display::_WindowShown(X11Window* window)
{
    {
        MutexLocker guard(fLock);
        Mapping* mapping = _Find(window);
        if (!mapping || fStack.IsShown(window))
            return;
        // A window shown again after the input was let go for a command (an alert that
        // brings the dialog back) takes it again.
        fInputReleased = false;
        StackOrders orders = fStack.Show(window);
        // An override-redirect window is on the screen as soon as the server has the map:
        // the focus goes with it, so that the window hears it is active with its first
        // events rather than after a round trip through its map's report.
        bool focus = orders.focus == window;
        orders.focus = nullptr;
        xcb_map_window(fConnection, window->XWindow());
        if (focus)
            _Focus(*mapping, XCB_CURRENT_TIME);
        // From here on the window's own thread may draw onto the window itself: whatever
        // it sends comes after the map.
        window->_MapSent();
        _ShowExtensions(*mapping, true);
        _Carry(orders, XCB_CURRENT_TIME);
        // Once taken (or given up on) the input stays as it is for the windows shown after
        // the cover: a menu, an alert.
        if (!_HoldingCover() || fStack.Grab() || fInputTaken)
            return;
        fInputTaken = true;
        _HoldInput();
    }
}

void X11Display::_WindowHidden(X11Window* window)
{
    MutexLocker guard(fLock);
    Mapping* mapping = _Find(window);
    if (!mapping || !fStack.IsShown(window))
        return;
    mapping->focusPending = false;
    // The focus moves before the window goes: had it gone with the window, a window
    // manager would see it fall to the root and give it to one of its own.
    _Carry(fStack.Hide(window), XCB_CURRENT_TIME);
    xcb_unmap_window(fConnection, window->XWindow());
    _ShowExtensions(*mapping, false);
    if (!_HoldingCover() && !fStack.Grab()) {
        fInputTaken = false;
        xcb_ungrab_pointer(fConnection, XCB_CURRENT_TIME);
        xcb_ungrab_keyboard(fConnection, XCB_CURRENT_TIME);
    }
    xcb_flush(fConnection);
}

void X11Display::_WindowDestroyed(X11Window* window)
{
    MutexLocker guard(fLock);
    // A window that ends leaves the screen first, as the stack has it: the focus it had
    // goes where the stack says (no window manager hands it on).
    StackOrders orders = fStack.Hide(window);
    orders.releaseGrab = fStack.Remove(window).releaseGrab || orders.releaseGrab;
    if (Mapping* mapping = _Find(window)) {
        for (const Extension& extension : mapping->extensions)
            xcb_destroy_window(fConnection, extension.window);
    }
    fWindows.erase(window->XWindow());
    _Carry(orders, XCB_CURRENT_TIME);
}

void X11Display::_SetAttributes(X11Window* window, window_feel feel, uint32 flags)
{
    MutexLocker guard(fLock);
    if (Mapping* mapping = _Find(window))
        mapping->flags = flags;
    _Carry(fStack.SetAttributes(window, feel, flags), XCB_CURRENT_TIME);
}

void X11Display::_Activate(X11Window* window)
{
    MutexLocker guard(fLock);
    _Carry(fStack.Activate(window), XCB_CURRENT_TIME);
}

void X11Display::_SetGrab(X11Window* window, bool grab)
{
    {
        MutexLocker guard(fLock);
        bool changed = fStack.SetGrab(window, grab);
        if (!grab) {
            if (changed) {
                _Ungrab();
                xcb_flush(fConnection);
            }
            return;
        }
    }
    // Another client may hold a grab for a moment (a window manager mid-click): try a
    // few times before giving up. Events go to the grab window as soon as the stack has
    // it, whether or not the server agrees.
    bool pointer = false;
    bool keyboard = false;
    for (int attempt = 0; attempt < 20 && !(pointer && keyboard); attempt++) {
        if (attempt > 0)
            usleep(5000);
        GrabCookies cookies = _GrabFor(window->XWindow(), !pointer, !keyboard);
        _ReadGrabs(cookies, &pointer, &keyboard);
        MutexLocker guard(fLock);
        if (fStack.Grab() != window)
            break;
    }
    MutexLocker guard(fLock);
    // Released or hidden while the grab was being taken.
    if (fStack.Grab() != window)
        _Ungrab();
    xcb_flush(fConnection);
}

std::unique_ptr<Display> open_x11_display(std::string* why)
{
    return X11Display::Open(nullptr, why);
}

} // namespace BPrivate
