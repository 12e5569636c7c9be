#include "HeadlessDisplay.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "LooperRegistry.h"
#include "Message.h"
#include "Painter.h"
#include "Window.h"

namespace BPrivate {

namespace {

    bool is_modal(window_feel feel)
    {
        return feel == B_MODAL_ALL_WINDOW_FEEL || feel == B_MODAL_APP_WINDOW_FEEL
            || feel == B_MODAL_SUBSET_WINDOW_FEEL;
    }

    pixman_image_t* make_image(int32 width, int32 height)
    {
        return pixman_image_create_bits(
            PIXMAN_x8r8g8b8, std::max(width, 1), std::max(height, 1), nullptr, 0);
    }

    int32 extent(float from, float to)
    {
        return int32(std::floor(to) - std::floor(from)) + 1;
    }

} // namespace

class HeadlessWindow : public DisplayWindow {
public:
    HeadlessWindow(HeadlessDisplay* display, const WindowSpec& spec)
        : fDisplay(display)
        , fSpec(spec)
    {
        _Allocate();
        fShape.Include(BRect(0, 0, extent(spec.outer.left, spec.outer.right) - 1,
            extent(spec.outer.top, spec.outer.bottom) - 1));
    }

    ~HeadlessWindow() override
    {
        if (fDisplay)
            fDisplay->_Remove(this);
        pixman_image_unref(fBack);
        pixman_image_unref(fFront);
    }

    pixman_image_t* BackBuffer() override { return fBack; }

    void Present(const Region& region) override
    {
        std::lock_guard<std::recursive_mutex> guard(fDisplay->fLock);
        Region area(region);
        area.IntersectWith(
            BRect(0, 0, pixman_image_get_width(fBack) - 1, pixman_image_get_height(fBack) - 1));
        pixman_image_set_clip_region32(fFront, area.Native());
        pixman_image_composite32(PIXMAN_OP_SRC, fBack, nullptr, fFront, 0, 0, 0, 0, 0, 0,
            pixman_image_get_width(fBack), pixman_image_get_height(fBack));
        pixman_image_set_clip_region32(fFront, nullptr);
        fLastPresented = area;
        fPresents++;
    }

    void Show() override { fDisplay->_Show(this, true); }
    void Hide() override { fDisplay->_Show(this, false); }

    void SetFrame(BRect outer, BRect content) override
    {
        std::lock_guard<std::recursive_mutex> guard(fDisplay->fLock);
        bool resized
            = extent(outer.left, outer.right) != extent(fSpec.outer.left, fSpec.outer.right)
            || extent(outer.top, outer.bottom) != extent(fSpec.outer.top, fSpec.outer.bottom);
        fSpec.outer = outer;
        fSpec.content = content;
        if (resized) {
            pixman_image_unref(fBack);
            pixman_image_unref(fFront);
            _Allocate();
        }
    }

    void SetShape(const Region& shape) override
    {
        std::lock_guard<std::recursive_mutex> guard(fDisplay->fLock);
        fShape = shape;
    }

    void SetTitle(const char* title) override
    {
        std::lock_guard<std::recursive_mutex> guard(fDisplay->fLock);
        fSpec.title = title ? title : "";
    }

    void SetAttributes(window_look look, window_feel feel, uint32 flags) override
    {
        std::lock_guard<std::recursive_mutex> guard(fDisplay->fLock);
        fSpec.look = look;
        fSpec.feel = feel;
        fSpec.flags = flags;
        if (fShown)
            fDisplay->_Raise(this);
    }

    void GrabPointer(bool grab) override
    {
        std::lock_guard<std::recursive_mutex> guard(fDisplay->fLock);
        if (grab)
            fDisplay->fPointerGrab = this;
        else if (fDisplay->fPointerGrab == this)
            fDisplay->fPointerGrab = nullptr;
    }

    void Activate() override
    {
        std::lock_guard<std::recursive_mutex> guard(fDisplay->fLock);
        fDisplay->_SetFocus(this);
    }

    // Whether the screen point lies on the window's own pixels.
    bool Covers(BPoint where) const
    {
        return fShown
            && fShape.Contains(BPoint(
                where.x - std::floor(fSpec.outer.left), where.y - std::floor(fSpec.outer.top)));
    }

    void Post(const BMessage& message) const { fSpec.target.SendMessage(&message); }

    HeadlessDisplay* fDisplay;
    WindowSpec fSpec;
    pixman_image_t* fBack = nullptr;
    // What the screen shows of the window: the back buffer as of its presents.
    pixman_image_t* fFront = nullptr;
    Region fShape;
    Region fLastPresented;
    int32 fPresents = 0;
    bool fShown = false;

private:
    void _Allocate()
    {
        int32 width = extent(fSpec.outer.left, fSpec.outer.right);
        int32 height = extent(fSpec.outer.top, fSpec.outer.bottom);
        fBack = make_image(width, height);
        fFront = make_image(width, height);
    }
};

HeadlessDisplay::HeadlessDisplay(int32 width, int32 height, rgb_color background)
    : fWidth(width)
    , fHeight(height)
{
    fDesktop = make_image(width, height);
    fScreen = make_image(width, height);
    FillScreen(BRect(0, 0, width - 1, height - 1), background);
}

HeadlessDisplay::~HeadlessDisplay()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    // Windows that outlive the display no longer reach it.
    for (HeadlessWindow* window : fWindows)
        window->fDisplay = nullptr;
    pixman_image_unref(fDesktop);
    pixman_image_unref(fScreen);
}

BRect HeadlessDisplay::ScreenFrame()
{
    return BRect(0, 0, fWidth - 1, fHeight - 1);
}

void HeadlessDisplay::FillScreen(BRect rect, rgb_color color)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    pixman_box32_t box = to_box(rect);
    color.alpha = 255;
    pixman_color_t pc = to_pixman(color);
    pixman_image_fill_boxes(PIXMAN_OP_SRC, fDesktop, &pc, 1, &box);
}

void HeadlessDisplay::_Compose()
{
    pixman_image_composite32(
        PIXMAN_OP_SRC, fDesktop, nullptr, fScreen, 0, 0, 0, 0, 0, 0, fWidth, fHeight);
    for (HeadlessWindow* window : fStack) {
        Region shape(window->fShape);
        int32 x = int32(std::floor(window->fSpec.outer.left));
        int32 y = int32(std::floor(window->fSpec.outer.top));
        shape.OffsetBy(x, y);
        pixman_image_set_clip_region32(fScreen, shape.Native());
        pixman_image_composite32(PIXMAN_OP_SRC, window->fFront, nullptr, fScreen, 0, 0, 0, 0, x, y,
            pixman_image_get_width(window->fFront), pixman_image_get_height(window->fFront));
        pixman_image_set_clip_region32(fScreen, nullptr);
    }
}

status_t HeadlessDisplay::ReadScreen(BBitmap* bitmap, BRect source)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (!bitmap || !bitmap->IsValid() || bitmap->ColorSpace() != B_RGB32)
        return B_BAD_VALUE;
    _Compose();
    BRect area = source & ScreenFrame();
    if (!area.IsValid())
        return B_BAD_VALUE;
    pixman_box32_t box = to_box(area);
    int32 width = std::min(box.x2 - box.x1, bitmap->Width());
    int32 height = std::min(box.y2 - box.y1, bitmap->Height());
    pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, bitmap->Width(),
        bitmap->Height(), static_cast<uint32_t*>(bitmap->Bits()), bitmap->BytesPerRow());
    pixman_image_composite32(
        PIXMAN_OP_SRC, fScreen, nullptr, target, box.x1, box.y1, 0, 0, 0, 0, width, height);
    pixman_image_unref(target);
    return B_OK;
}

std::unique_ptr<DisplayWindow> HeadlessDisplay::CreateWindow(const WindowSpec& spec)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    auto window = std::make_unique<HeadlessWindow>(this, spec);
    fWindows.push_back(window.get());
    return window;
}

bool HeadlessDisplay::ClaimInstance(const char* name)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    std::string key = name ? name : "";
    if (std::find(fClaims.begin(), fClaims.end(), key) != fClaims.end())
        return false;
    fClaims.push_back(key);
    return true;
}

void HeadlessDisplay::_Remove(HeadlessWindow* window)
{
    if (!window->fDisplay)
        return;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    fWindows.erase(std::remove(fWindows.begin(), fWindows.end(), window), fWindows.end());
    fStack.erase(std::remove(fStack.begin(), fStack.end(), window), fStack.end());
    if (fFocus == window)
        fFocus = nullptr;
    if (fPointerGrab == window)
        fPointerGrab = nullptr;
    if (fPressed == window)
        fPressed = nullptr;
}

void HeadlessDisplay::_Raise(HeadlessWindow* window)
{
    // Front of its own layer: menus above modal-to-all windows above modal-to-app ones
    // above the rest.
    fStack.erase(std::remove(fStack.begin(), fStack.end(), window), fStack.end());
    int32 layer = stacking_layer(window->fSpec);
    auto it = fStack.begin();
    while (it != fStack.end() && stacking_layer((*it)->fSpec) <= layer)
        ++it;
    fStack.insert(it, window);
}

void HeadlessDisplay::_Show(HeadlessWindow* window, bool show)
{
    if (!window->fDisplay)
        return;
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (window->fShown == show)
        return;
    window->fShown = show;
    if (show) {
        _Raise(window);
        if (!window->fSpec.isMenu && !(window->fSpec.flags & B_AVOID_FOCUS))
            _SetFocus(window);
        return;
    }
    fStack.erase(std::remove(fStack.begin(), fStack.end(), window), fStack.end());
    if (fPointerGrab == window)
        fPointerGrab = nullptr;
    if (fFocus == window) {
        fFocus = nullptr;
        for (auto it = fStack.rbegin(); it != fStack.rend(); ++it) {
            if (!(*it)->fSpec.isMenu && !((*it)->fSpec.flags & B_AVOID_FOCUS)) {
                _SetFocus(*it);
                break;
            }
        }
    }
}

void HeadlessDisplay::_SetFocus(HeadlessWindow* window)
{
    if (fFocus == window)
        return;
    if (fFocus) {
        BMessage message(B_WINDOW_ACTIVATED);
        message.AddBool("active", false);
        fFocus->Post(message);
    }
    fFocus = window;
    if (window) {
        BMessage message(B_WINDOW_ACTIVATED);
        message.AddBool("active", true);
        window->Post(message);
    }
}

bool HeadlessDisplay::_Blocked(const HeadlessWindow* window) const
{
    // A shown modal window takes the input of every window below it.
    if (window->fSpec.isMenu)
        return false;
    bool above = false;
    for (auto it = fStack.rbegin(); it != fStack.rend(); ++it) {
        if (*it == window)
            return above;
        if (!(*it)->fSpec.isMenu && is_modal((*it)->fSpec.feel))
            above = true;
    }
    return true;
}

HeadlessWindow* HeadlessDisplay::_PointerTarget(BPoint where)
{
    if (fPointerGrab)
        return fPointerGrab;
    if (fPressed)
        return fPressed;
    for (auto it = fStack.rbegin(); it != fStack.rend(); ++it) {
        if ((*it)->Covers(where))
            return _Blocked(*it) ? nullptr : *it;
    }
    return nullptr;
}

void HeadlessDisplay::_SendMouse(uint32 what, BPoint where, uint32 buttons)
{
    HeadlessWindow* target = _PointerTarget(where);
    if (what == B_MOUSE_DOWN) {
        if (!fPointerGrab)
            fPressed = target;
        if (target && !fPointerGrab && !target->fSpec.isMenu) {
            if (!(target->fSpec.flags & B_AVOID_FRONT))
                _Raise(target);
            if (!(target->fSpec.flags & B_AVOID_FOCUS))
                _SetFocus(target);
        }
    } else if (what == B_MOUSE_UP) {
        fPressed = nullptr;
    }
    if (!target)
        return;
    BMessage message(what);
    message.AddPoint("screen_where", where);
    message.AddInt32("buttons", int32(buttons));
    message.AddInt32("modifiers", 0);
    if (what == B_MOUSE_DOWN)
        message.AddInt32("clicks", 1);
    target->Post(message);
}

void HeadlessDisplay::MoveMouse(BPoint where)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    _SendMouse(B_MOUSE_MOVED, where, fButtons);
}

void HeadlessDisplay::PressMouse(BPoint where, uint32 buttons)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    fButtons = buttons;
    _SendMouse(B_MOUSE_DOWN, where, buttons);
}

void HeadlessDisplay::ReleaseMouse(BPoint where)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    fButtons = 0;
    _SendMouse(B_MOUSE_UP, where, 0);
}

void HeadlessDisplay::Click(BPoint where)
{
    MoveMouse(where);
    PressMouse(where);
    ReleaseMouse(where);
}

void HeadlessDisplay::PressKey(const char* bytes, uint32 modifiers)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    // Keys go to the window holding the pointer grab (an open menu), else to the focus.
    HeadlessWindow* target = fPointerGrab ? fPointerGrab : fFocus;
    if (!target || _Blocked(target))
        return;
    for (uint32 what : { B_KEY_DOWN, B_KEY_UP }) {
        BMessage message(what);
        message.AddString("bytes", bytes);
        message.AddInt32("key", 0);
        message.AddInt32("modifiers", int32(modifiers));
        target->Post(message);
    }
}

HeadlessWindow* HeadlessDisplay::_Find(int32 token) const
{
    for (HeadlessWindow* window : fWindows) {
        if (window->fSpec.target.Token() == token)
            return window;
    }
    return nullptr;
}

bool HeadlessDisplay::SendCloseRequest(const BWindow* window)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    HeadlessWindow* target = window ? _Find(window->Token()) : nullptr;
    if (!target)
        return false;
    target->Post(BMessage(B_QUIT_REQUESTED));
    return true;
}

bool HeadlessDisplay::WaitIdle(int32 timeoutMs)
{
    return wait_for_idle(timeoutMs);
}

rgb_color HeadlessDisplay::PixelAt(int32 x, int32 y)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return make_color(0, 0, 0, 0);
    _Compose();
    const uint32* pixels = pixman_image_get_data(fScreen);
    int32 stride = pixman_image_get_stride(fScreen) / 4;
    uint32 p = pixels[int64(y) * stride + x];
    return make_color(uint8(p >> 16), uint8(p >> 8), uint8(p), 255);
}

status_t HeadlessDisplay::SavePNG(const char* path)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    _Compose();
    FILE* file = fopen(path, "wb");
    if (!file)
        return B_ERROR;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return B_ERROR;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32(fWidth), uint32(fHeight), 8, PNG_COLOR_TYPE_RGB,
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8> row(size_t(fWidth) * 3);
    const uint32* pixels = pixman_image_get_data(fScreen);
    int32 stride = pixman_image_get_stride(fScreen) / 4;
    for (int32 y = 0; y < fHeight; y++) {
        for (int32 x = 0; x < fWidth; x++) {
            uint32 p = pixels[int64(y) * stride + x];
            row[size_t(x) * 3] = uint8(p >> 16);
            row[size_t(x) * 3 + 1] = uint8(p >> 8);
            row[size_t(x) * 3 + 2] = uint8(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return fclose(file) == 0 ? B_OK : B_ERROR;
}

std::vector<HeadlessDisplay::WindowInfo> HeadlessDisplay::ShownWindows()
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    std::vector<WindowInfo> list;
    for (auto it = fStack.rbegin(); it != fStack.rend(); ++it) {
        const HeadlessWindow* w = *it;
        list.push_back(WindowInfo { w->fSpec.target.Token(), w->fSpec.outer, w->fSpec.content,
            w->fSpec.title, w->fSpec.look, w->fSpec.feel, w->fSpec.flags, w->fSpec.isMenu,
            w == fFocus, w->fPresents });
    }
    return list;
}

Region HeadlessDisplay::LastPresented(const BWindow* window)
{
    std::lock_guard<std::recursive_mutex> guard(fLock);
    HeadlessWindow* target = window ? _Find(window->Token()) : nullptr;
    return target ? target->fLastPresented : Region();
}

} // namespace BPrivate
