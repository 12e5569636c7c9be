// SPDX-License-Identifier: MIT
// Shared pieces of the X11 display tests: a looper that records what the display posts,
// pictures painted on the root window, screen reads, and waiting for the server.
#pragma once

#include <gtest/gtest.h>
#include <pixman.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Bitmap.h"
#include "Display.h"
#include "Looper.h"
#include "LooperRegistry.h"
#include "Message.h"
#include "Xvfb.h"
#include "display/x11/X11Display.h"
#include "display/x11/X11Window.h"

namespace x11test {

using BPrivate::Region;
using BPrivate::WindowSpec;
using BPrivate::X11Display;
using BPrivate::X11Window;

// Records every message posted to it, on a thread of its own like a window's.
class MessageLog : public BLooper {
public:
    MessageLog()
        : BLooper("message log")
    {
        fThread = std::thread([this] { _RunLoop(); });
        while (!_IsRunning())
            std::this_thread::yield();
    }

    ~MessageLog() override
    {
        _StopLoop();
        fThread.join();
    }

    void DispatchMessage(BMessage* message) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        fMessages.push_back(*message);
        fSignal.notify_all();
    }

    BMessenger Messenger() const { return BMessenger(this); }

    // Takes the first message with `what` (0: any) out of the log, waiting for it.
    std::optional<BMessage> Next(uint32 what, int timeoutMs = 3000)
    {
        std::unique_lock<std::mutex> guard(fLock);
        std::optional<BMessage> found;
        fSignal.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            for (auto it = fMessages.begin(); it != fMessages.end(); ++it) {
                if (what == 0 || it->what == what) {
                    found = *it;
                    fMessages.erase(it);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Takes every message recorded so far.
    std::vector<BMessage> TakeAll()
    {
        std::lock_guard<std::mutex> guard(fLock);
        std::vector<BMessage> all(fMessages.begin(), fMessages.end());
        fMessages.clear();
        return all;
    }

    int Count(uint32 what)
    {
        std::lock_guard<std::mutex> guard(fLock);
        int n = 0;
        for (const BMessage& m : fMessages)
            n += m.what == what;
        return n;
    }

private:
    std::thread fThread;
    std::mutex fLock;
    std::condition_variable fSignal;
    std::deque<BMessage> fMessages;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value)
        : fName(name)
    {
        const char* old = getenv(name);
        if (old)
            fOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (fOld)
            setenv(fName.c_str(), fOld->c_str(), 1);
        else
            unsetenv(fName.c_str());
    }

private:
    std::string fName;
    std::optional<std::string> fOld;
};

// Waits until every event the server had for the display when the call was made has been
// handled and what it posted has been dispatched: the fence after input that must reach
// nobody, and after a change the display learns of by an event.
inline void SettleEvents(Xvfb& server, X11Display* display)
{
    server.Sync();
    display->SyncEvents();
    BPrivate::wait_for_idle(5000);
}

// Polls `condition` until it holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 3000)
{
    auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A picture in which every pixel differs from its neighbours, so a shifted or mirrored
// copy never matches: x8r8g8b8 without the unused byte.
inline uint32 Pattern(int x, int y)
{
    return (uint32((x * 7 + y) & 0xff) << 16) | (uint32((y * 5 + x / 3) & 0xff) << 8)
        | uint32((x + y * 3) & 0xff);
}

// The same picture as it looks after a round trip through a 16-bit (5-6-5) screen.
inline uint32 Through565(uint32 p)
{
    uint32 r = (p >> 19) & 0x1f;
    uint32 g = (p >> 10) & 0x3f;
    uint32 b = (p >> 3) & 0x1f;
    return (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
}

// Paints the pattern on the root window, through the helper's connection, in pieces a
// server without BIG-REQUESTS takes; `depth` 16 packs it as 5-6-5.
inline void PaintRootPattern(const Xvfb& server)
{
    xcb_connection_t* c = server.Connection();
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    int width = screen->width_in_pixels;
    int height = screen->height_in_pixels;
    int depth = screen->root_depth;
    int bytesPerPixel = depth == 16 ? 2 : 4;
    int stride = (width * bytesPerPixel + 3) & ~3;
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    int rows = std::max(1, (200 * 1024) / stride);
    std::vector<uint8> data;
    for (int y0 = 0; y0 < height; y0 += rows) {
        int n = std::min(rows, height - y0);
        data.assign(size_t(stride) * size_t(n), 0);
        for (int y = 0; y < n; y++) {
            for (int x = 0; x < width; x++) {
                uint32 p = Pattern(x, y0 + y);
                uint8* out = data.data() + size_t(y) * size_t(stride) + size_t(x) * bytesPerPixel;
                if (depth == 16) {
                    uint16 v
                        = uint16(((p >> 8) & 0xf800) | ((p >> 5) & 0x07e0) | ((p >> 3) & 0x1f));
                    memcpy(out, &v, 2);
                } else {
                    memcpy(out, &p, 4);
                }
            }
        }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, uint16(width), uint16(n), 0,
            int16(y0), 0, uint8(depth), uint32(data.size()), data.data());
    }
    xcb_free_gc(c, gc);
    server.Sync();
}

// What the screen shows at a point, read through the display under test.
inline uint32 ScreenPixel(X11Display* display, int x, int y)
{
    BBitmap bitmap(BRect(0, 0, 0, 0), B_RGB32);
    display->ReadScreen(&bitmap, BRect(x, y, x, y));
    return *static_cast<uint32*>(bitmap.Bits()) & 0xffffff;
}

// Fills a rectangle of a back buffer (half-open box) with one colour.
inline void FillBuffer(pixman_image_t* image, int x1, int y1, int x2, int y2, uint32 rgb)
{
    pixman_color_t color = { uint16(((rgb >> 16) & 0xff) * 257), uint16(((rgb >> 8) & 0xff) * 257),
        uint16((rgb & 0xff) * 257), 0xffff };
    pixman_box32_t box = { x1, y1, x2, y2 };
    pixman_image_fill_boxes(PIXMAN_OP_SRC, image, &color, 1, &box);
}

// Fills a back buffer with the pattern, shifted by (dx, dy) so that it differs from
// the one on the root.
inline void FillBufferPattern(pixman_image_t* image, int dx, int dy)
{
    uint32* pixels = pixman_image_get_data(image);
    int stride = pixman_image_get_stride(image) / 4;
    for (int y = 0; y < pixman_image_get_height(image); y++) {
        for (int x = 0; x < pixman_image_get_width(image); x++)
            pixels[size_t(y) * size_t(stride) + size_t(x)] = Pattern(x + dx, y + dy);
    }
}

inline WindowSpec MakeSpec(BRect outer, const BMessenger& target, const char* title = "test")
{
    WindowSpec spec;
    spec.outer = outer;
    spec.content = outer;
    spec.title = title;
    spec.look = B_BORDERED_WINDOW_LOOK;
    spec.target = target;
    return spec;
}

// The property of a window as raw bytes, read through the helper's connection.
inline std::string ReadProperty(
    xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t* type = nullptr)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c,
        xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
    if (!reply)
        return std::string();
    if (type)
        *type = reply->type;
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
        size_t(xcb_get_property_value_length(reply)));
    free(reply);
    return value;
}

inline xcb_atom_t Intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16(strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

inline xcb_window_t InputFocus(xcb_connection_t* c)
{
    xcb_get_input_focus_reply_t* reply
        = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
    free(reply);
    return focus;
}

inline bool Viewable(xcb_connection_t* c, xcb_window_t window)
{
    xcb_get_window_attributes_reply_t* reply
        = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    free(reply);
    return viewable;
}

// The position of a window's top-left corner on the screen.
inline bool WindowOrigin(xcb_connection_t* c, xcb_window_t window, int* x, int* y)
{
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    if (!reply)
        return false;
    *x = reply->dst_x;
    *y = reply->dst_y;
    free(reply);
    return true;
}

// Saves the screen next to the test binary when a test fails, for a look at it.
inline void SaveScreenOnFailure(const Xvfb& server)
{
    if (!::testing::Test::HasFailure() || !server.IsRunning())
        return;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("x11-") + info->test_suite_name() + "-" + info->name() + ".png";
    for (char& c : name) {
        if (c == '/')
            c = '_';
    }
    if (server.SavePng(name))
        printf("screen saved as %s\n", name.c_str());
}

} // namespace x11test
