// SPDX-License-Identifier: MIT
// Wayland on a headless sway of the test's own (run as an unprivileged user, as sway
// wants); the test process connects to it as a client. Pointer through swaymsg, keys
// through wtype, as a person's would come; a layer surface gets no close request from
// the compositor, so the display's stand-in for one is used.
#include <chrono>
#include <thread>

#include "Desk.h"
#include "LooperRegistry.h"
#include "SwayDesk.h"
#include "Window.h"
#include "display/wayland/WaylandDisplay.h"

namespace {

class WaylandDesk : public Desk {
public:
    bool Start(std::string* error) override
    {
        if (!fSway.Start(error))
            return false;
        fDisplay = BPrivate::WaylandDisplay::Open(fSway.SocketPath().c_str(), error);
        return fDisplay != nullptr;
    }

    BPrivate::Display* Display() override { return fDisplay.get(); }

    void Click(BPoint where) override { fSway.Click(int(where.x), int(where.y)); }
    void Type(const std::vector<std::string>& keys) override { fSway.Keys(keys); }

    void RequestClose(BWindow* window) override
    {
        if (window->_DisplayWindow())
            fDisplay->SendCloseRequest(window->_DisplayWindow());
    }

    void Settle() override
    {
        // swaymsg and wtype return once the compositor has the input; the answer to the
        // display's marker comes after every event it made, and the windows have then
        // handled what was posted to them. Twice: what the windows did in answer (a
        // keyboard focus given) has its own events.
        for (int round = 0; round < 2; round++) {
            fDisplay->SyncEvents();
            BPrivate::wait_for_idle(5000);
        }
    }

private:
    wayland_e2e::SwayDesk fSway;
    std::unique_ptr<BPrivate::WaylandDisplay> fDisplay;
};

} // namespace

std::unique_ptr<Desk> make_wayland_desk()
{
    return std::make_unique<WaylandDesk>();
}
