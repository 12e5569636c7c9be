// SPDX-License-Identifier: MIT
#include "HeadlessDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "LooperRegistry.h"
#include "Message.h"
#include "Painter.h"
#include "PngWriter.h"
#include "WindowStack.h"
#include "Window.h"

namespace BPrivate {

namespace {

    pixman_image_t* make_image(int32 width, int32 height)
    {
        // With null bits pixman allocates the pixels itself, cleared to zero, and picks the
        // stride. The minimum of 1 keeps an empty or inverted frame from asking for an image
        // without pixels.
        return pixman_image_create_bits(
            PIXMAN_x8r8g8b8, std::max(width, 1), std::max(height, 1), nullptr, 0);
    }

    int32 extent(float from, float to)
    {
        // BRect edges are inclusive, hence the 1: from 0 to 99 is 100 pixels. Both edges are
        // floored first, so from 0.5 to 10.2 covers pixels 0 to 10, which is 11.
        return int32(std::floor(to) - std::floor(from)) + 1;
    }

    pixman_image_t* make_image(BRect outer)
    {
        return make_image(extent(outer.left, outer.right), extent(outer.top, outer.bottom));
    }

} // namespace

// A window of the in-memory display: the back buffer its owner draws into; what the
// screen shows of it lives in the display.
class HeadlessWindow : public DisplayWindow {
public:
    HeadlessWindow(HeadlessDisplay* display, const WindowSpec& spec)
        : fDisplay(display)
        , fOuter(spec.outer)
        , fBack(make_image(spec.outer))
    {
    }

    ~HeadlessWindow() override
    {
        // The display must forget the window before the window is gone, since its stack and
        // surfaces are keyed by this pointer.
        if (fDisplay)
            fDisplay->_Remove(this);
        pixman_image_unref(fBack);
    }

    pixman_image_t* BackBuffer() override { return fBack; }
    void Present(const Region& region) override { fDisplay->_Present(this, fBack, region); }
    void Show() override { fDisplay->_Show(this, true); }
    void Hide() override { fDisplay->_Show(this, false); }

    void SetFrame(BRect outer, BRect content) override
    {
        // A plain move keeps the buffer and what was drawn in it. A change of size replaces it
        // with a blank one, so a pointer got from BackBuffer() earlier is no longer valid and the
        // owner has to draw and present again.
        if (extent(outer.left, outer.right) != extent(fOuter.left, fOuter.right)
            || extent(outer.top, outer.bottom) != extent(fOuter.top, fOuter.bottom)) {
            pixman_image_unref(fBack);
            fBack = make_image(outer);
        }
        fOuter = outer;
        fDisplay->_SetFrame(this, outer, content);
    }

    void SetShape(const Region& shape) override { fDisplay->_SetShape(this, shape); }
    void SetTitle(const char* title) override { fDisplay->_SetTitle(this, title); }
    void SetAttributes(window_look look, window_feel feel, uint32 flags) override
    {
        fDisplay->_SetAttributes(this, look, feel, flags);
    }
    void GrabPointer(bool grab) override { fDisplay->_GrabPointer(this, grab); }
    void Activate() override { fDisplay->_Activate(this); }

private:
    friend class HeadlessDisplay;
    // Null once the display has gone before the window (set by the display's end).
    HeadlessDisplay* fDisplay;
    BRect fOuter;
    pixman_image_t* fBack;
};

HeadlessDisplay::HeadlessDisplay(int32 width, int32 height, rgb_color background)
    : fWidth(width)
    , fHeight(height)
{
    fPrimary = BRect(0, 0, width - 1, height - 1);
    fDesktop = make_image(width, height);
    fScreen = make_image(width, height);
    // Fills the desktop image; fScreen stays blank until the first _Compose().
    FillScreen(BRect(0, 0, width - 1, height - 1), background);
}

HeadlessDisplay::~HeadlessDisplay()
{
    MutexLocker guard(fLock);
    // Windows that outlive the display no longer reach it.
    for (auto& [window, surface] : fSurfaces) {
        // Clearing the pointer keeps the window's destructor from calling _Remove() on a display
        // that no longer exists. The window still owns its back buffer; the front image belongs to
        // the display and is released here.
        static_cast<HeadlessWindow*>(window)->fDisplay = nullptr;
        pixman_image_unref(surface.front);
    }
    pixman_image_unref(fDesktop);
    pixman_image_unref(fScreen);
}

BRect HeadlessDisplay::ScreenFrame()
{
    return BRect(0, 0, fWidth - 1, fHeight - 1);
}

BRect HeadlessDisplay::PrimaryFrame()
{
    MutexLocker guard(fLock);
    return fPrimary;
}

double HeadlessDisplay::Scale()
{
    MutexLocker guard(fLock);
    return fScale;
}

void HeadlessDisplay::SetScale(double scale)
{
    MutexLocker guard(fLock);
    fScale = scale;
}

void HeadlessDisplay::SetPrimaryFrame(BRect frame)
{
    MutexLocker guard(fLock);
    fPrimary = frame;
}

// Paints the desktop behind the windows, not the composed screen, so the colour shows where no
// window covers it the next time the screen is composed. The alpha passed in is ignored.
void HeadlessDisplay::FillScreen(BRect rect, rgb_color color)
{
    MutexLocker guard(fLock);
    pixman_box32_t box = to_box(rect);
    color.alpha = 255;
    pixman_color_t pc = to_pixman(color);
    pixman_image_fill_boxes(PIXMAN_OP_SRC, fDesktop, &pc, 1, &box);
}

// Rebuilds the whole screen image from the desktop and the front images, bottom window first so
// that higher ones paint over it. The caller holds fLock. Nothing is cached, so each read of the
// screen pays for a full composition.
void HeadlessDisplay::_Compose()
{
    pixman_image_composite32(
        PIXMAN_OP_SRC, fDesktop, nullptr, fScreen, 0, 0, 0, 0, 0, 0, fWidth, fHeight);
    for (DisplayWindow* window : fStack.Stack()) {
        // at() throws for an unknown window, so the stack and fSurfaces must hold the same
        // windows; CreateWindow() and _Remove() change both under one lock.
        const Surface& surface = fSurfaces.at(window);
        Region shape(surface.shape);
        int32 x = int32(std::floor(surface.spec.outer.left));
        int32 y = int32(std::floor(surface.spec.outer.top));
        // The shape is kept in window coordinates and the clip is in screen coordinates, so a copy
        // is shifted by the window's corner. Pixels outside the shape keep what lies below.
        shape.OffsetBy(x, y);
        pixman_image_set_clip_region32(fScreen, shape.Native());
        pixman_image_composite32(PIXMAN_OP_SRC, surface.front, nullptr, fScreen, 0, 0, 0, 0, x, y,
            pixman_image_get_width(surface.front), pixman_image_get_height(surface.front));
        // The clip has to go, or the next composition would copy the desktop through the last
        // window's shape.
        pixman_image_set_clip_region32(fScreen, nullptr);
    }
}

status_t HeadlessDisplay::ReadScreen(BBitmap* bitmap, BRect source)
{
    MutexLocker guard(fLock);
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32)
        return B_BAD_VALUE;
    _Compose();
    BRect area = source & ScreenFrame();
    if (!area.IsValid())
        return B_BAD_VALUE;
    pixman_box32_t box = to_box(area);
    // Nothing is scaled: the visible part of `source` lands at the bitmap's top left corner, cut
    // to the smaller of the two sizes. Bitmap pixels beyond it are left as they were.
    int32 width = std::min(box.x2 - box.x1, bitmap->Width());
    int32 height = std::min(box.y2 - box.y1, bitmap->Height());
    // This image wraps the bitmap's own memory, so compositing writes straight into it, and
    // releasing the image leaves the bits alone.
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, bitmap->Width(),
        bitmap->Height(), static_cast<uint32_t*>(bitmap->Bits()), bitmap->BytesPerRow());
    pixman_image_composite32(
        PIXMAN_OP_SRC, fScreen, nullptr, target, box.x1, box.y1, 0, 0, 0, 0, width, height);
    pixman_image_unref(target);
    return B_OK;
}

std::unique_ptr<DisplayWindow> HeadlessDisplay::CreateWindow(const WindowSpec& spec)
{
    auto window = std::make_unique<HeadlessWindow>(this, spec);
    // Fetched before the lock is taken, so that nothing done for the icon runs under fLock.
    std::vector<IconImage> icon = WindowIcon();
    MutexLocker guard(fLock);
    Surface& surface = fSurfaces[window.get()];
    surface.spec = spec;
    surface.front = make_image(spec.outer);
    // Until _SetShape() says otherwise the window is a full rectangle at its own origin; the 1 is
    // taken off because the edges are inclusive.
    surface.shape.Include(BRect(0, 0, extent(spec.outer.left, spec.outer.right) - 1,
        extent(spec.outer.top, spec.outer.bottom) - 1));
    surface.icon = std::move(icon);
    fStack.Add(window.get(), spec);
    return window;
}

// The first claim of a name succeeds and later ones fail. A null name counts as the empty one.
bool HeadlessDisplay::ClaimInstance(const char* name)
{
    MutexLocker guard(fLock);
    std::string key = name ? name : "";
    if (std::find(fClaims.begin(), fClaims.end(), key) != fClaims.end())
        return false;
    fClaims.push_back(key);
    return true;
}

void HeadlessDisplay::_Remove(HeadlessWindow* window)
{
    MutexLocker guard(fLock);
    auto it = fSurfaces.find(window);
    if (it == fSurfaces.end())
        return;
    pixman_image_unref(it->second.front);
    fSurfaces.erase(it);
    fStack.Remove(window);
    // Without this the next mouse event would be sent to a window that has been destroyed.
    if (fPressed == window)
        fPressed = nullptr;
}

// Copies the given part of the back buffer to the front image, which is what _Compose() reads;
// drawing that was not presented stays off the screen. The region is in window coordinates, and
// what is recorded for LastPresented() is the part inside the buffer.
void HeadlessDisplay::_Present(HeadlessWindow* window, pixman_image_t* back, const Region& region)
{
    MutexLocker guard(fLock);
    Surface& surface = fSurfaces.at(window);
    Region area(region);
    area.IntersectWith(
        BRect(0, 0, pixman_image_get_width(back) - 1, pixman_image_get_height(back) - 1));
    pixman_image_set_clip_region32(surface.front, area.Native());
    pixman_image_composite32(PIXMAN_OP_SRC, back, nullptr, surface.front, 0, 0, 0, 0, 0, 0,
        pixman_image_get_width(back), pixman_image_get_height(back));
    pixman_image_set_clip_region32(surface.front, nullptr);
    surface.lastPresented = area;
    surface.presents++;
}

void HeadlessDisplay::_SetFrame(HeadlessWindow* window, BRect outer, BRect content)
{
    MutexLocker guard(fLock);
    Surface& surface = fSurfaces.at(window);
    BRect old = surface.spec.outer;
    surface.spec.outer = outer;
    surface.spec.content = content;
    // The same test as in HeadlessWindow::SetFrame, so front and back are replaced together and
    // keep equal sizes. The shape is not touched: a resize that changes the outline needs a
    // SetShape() as well.
    if (extent(outer.left, outer.right) != extent(old.left, old.right)
        || extent(outer.top, outer.bottom) != extent(old.top, old.bottom)) {
        pixman_image_unref(surface.front);
        surface.front = make_image(outer);
    }
}

void HeadlessDisplay::_SetShape(HeadlessWindow* window, const Region& shape)
{
    MutexLocker guard(fLock);
    fSurfaces.at(window).shape = shape;
}

void HeadlessDisplay::_SetTitle(HeadlessWindow* window, const char* title)
{
    MutexLocker guard(fLock);
    fSurfaces.at(window).spec.title = title ? title : "";
}

void HeadlessDisplay::_SetAttributes(
    HeadlessWindow* window, window_look look, window_feel feel, uint32 flags)
{
    MutexLocker guard(fLock);
    WindowSpec& spec = fSurfaces.at(window).spec;
    spec.look = look;
    spec.feel = feel;
    spec.flags = flags;
    // The look matters to the window's description alone; feel and flags go to the stack too,
    // which may answer with a new focus.
    _Carry(fStack.SetAttributes(window, feel, flags));
}

void HeadlessDisplay::_Show(HeadlessWindow* window, bool show)
{
    if (!window->fDisplay)
        return;
    MutexLocker guard(fLock);
    _Carry(show ? fStack.Show(window) : fStack.Hide(window));
}

void HeadlessDisplay::_GrabPointer(HeadlessWindow* window, bool grab)
{
    MutexLocker guard(fLock);
    fStack.SetGrab(window, grab);
}

void HeadlessDisplay::_Activate(HeadlessWindow* window)
{
    MutexLocker guard(fLock);
    _Carry(fStack.Activate(window));
}

// Carries out what the stack asks for after a change. The caller holds fLock. A null focus in the
// orders means no change, not that the focus is to be taken away.
void HeadlessDisplay::_Carry(const StackOrders& orders)
{
    // The screen is drawn in the stack's order, and grabs are the stack's alone: only
    // the focus is left to give.
    if (orders.focus)
        _GiveFocus(orders.focus);
}

void HeadlessDisplay::_GiveFocus(DisplayWindow* window)
{
    // The focus moves at once, as a server would report it. No other program is here
    // to take it, so what the stack asks in answer (taking it back) cannot arise.
    DisplayWindow* old = fStack.Focus();
    if (old == window)
        return;
    // The old window loses the focus before the new one gets it, so the stack does not see two at
    // once.
    if (old)
        fStack.FocusOut(old);
    StackOrders orders = fStack.FocusIn(window);
    if (orders.focus && orders.focus != window)
        _GiveFocus(orders.focus);
}

// Walks from the top window down and tests the shape, not the frame, so a point in a cut-out
// corner falls through to the window below. Null means the bare desktop.
DisplayWindow* HeadlessDisplay::_WindowAt(BPoint where) const
{
    std::vector<DisplayWindow*> stack = fStack.Stack();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Surface& surface = fSurfaces.at(*it);
        if (surface.shape.Contains(BPoint(where.x - std::floor(surface.spec.outer.left),
                where.y - std::floor(surface.spec.outer.top))))
            return *it;
    }
    return nullptr;
}

void HeadlessDisplay::_SendMouse(uint32 what, BPoint where, uint32 buttons)
{
    // A pressed window keeps getting the mouse until the release, even when the pointer has left
    // it. The target is chosen before fPressed is cleared, so the release itself still reaches
    // that window.
    DisplayWindow* window = fPressed ? fPressed : _WindowAt(where);
    if (what == B_MOUSE_DOWN)
        fPressed = window;
    else if (what == B_MOUSE_UP)
        fPressed = nullptr;
    _Carry(fStack.Mouse(what, window, where, buttons, 0));
}

void HeadlessDisplay::MoveMouse(BPoint where)
{
    MutexLocker guard(fLock);
    _SendMouse(B_MOUSE_MOVED, where, fButtons);
}

void HeadlessDisplay::PressMouse(BPoint where, uint32 buttons)
{
    MutexLocker guard(fLock);
    fButtons = buttons;
    _SendMouse(B_MOUSE_DOWN, where, buttons);
}

void HeadlessDisplay::ReleaseMouse(BPoint where)
{
    MutexLocker guard(fLock);
    fButtons = 0;
    _SendMouse(B_MOUSE_UP, where, 0);
}

void HeadlessDisplay::Click(BPoint where)
{
    // Each of the three calls takes fLock for itself, so input from another thread can come in
    // between them.
    MoveMouse(where);
    PressMouse(where);
    ReleaseMouse(where);
}

void HeadlessDisplay::PressKey(const char* bytes, uint32 modifiers)
{
    MutexLocker guard(fLock);
    // The focus is asked for again for each message: if the key down moves it, the key up goes to
    // the new window.
    for (uint32 what : { B_KEY_DOWN, B_KEY_UP })
        fStack.Key(what, fStack.Focus(), bytes, 0, modifiers);
}

DisplayWindow* HeadlessDisplay::_Find(int32 token) const
{
    for (const auto& [window, surface] : fSurfaces) {
        if (surface.spec.target.Token() == token)
            return window;
    }
    return nullptr;
}

bool HeadlessDisplay::SendCloseRequest(const BWindow* window)
{
    MutexLocker guard(fLock);
    DisplayWindow* target = window ? _Find(window->Token()) : nullptr;
    if (!target)
        return false;
    fStack.CloseRequest(target);
    return true;
}

bool HeadlessDisplay::WaitIdle(int32 timeoutMs)
{
    // fLock is not held here: windows need it to present, and waiting with it held would block the
    // work being waited for.
    return wait_for_idle(timeoutMs);
}

rgb_color HeadlessDisplay::PixelAt(int32 x, int32 y)
{
    MutexLocker guard(fLock);
    // Alpha 0 marks a point off the screen; a real pixel comes back with alpha 255.
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return make_color(0, 0, 0, 0);
    _Compose();
    const uint32* pixels = pixman_image_get_data(fScreen);
    // pixman gives the stride in bytes, and the index counts 32-bit words. A word of 0x00336699 is
    // split into red 0x33, green 0x66 and blue 0x99.
    int32 stride = pixman_image_get_stride(fScreen) / 4;
    uint32 p = pixels[int64(y) * stride + x];
    return make_color(uint8(p >> 16), uint8(p >> 8), uint8(p), 255);
}

status_t HeadlessDisplay::SavePNG(const char* path)
{
    MutexLocker guard(fLock);
    _Compose();
    bool written = png_writer::write(path, fWidth, fHeight, png_writer::Pixels::kXrgb32,
        pixman_image_get_data(fScreen), size_t(pixman_image_get_stride(fScreen)));
    return written ? B_OK : B_ERROR;
}

std::vector<HeadlessDisplay::WindowInfo> HeadlessDisplay::ShownWindows()
{
    MutexLocker guard(fLock);
    std::vector<WindowInfo> list;
    std::vector<DisplayWindow*> stack = fStack.Stack();
    // The list runs from the topmost window down, the reverse of the stack's own order. Its
    // entries are copies, so they stay valid after the lock is released.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const Surface& s = fSurfaces.at(*it);
        list.push_back(WindowInfo { s.spec.target.Token(), s.spec.outer, s.spec.content,
            s.spec.title, s.spec.look, s.spec.feel, s.spec.flags, s.spec.isMenu,
            *it == fStack.Focus(), s.presents, s.icon });
    }
    return list;
}

Region HeadlessDisplay::LastPresented(const BWindow* window)
{
    MutexLocker guard(fLock);
    DisplayWindow* target = window ? _Find(window->Token()) : nullptr;
    // A null or unknown window gives an empty region, the same as one that has presented nothing
    // yet.
    return target ? fSurfaces.at(target).lastPresented : Region();
}

} // namespace BPrivate
