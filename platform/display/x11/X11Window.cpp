// SPDX-License-Identifier: MIT
#include "X11Window.h"

#include <errno.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Message.h"
#include "WindowStack.h"
#include "X11Display.h"
#include "XcbReply.h"

namespace BPrivate {

namespace {

    int32 extent(float from, float to)
    {
        return std::max(int32(std::floor(to) - std::floor(from)) + 1, 1);
    }

    // Latin-1 for WM_NAME when the title fits in it; window managers of old read that.
    bool to_latin1(const std::string& utf8, std::string* latin1)
    {
        latin1->clear();
        for (size_t i = 0; i < utf8.size(); i++) {
            uint8 c = uint8(utf8[i]);
            if (c < 0x80) {
                latin1->push_back(char(c));
            } else if ((c == 0xc2 || c == 0xc3) && i + 1 < utf8.size()) {
                uint8 next = uint8(utf8[++i]);
                latin1->push_back(char(((c & 0x03) << 6) | (next & 0x3f)));
            } else {
                return false;
            }
        }
        return true;
    }

    void set_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
        xcb_atom_t type, uint8 format, uint32 count, const void* data)
    {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, type, format, count, data);
    }

} // namespace

X11Window::X11Window(X11Display* display, const WindowSpec& spec)
    : fDisplay(display)
    , fConnection(display->Connection())
    , fSpec(spec)
{
    fWidth = extent(spec.outer.left, spec.outer.right);
    fHeight = extent(spec.outer.top, spec.outer.bottom);
    fWindow = xcb_generate_id(fConnection);
    // No background: until the first present the server leaves what was there, so a
    // window never flashes a colour of its own before it is drawn.
    uint32 mask = XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY
        | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    uint32 values[] = {
        XCB_BACK_PIXMAP_NONE,
        0,
        XCB_GRAVITY_NORTH_WEST,
        // Every window is the program's alone, as a screen locker's are: no window manager
        // frames, places, lists, stacks or focuses it by rules of its own, and a compositor
        // paints it in the X stacking order, which the display keeps to the stack's.
        // The kits draw the decorations.
        1u,
        XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE
            | XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE
            | XCB_EVENT_MASK_FOCUS_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY,
        display->WindowColormap(),
    };
    int32 windowWidth = 0;
    int32 windowHeight = 0;
    _ExtentOnScreen(fWidth, fHeight, &windowWidth, &windowHeight);
    xcb_create_window(fConnection, display->WindowDepth(), fWindow, display->Root(),
        int16(std::floor(spec.outer.left)), int16(std::floor(spec.outer.top)), uint16(windowWidth),
        uint16(windowHeight), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, display->WindowVisual(), mask,
        values);
    fCoveredAtStart = _CoveredArea(windowWidth, windowHeight);
    fGC = xcb_generate_id(fConnection);
    uint32 gcValues[] = { 0 };
    xcb_create_gc(fConnection, fGC, fWindow, XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    _WriteHints();
    _WriteTitle();
}

X11Window::~X11Window()
{
    X11Display::ConnectionUse use(fDisplay);
    // From here on no event reaches this window.
    fDisplay->_WindowDestroyed(this);
    {
        // Its pictures and buffers go before the window they draw on.
        MutexLocker guard(fBufferLock);
        _LeaveComposite();
        _FreeBuffer();
    }
    xcb_free_gc(fConnection, fGC);
    xcb_destroy_window(fConnection, fWindow);
    xcb_flush(fConnection);
}

void X11Window::_AllocateBuffer()
{
    size_t stride = size_t(fWidth) * 4;
    fBackMemory = fDisplay->CreateSharedMemory(stride * size_t(fHeight));
    // Memory the server shares or plain memory: pages are only touched as they are drawn.
    fBack = pixman_image_create_bits(PIXMAN_x8r8g8b8, fWidth, fHeight,
        fBackMemory ? static_cast<uint32_t*>(fBackMemory->Data()) : nullptr, int(stride));
    const X11PixelFormat& format = fDisplay->WindowFormat();
    if (!format.IsNative()) {
        int32 stagingStride = (format.BytesPerRow(fWidth) + 3) & ~3;
        size_t size = size_t(stagingStride) * size_t(fHeight);
        fStagingMemory = fDisplay->CreateSharedMemory(size);
        uint8* data = nullptr;
        if (fStagingMemory) {
            data = static_cast<uint8*>(fStagingMemory->Data());
        } else {
            fStagingPlain.reset(new uint8[size]);
            data = fStagingPlain.get();
        }
        fStaging = pixman_image_create_bits(format.PixmanFormat(), fWidth, fHeight,
            reinterpret_cast<uint32_t*>(data), stagingStride);
    }
    fValid.MakeEmpty();
    fPresented = false;
    fFirstPresentArea.MakeEmpty();
    fFirstPresentSequence = 0;
}

void X11Window::_FreeBuffer()
{
    if (fBack)
        pixman_image_unref(fBack);
    if (fStaging)
        pixman_image_unref(fStaging);
    fBack = nullptr;
    fStaging = nullptr;
    fBackMemory.reset();
    fStagingMemory.reset();
    fStagingPlain.reset();
}

pixman_image_t* X11Window::BackBuffer()
{
    X11Display::ConnectionUse use(fDisplay);
    MutexLocker guard(fBufferLock);
    if (!fBack)
        _AllocateBuffer();
    return fBack;
}

bool X11Window::UsesSharedMemory()
{
    X11Display::ConnectionUse use(fDisplay);
    MutexLocker guard(fBufferLock);
    if (!fBack)
        _AllocateBuffer();
    X11SharedMemory* memory = fStaging ? fStagingMemory.get() : fBackMemory.get();
    return memory && memory->Attached();
}

void X11Window::Present(const Region& region)
{
    X11Display::ConnectionUse use(fDisplay);
    Region leftover;
    {
        MutexLocker guard(fBufferLock);
        Region area(region);
        area.IntersectWith(BRect(0, 0, fWidth - 1, fHeight - 1));
        if (area.IsEmpty() || !fBack)
            return;
        _LeaveComposite();
        if (fStaging) {
            pixman_image_set_clip_region32(fStaging, area.Native());
            pixman_image_composite32(
                PIXMAN_OP_SRC, fBack, nullptr, fStaging, 0, 0, 0, 0, 0, 0, fWidth, fHeight);
            pixman_image_set_clip_region32(fStaging, nullptr);
        }
        uint32 sequence = _PutRegion(area);
        if (!fPresented) {
            fFirstPresentArea = area;
            fFirstPresentSequence = sequence;
        }
        // The first put goes before the server has confirmed the segment, so that the
        // frame does not wait for a round trip behind whatever the server is busy with;
        // a refused segment has it sent again through the socket.
        X11SharedMemory* memory = fStaging ? fStagingMemory.get() : fBackMemory.get();
        if (memory && !memory->Confirmed()) {
            xcb_flush(fConnection);
            if (!memory->Attached())
                _PutRegion(area);
        }
        fValid.Include(area);
        fPresented = true;
        // What was exposed before anything had been drawn and is still not drawn now.
        if (!fExposedEarly.IsEmpty()) {
            pixman_region32_subtract(leftover.Native(), fExposedEarly.Native(), fValid.Native());
            fExposedEarly.MakeEmpty();
        }
    }
    xcb_flush(fConnection);
    for (const BRect& rect : leftover.Rects()) {
        BMessage message(_UPDATE_);
        message.AddRect("_exposed", rect);
        fSpec.target.SendMessage(&message);
    }
}

uint32 X11Window::_PutRegion(const Region& area)
{
    // The pixels go out from the back buffer itself, or from the staging image holding
    // them converted to the screen's format.
    pixman_image_t* image = fStaging ? fStaging : fBack;
    X11SharedMemory* memory = fStaging ? fStagingMemory.get() : fBackMemory.get();
    bool shared = memory && !memory->Refused();
    const uint8* data = reinterpret_cast<const uint8*>(pixman_image_get_data(image));
    int32 stride = pixman_image_get_stride(image);
    uint8 depth = fDisplay->WindowDepth();
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(area.Native(), &n);
    uint32 first = 0;
    for (int i = 0; i < n; i++) {
        const pixman_box32_t& box = boxes[i];
        uint32 sequence;
        if (shared) {
            sequence = xcb_shm_put_image(fConnection, fWindow, fGC, uint16(fWidth),
                uint16(fHeight), uint16(box.x1), uint16(box.y1), uint16(box.x2 - box.x1),
                uint16(box.y2 - box.y1), int16(box.x1), int16(box.y1), depth,
                XCB_IMAGE_FORMAT_Z_PIXMAP, 0, memory->Segment(), 0)
                           .sequence;
        } else {
            sequence = _PutPlain(box, data, stride);
        }
        if (!first)
            first = sequence;
    }
    return first;
}

uint32 X11Window::_PutPlain(const pixman_box32_t& box, const uint8* data, int32 stride)
{
    const X11PixelFormat& format = fDisplay->WindowFormat();
    int32 width = box.x2 - box.x1;
    int32 rowBytes = format.BytesPerRow(width);
    int32 pixelBytes = format.BitsPerPixel() / 8;
    uint32 limit = fDisplay->ImagePieceBytes();
    int32 rowsPerPiece = std::max(int32(limit / uint32(rowBytes)), 1);
    // Full rows of the buffer lie one after the other already; narrower boxes are
    // gathered row by row into a piece of the server's layout.
    bool contiguous = width == fWidth && stride == rowBytes;
    std::vector<uint8> piece;
    uint32 first = 0;
    if (!contiguous)
        piece.resize(size_t(rowBytes) * size_t(std::min(rowsPerPiece, box.y2 - box.y1)));
    for (int32 y = box.y1; y < box.y2; y += rowsPerPiece) {
        int32 rows = std::min(rowsPerPiece, box.y2 - y);
        const uint8* source = data + int64(y) * stride + int64(box.x1) * pixelBytes;
        if (!contiguous) {
            for (int32 row = 0; row < rows; row++) {
                memcpy(piece.data() + size_t(row) * size_t(rowBytes), source + int64(row) * stride,
                    size_t(width) * size_t(pixelBytes));
            }
            source = piece.data();
        }
        uint32 sequence = xcb_put_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, fWindow, fGC,
            uint16(width), uint16(rows), int16(box.x1), int16(y), 0, fDisplay->WindowDepth(),
            uint32(rowBytes) * uint32(rows), source)
                              .sequence;
        if (!first)
            first = sequence;
    }
    return first;
}

Region X11Window::_Repaint(const Region& area, uint32 sequence)
{
    MutexLocker guard(fBufferLock);
    Region exposed(area);
    exposed.IntersectWith(BRect(0, 0, fWidth - 1, fHeight - 1));
    if (fBackgroundPending) {
        // Found exposed before the composition onto the screen began (by the map itself):
        // that composition covered it.
        if (int32(sequence - fPaintedSequence) < 0)
            return Region();
        // Exposed since: the background is made now, and the server paints from it.
        _MakeBackground();
        for (const BRect& rect : exposed.Rects()) {
            xcb_clear_area(fConnection, 0, fWindow, int16(rect.left), int16(rect.top),
                uint16(rect.IntegerWidth() + 1), uint16(rect.IntegerHeight() + 1));
        }
        return Region();
    }
    // The server has painted a composed window from its background already.
    if (fComposed)
        return Region();
    if (!fPresented) {
        // Nothing drawn yet: the first present, which covers the window, follows; what
        // it leaves out is asked for then.
        fExposedEarly.Include(exposed);
        return Region();
    }
    // Found exposed before the first present's first request (by the map): what that
    // present covered is drawn already.
    if (fFirstPresentSequence && int32(sequence - fFirstPresentSequence) < 0) {
        pixman_region32_subtract(exposed.Native(), exposed.Native(), fFirstPresentArea.Native());
        if (exposed.IsEmpty())
            return Region();
    } else {
        // Every exposure from now on comes after it.
        fFirstPresentSequence = 0;
    }
    X11SharedMemory* memory = fStaging ? fStagingMemory.get() : fBackMemory.get();
    if (!memory || !memory->Attached()) {
        // Through the socket the pixels would have to be read here, while the window's
        // thread may be drawing them: the window draws the area again instead.
        return exposed;
    }
    Region missing;
    pixman_region32_subtract(missing.Native(), exposed.Native(), fValid.Native());
    Region have(exposed);
    have.IntersectWith(fValid);
    // The server reads the shared pixels itself; no pixel is touched on this thread.
    _PutRegion(have);
    return missing;
}

void X11Window::Show()
{
    X11Display::ConnectionUse use(fDisplay);
    if (fShown)
        return;
    fDisplay->_WindowShown(this);
    fShown = true;
}

void X11Window::Hide()
{
    X11Display::ConnectionUse use(fDisplay);
    if (!fShown)
        return;
    fShown = false;
    fDisplay->_WindowHidden(this);
}

void X11Window::SetFrame(BRect outer, BRect content)
{
    X11Display::ConnectionUse use(fDisplay);
    int32 width = extent(outer.left, outer.right);
    int32 height = extent(outer.top, outer.bottom);
    fSpec.outer = outer;
    fSpec.content = content;
    int32 windowWidth = 0;
    int32 windowHeight = 0;
    _ExtentOnScreen(width, height, &windowWidth, &windowHeight);
    uint32 values[] = { uint32(int32(std::floor(outer.left))), uint32(int32(std::floor(outer.top))),
        uint32(windowWidth), uint32(windowHeight) };
    xcb_configure_window(fConnection, fWindow,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
            | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    fDisplay->_WindowFramed(this, _CoveredArea(windowWidth, windowHeight));
    {
        MutexLocker guard(fBufferLock);
        if (width != fWidth || height != fHeight) {
            fWidth = width;
            fHeight = height;
            // The window draws itself anew at its new size, composed or not.
            _LeaveComposite();
            _FreeBuffer();
            fValid.MakeEmpty();
            fPresented = false;
        }
    }
    xcb_flush(fConnection);
}

void X11Window::SetShape(const Region& shape)
{
    X11Display::ConnectionUse use(fDisplay);
    {
        MutexLocker wait(xcb_wait_lock());
        const xcb_query_extension_reply_t* extension
            = xcb_get_extension_data(fConnection, &xcb_shape_id);
        if (!extension || !extension->present)
            return;
    }
    // The size is the window's thread's own to change, as this call is; the lock only
    // keeps the analysis with the event thread, which reads it too.
    int32 width, height;
    {
        MutexLocker guard(fBufferLock);
        width = fWidth;
        height = fHeight;
    }
    Region area(shape);
    area.IntersectWith(BRect(0, 0, width - 1, height - 1));
    int n = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(area.Native(), &n);
    if (n == 1 && boxes[0].x1 == 0 && boxes[0].y1 == 0 && boxes[0].x2 == width
        && boxes[0].y2 == height) {
        // The whole window: no shape at all, which the server handles fastest.
        xcb_shape_mask(
            fConnection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, fWindow, 0, 0, XCB_NONE);
    } else {
        std::vector<xcb_rectangle_t> rects;
        rects.reserve(size_t(n));
        for (int i = 0; i < n; i++) {
            rects.push_back(xcb_rectangle_t { int16(boxes[i].x1), int16(boxes[i].y1),
                uint16(boxes[i].x2 - boxes[i].x1), uint16(boxes[i].y2 - boxes[i].y1) });
        }
        // pixman keeps its rectangles in y-x bands, which saves the server sorting them.
        xcb_shape_rectangles(fConnection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
            XCB_CLIP_ORDERING_YX_BANDED, fWindow, 0, 0, uint32(rects.size()), rects.data());
    }
    xcb_flush(fConnection);
}

void X11Window::SetTitle(const char* title)
{
    X11Display::ConnectionUse use(fDisplay);
    fSpec.title = title ? title : "";
    _WriteTitle();
    xcb_flush(fConnection);
}

void X11Window::SetAttributes(window_look look, window_feel feel, uint32 flags)
{
    X11Display::ConnectionUse use(fDisplay);
    fSpec.look = look;
    fSpec.feel = feel;
    fSpec.flags = flags;
    // A new feel may move the window to another layer.
    fDisplay->_SetAttributes(this, feel, flags);
}

void X11Window::GrabPointer(bool grab)
{
    X11Display::ConnectionUse use(fDisplay);
    fDisplay->_SetGrab(this, grab);
}

void X11Window::Activate()
{
    X11Display::ConnectionUse use(fDisplay);
    fDisplay->_Activate(this);
}

void X11Window::_WriteTitle()
{
    const X11Atoms& atoms = fDisplay->Atoms();
    const std::string& title = fSpec.title;
    set_property(fConnection, fWindow, atoms[X11Atoms::_NET_WM_NAME], atoms[X11Atoms::UTF8_STRING],
        8, uint32(title.size()), title.data());
    std::string latin1;
    if (to_latin1(title, &latin1)) {
        set_property(fConnection, fWindow, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            uint32(latin1.size()), latin1.data());
    } else {
        set_property(fConnection, fWindow, XCB_ATOM_WM_NAME, atoms[X11Atoms::UTF8_STRING], 8,
            uint32(title.size()), title.data());
    }
}

void X11Window::_ExtentOnScreen(int32 width, int32 height, int32* windowWidth, int32* windowHeight)
{
    // A screen cover's window ends at the screen's edge, larger though its frame may be:
    // what lies beyond is seen only if the screen grows, and is then photographed as it
    // appears (X11DisplayGrowth.cpp), which it could not be under a window of the program.
    *windowWidth = width;
    *windowHeight = height;
    if (!fSpec.screenCover)
        return;
    BRect screen = fDisplay->ScreenFrame();
    int32 left = int32(std::floor(fSpec.outer.left));
    int32 top = int32(std::floor(fSpec.outer.top));
    *windowWidth = std::clamp(int32(screen.right) + 1 - left, 1, width);
    *windowHeight = std::clamp(int32(screen.bottom) + 1 - top, 1, height);
}

BRect X11Window::_CoveredArea(int32 windowWidth, int32 windowHeight) const
{
    // The content within the window (a cover's border lies on no screen it was made for).
    BRect window(std::floor(fSpec.outer.left), std::floor(fSpec.outer.top),
        std::floor(fSpec.outer.left) + windowWidth - 1,
        std::floor(fSpec.outer.top) + windowHeight - 1);
    return window & fSpec.content;
}

void X11Window::_WriteHints()
{
    // What task bars, compositors and tools read of a window nobody manages: its
    // program (class, process, machine), its icon and its type.
    const X11Atoms& atoms = fDisplay->Atoms();
    std::string name = program_invocation_short_name;
    std::string wmClass = name + '\0' + name + '\0';
    set_property(fConnection, fWindow, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
        uint32(wmClass.size()), wmClass.data());
    uint32 pid = uint32(getpid());
    set_property(
        fConnection, fWindow, atoms[X11Atoms::_NET_WM_PID], XCB_ATOM_CARDINAL, 32, 1, &pid);
    char host[256] = {};
    if (gethostname(host, sizeof(host) - 1) == 0)
        set_property(fConnection, fWindow, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
            uint32(strlen(host)), host);
    xcb_window_t leader = fDisplay->Leader();
    set_property(
        fConnection, fWindow, atoms[X11Atoms::WM_CLIENT_LEADER], XCB_ATOM_WINDOW, 32, 1, &leader);
    // A close request from a tool stands for a window manager's.
    xcb_atom_t protocols[] = { atoms[X11Atoms::WM_DELETE_WINDOW] };
    set_property(fConnection, fWindow, atoms[X11Atoms::WM_PROTOCOLS], XCB_ATOM_ATOM, 32, 1, protocols);
    // _NET_WM_ICON: width, height and the pixels of each size, one after the other.
    std::vector<uint32> icon;
    for (const IconImage& image : fDisplay->WindowIcon()) {
        icon.push_back(uint32(image.width));
        icon.push_back(uint32(image.height));
        icon.insert(icon.end(), image.argb.begin(), image.argb.end());
    }
    if (!icon.empty()) {
        set_property(fConnection, fWindow, atoms[X11Atoms::_NET_WM_ICON], XCB_ATOM_CARDINAL, 32,
            uint32(icon.size()), icon.data());
    }
    _WriteType();
}

void X11Window::_WriteType()
{
    // Compositors give a pop-up menu its effects (a shadow); the other windows have the
    // program's own decorations and nothing more. A screen cover asks not to be taken out
    // of the composition: compositors that paint a full-screen window straight to the
    // screen stop painting the windows in front of it, the dialog among them.
    const X11Atoms& atoms = fDisplay->Atoms();
    if (fSpec.isMenu) {
        xcb_atom_t type = atoms[X11Atoms::_NET_WM_WINDOW_TYPE_POPUP_MENU];
        set_property(fConnection, fWindow, atoms[X11Atoms::_NET_WM_WINDOW_TYPE], XCB_ATOM_ATOM, 32,
            1, &type);
    }
    if (fSpec.screenCover) {
        uint32 never = 2;
        set_property(fConnection, fWindow, atoms[X11Atoms::_NET_WM_BYPASS_COMPOSITOR],
            XCB_ATOM_CARDINAL, 32, 1, &never);
    }
}

} // namespace BPrivate
