// SPDX-License-Identifier: MIT
// X11 on an Xvfb server of the test's own, with openbox or without a window manager;
// input comes from xdotool, as a person's would, and close requests as a window
// manager sends them.
#include <chrono>
#include <cstring>
#include <thread>

#include "Desk.h"
#include "LooperRegistry.h"
#include "Window.h"
#include "Xvfb.h"
#include "display/x11/X11Display.h"
#include "display/x11/X11Window.h"

namespace {

xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16(strlen(name)), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return atom;
}

class X11Desk : public Desk {
public:
    explicit X11Desk(bool windowManager)
        : fWindowManager(windowManager)
    {
    }

    bool Start(std::string* error) override
    {
        Xvfb::Options options;
        options.windowManager = fWindowManager ? "openbox" : "";
        if (!fServer.Start(options)) {
            *error = fServer.Error();
            return false;
        }
        fDisplay = BPrivate::X11Display::Open(fServer.Name().c_str());
        if (!fDisplay) {
            *error = "cannot connect to " + fServer.Name();
            return false;
        }
        return true;
    }

    BPrivate::Display* Display() override { return fDisplay.get(); }

    void Click(BPoint where) override
    {
        fServer.Run({ "xdotool", "mousemove", std::to_string(int(where.x)),
            std::to_string(int(where.y)), "click", "1" });
    }

    void Type(const std::vector<std::string>& keys) override
    {
        std::vector<std::string> argv = { "xdotool", "key" };
        argv.insert(argv.end(), keys.begin(), keys.end());
        fServer.Run(argv);
    }

    void RequestClose(BWindow* window) override
    {
        auto* x11 = static_cast<BPrivate::X11Window*>(window->_DisplayWindow());
        if (!x11)
            return;
        xcb_connection_t* c = fServer.Connection();
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = x11->XWindow();
        message.type = intern(c, "WM_PROTOCOLS");
        message.data.data32[0] = intern(c, "WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(
            c, 0, x11->XWindow(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        fServer.Sync();
    }

    void Settle() override
    {
        // The server has handled the input when Sync returns; the display's marker comes
        // back through its event stream after every event the input made, and the windows
        // have then handled what was posted to them.
        fServer.Sync();
        fDisplay->SyncEvents();
        BPrivate::wait_for_idle(5000);
    }

private:
    bool fWindowManager;
    Xvfb fServer;
    std::unique_ptr<BPrivate::X11Display> fDisplay;
};

} // namespace

std::unique_ptr<Desk> make_x11_desk(bool windowManager)
{
    return std::make_unique<X11Desk>(windowManager);
}
