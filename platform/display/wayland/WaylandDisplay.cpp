// SPDX-License-Identifier: MIT
#include "WaylandDisplay.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-cursor.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "DisplayScale.h"
#include "InstanceLock.h"
#include "PixelGrid.h"
#include "display/LostDisplay.h"
#include "ThreadName.h"
#include "WaylandImage.h"
#include "WaylandWindow.h"
// The generated header names a parameter `namespace`, which C++ reserves.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#endif
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace BPrivate {

namespace {

    // Unset, empty and exactly "0" count as off; anything else, even "no", counts as on.
    bool env_set(const char* name)
    {
        const char* value = getenv(name);
        return value && *value && strcmp(value, "0") != 0;
    }

    // The socket a client connects to, as libwayland finds it.
    std::string socket_name()
    {
        const char* name = getenv("WAYLAND_DISPLAY");
        return name && *name ? name : "wayland-0";
    }

    // libwayland calls plain functions, so these get the display back from the `data` pointer
    // given when the listener was added.
    void registry_global(
        void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        static_cast<WaylandDisplay*>(data)->_HandleGlobal(registry, name, interface, version);
    }

    void registry_global_remove(void* data, wl_registry*, uint32_t name)
    {
        static_cast<WaylandDisplay*>(data)->_HandleGlobalRemove(name);
    }

    // libwayland keeps the pointer to a listener and does not copy it, so these tables must live
    // as long as the proxies. Their entries follow the protocol's order of events.
    const wl_registry_listener kRegistryListener = { registry_global, registry_global_remove };

    // Changes what is known of the output behind `proxy` (a wl_output or its xdg_output).
    template <typename Change> void update_output(void* data, void* proxy, Change change)
    {
        // The change runs before this returns, so the handlers below may capture their arguments
        // by reference.
        static_cast<WaylandDisplay*>(data)->_UpdateOutput(
            proxy, std::function<void(WaylandOutput*)>(change));
    }

    void output_geometry(void* data, wl_output* proxy, int32_t, int32_t, int32_t, int32_t, int32_t,
        const char*, const char*, int32_t transform)
    {
        update_output(data, proxy, [&](WaylandOutput* output) { output->transform = transform; });
    }

    void output_mode(
        void* data, wl_output* proxy, uint32_t flags, int32_t width, int32_t height, int32_t)
    {
        // An output may list modes it is not using; only the current one gives its pixels.
        if (!(flags & WL_OUTPUT_MODE_CURRENT))
            return;
        update_output(data, proxy, [&](WaylandOutput* output) {
            output->modeWidth = width;
            output->modeHeight = height;
        });
    }

    void output_done(void* data, wl_output* proxy)
    {
        static_cast<WaylandDisplay*>(data)->_HandleOutputDone(proxy);
    }

    void output_scale(void* data, wl_output* proxy, int32_t scale)
    {
        update_output(data, proxy, [&](WaylandOutput* output) { output->scale = scale; });
    }

    void output_name(void* data, wl_output* proxy, const char* name)
    {
        update_output(data, proxy, [&](WaylandOutput* output) {
            // xdg_output_name overwrites while this only fills a gap, so the xdg-output name wins
            // whichever of the two arrives first.
            if (output->name.empty())
                output->name = name;
        });
    }

    void output_description(void*, wl_output*, const char*)
    {
    }

    const wl_output_listener kOutputListener = { output_geometry, output_mode, output_done,
        output_scale, output_name, output_description };

    // Positions are stored as the compositor gives them, in its logical layout; Outputs()
    // subtracts the origin from its copies.
    void xdg_output_position(void* data, zxdg_output_v1* proxy, int32_t x, int32_t y)
    {
        update_output(data, proxy, [&](WaylandOutput* output) {
            output->x = x;
            output->y = y;
        });
    }

    void xdg_output_size(void* data, zxdg_output_v1* proxy, int32_t width, int32_t height)
    {
        update_output(data, proxy, [&](WaylandOutput* output) {
            output->width = width;
            output->height = height;
            output->placed = true;
        });
    }

    void xdg_output_done(void* data, zxdg_output_v1* proxy)
    {
        // Sent by compositors of xdg-output before version 3, which end a description so.
        static_cast<WaylandDisplay*>(data)->_HandleOutputDone(proxy);
    }

    void xdg_output_name(void* data, zxdg_output_v1* proxy, const char* name)
    {
        update_output(data, proxy, [&](WaylandOutput* output) { output->name = name; });
    }

    void xdg_output_description(void*, zxdg_output_v1*, const char*)
    {
    }

    // A compositor may take a client that leaves pings unanswered for a hung one.
    void wm_base_ping(void*, xdg_wm_base* base, uint32_t serial)
    {
        xdg_wm_base_pong(base, serial);
    }

    const xdg_wm_base_listener kWmBaseListener = { wm_base_ping };

    const zxdg_output_v1_listener kXdgOutputListener = { xdg_output_position, xdg_output_size,
        xdg_output_done, xdg_output_name, xdg_output_description };

} // namespace

std::unique_ptr<WaylandDisplay> WaylandDisplay::Open(const char* socket, std::string* why)
{
    std::string name = socket ? socket : socket_name();
    wl_display* connection = wl_display_connect(socket);
    if (!connection) {
        *why = "no Wayland compositor at " + name;
        return nullptr;
    }
    std::unique_ptr<WaylandDisplay> display(new WaylandDisplay(connection, name));
    WaylandDisplay* raw = display.get();
    // The globals, then what the outputs say of themselves. Their listeners run here,
    // before there is a reader, with the lock held as the reader holds it for them.
    raw->fRegistry = wl_display_get_registry(connection);
    wl_registry_add_listener(raw->fRegistry, &kRegistryListener, raw);
    bool answered;
    {
        RecursiveMutexLocker guard(raw->fLock);
        answered = wl_display_roundtrip(connection) >= 0 && wl_display_roundtrip(connection) >= 0;
    }
    if (!answered) {
        *why = "the Wayland compositor at " + name + " closed the connection";
        return nullptr;
    }
    // Without the layer shell (GNOME, weston) windows are xdg-shell toplevels instead.
    const char* missing = !raw->fCompositor ? "no wl_compositor of version 4"
        : !raw->fShm                        ? "no shared memory (wl_shm)"
        : !raw->fWmBase                     ? "no xdg_wm_base"
                                            : nullptr;
    if (missing) {
        *why = "the Wayland compositor at " + name + " offers " + missing;
        return nullptr;
    }
    raw->_ChooseOrigin();
    raw->_ChooseScale();
    raw->fWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    raw->fRepeatTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (raw->fWake < 0 || raw->fRepeatTimer < 0) {
        *why = std::string("cannot make the event thread's descriptors: ") + strerror(errno);
        return nullptr;
    }
    raw->fReader = std::thread([raw] {
        name_this_thread("wayland events");
        raw->_ReadLoop();
    });
    return display;
}

WaylandDisplay::WaylandDisplay(wl_display* display, std::string name)
    : fDisplay(display)
    , fName(std::move(name))
    , fImageOwner(std::make_shared<WaylandImageOwner>())
{
    // The owner is shared, so it may outlive the display; the destructor clears this pointer under
    // the owner's lock.
    fImageOwner->display = this;
}

WaylandDisplay::~WaylandDisplay()
{
    fStopping = true;
    for (;;) {
        std::thread worker;
        {
            RecursiveMutexLocker guard(fLock);
            if (fOutputWorkers.empty())
                break;
            worker = std::move(fOutputWorkers.back());
            fOutputWorkers.pop_back();
        }
        worker.join();
    }
    if (fReader.joinable()) {
        fStopping = true;
        _Wake();
        fReader.join();
    }
    for (int fd : { fWake, fRepeatTimer }) {
        if (fd >= 0)
            close(fd);
    }
    {
        // The screen copies that outlive the display let their buffers go with it.
        MutexLocker guard(fImageOwner->lock);
        fImageOwner->display = nullptr;
    }
    if (fPointer)
        wl_pointer_destroy(fPointer);
    if (fKeyboard)
        wl_keyboard_destroy(fKeyboard);
    if (fCursorSurface)
        wl_surface_destroy(fCursorSurface);
    if (fCursorTheme)
        wl_cursor_theme_destroy(fCursorTheme);
    if (fKeymapFd >= 0)
        close(fKeymapFd);
    xkb_state_unref(fXkbState);
    xkb_keymap_unref(fKeymap);
    xkb_context_unref(fXkbContext);
    for (auto& output : fOutputs) {
        if (output->xdgOutput)
            zxdg_output_v1_destroy(output->xdgOutput);
        wl_output_destroy(output->output);
    }
    if (fOutputManager)
        zxdg_output_manager_v1_destroy(fOutputManager);
    if (fViewporter)
        wp_viewporter_destroy(fViewporter);
    if (fFractionalScale)
        wp_fractional_scale_manager_v1_destroy(fFractionalScale);
    if (fScreencopy)
        zwlr_screencopy_manager_v1_destroy(fScreencopy);
    if (fWmBase)
        xdg_wm_base_destroy(fWmBase);
    if (fLayerShell)
        zwlr_layer_shell_v1_destroy(fLayerShell);
    if (fSeat)
        wl_seat_destroy(fSeat);
    if (fShm)
        wl_shm_destroy(fShm);
    if (fCompositor)
        wl_compositor_destroy(fCompositor);
    if (fRegistry)
        wl_registry_destroy(fRegistry);
    wl_display_disconnect(fDisplay);
}

void WaylandDisplay::_HandleGlobal(
    wl_registry* registry, uint32 name, const char* interface, uint32 version)
{
    auto bind = [&](const wl_interface* type, uint32 highest) {
        return wl_registry_bind(registry, name, type, std::min(version, highest));
    };
    if (strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
        // Version 4 damages in buffer coordinates.
        fCompositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        fShm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (strcmp(interface, wl_seat_interface.name) == 0 && !fSeat) {
        fSeat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        _BindSeat();
    } else if (strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
        fLayerShellVersion = std::min(version, 4u);
        fLayerShell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0
        && !env_set("CALVENTIDE_WAYLAND_NO_SCREENCOPY")) {
        fScreencopyVersion = std::min(version, 3u);
        fScreencopy = static_cast<zwlr_screencopy_manager_v1*>(
            bind(&zwlr_screencopy_manager_v1_interface, 3));
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        fWmBase = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(fWmBase, &kWmBaseListener, this);
    } else if (strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
        fOutputManager
            = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        MutexLocker guard(fGeometryLock);
        for (auto& output : fOutputs)
            _BindXdgOutput(output.get());
    } else if (strcmp(interface, wp_viewporter_interface.name) == 0) {
        fViewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
        // Bound to know that the compositor takes buffers at a fractional scale.
        fFractionalScale = static_cast<wp_fractional_scale_manager_v1*>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<WaylandOutput>();
        output->globalName = name;
        output->output = static_cast<wl_output*>(bind(&wl_output_interface, 4));
        wl_output_add_listener(output->output, &kOutputListener, this);
        MutexLocker guard(fGeometryLock);
        if (fOutputManager)
            _BindXdgOutput(output.get());
        fOutputs.push_back(std::move(output));
    }
}

// Needs fOutputManager to be set and fGeometryLock held by the caller. An output that already has
// its xdg_output is left alone.
void WaylandDisplay::_BindXdgOutput(WaylandOutput* output)
{
    if (output->xdgOutput)
        return;
    output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(fOutputManager, output->output);
    zxdg_output_v1_add_listener(output->xdgOutput, &kXdgOutputListener, this);
}

void WaylandDisplay::_HandleGlobalRemove(uint32 name)
{
    // An output that goes: its surfaces are closed by the compositor; the capture and new
    // windows use the others.
    MutexLocker guard(fGeometryLock);
    for (auto it = fOutputs.begin(); it != fOutputs.end(); ++it) {
        if ((*it)->globalName == name) {
            if ((*it)->xdgOutput)
                zxdg_output_v1_destroy((*it)->xdgOutput);
            wl_output_destroy((*it)->output);
            fOutputs.erase(it);
            return;
        }
    }
}

void WaylandDisplay::_UpdateOutput(void* proxy, const std::function<void(WaylandOutput*)>& change)
{
    MutexLocker guard(fGeometryLock);
    for (auto& output : fOutputs) {
        if (static_cast<void*>(output->output) == proxy
            || static_cast<void*>(output->xdgOutput) == proxy) {
            change(output.get());
            return;
        }
    }
}

void WaylandDisplay::_HandleOutputDone(void* proxy)
{
    fLock.AssertHeld();
    std::optional<WaylandOutput> added;
    {
        MutexLocker guard(fGeometryLock);
        for (auto& output : fOutputs) {
            bool same = static_cast<void*>(output->output) == proxy
                || static_cast<void*>(output->xdgOutput) == proxy;
            // With xdg-output, its place is what makes the description whole.
            if (!same || !fOutputsKnown || (fOutputManager && !output->placed))
                continue;
            if (output->width <= 0 || output->height <= 0) {
                output->width = output->modeWidth;
                output->height = output->modeHeight;
            }
            // One that came since, made anew or moved (a compositor may give a new output
            // its mode after announcing it): its surfaces are made again.
            BRect place(float(output->x), float(output->y), float(output->x + output->width),
                float(output->y + output->height));
            if (output->announced && (!output->added || output->shown == place))
                continue;
            output->announced = true;
            output->added = true;
            output->shown = place;
            output->generation++;
            WaylandOutput copy = *output;
            copy.x -= fOriginX;
            copy.y -= fOriginY;
            copy.device = _DeviceFrame(copy);
            added = copy;
        }
    }
    if (!added || added->width <= 0 || added->height <= 0)
        return;
    // The screen-covering windows cover it too, with its photograph if they show one:
    // taken once its desktop is drawn (two seconds at most), away from the reader thread,
    // which goes on meanwhile.
    WaylandOutput output = *added;
    fOutputWorkers.emplace_back([this, output] {
        name_this_thread("output capture");
        bool composed = false;
        {
            RecursiveMutexLocker guard(fLock);
            for (WaylandWindow* window : fMapped)
                composed = composed || (window->CoversScreen() && window->IsComposed());
        }
        std::shared_ptr<WaylandFrame> frame
            = composed && !fStopping ? _CaptureOutput(output, 250, 2000) : nullptr;
        RecursiveMutexLocker guard(fLock);
        if (fStopping || !_Current(output))
            return;
        for (WaylandWindow* window : fMapped) {
            if (window->CoversScreen()) {
                window->_AddOutput(output, frame);
                frame.reset();
            }
        }
        _Flush();
    });
}

bool WaylandDisplay::_Current(const WaylandOutput& copy)
{
    MutexLocker guard(fGeometryLock);
    for (auto& output : fOutputs) {
        if (output->output == copy.output)
            return output->generation == copy.generation;
    }
    return false;
}

void WaylandDisplay::_ChooseOrigin()
{
    MutexLocker guard(fGeometryLock);
    for (auto& output : fOutputs) {
        // Without xdg-output: the mode's size, at the layout's corner.
        if (output->width <= 0 || output->height <= 0) {
            output->width = output->modeWidth;
            output->height = output->modeHeight;
        }
    }
    fOutputsKnown = true;
    for (auto& output : fOutputs)
        output->announced = true;
    if (fOutputs.empty())
        return;
    const char* wanted = getenv("CALVENTIDE_WAYLAND_OUTPUT");
    size_t chosen = 0;
    for (size_t i = 0; wanted && *wanted && i < fOutputs.size(); i++) {
        if (fOutputs[i]->name == wanted)
            chosen = i;
    }
    // The origin output goes first; the rest keep the compositor's order.
    std::rotate(
        fOutputs.begin(), fOutputs.begin() + long(chosen), fOutputs.begin() + long(chosen) + 1);
    // The screen's corner is the top-left of the union of all outputs, so that outputs
    // left of or above the first one lie on the screen too.
    fOriginX = fOutputs[0]->x;
    fOriginY = fOutputs[0]->y;
    for (auto& output : fOutputs) {
        if (output->width <= 0 || output->height <= 0)
            continue;
        fOriginX = std::min(fOriginX, output->x);
        fOriginY = std::min(fOriginY, output->y);
    }
}

void WaylandDisplay::_ChooseScale()
{
    std::vector<WaylandOutput> outputs = Outputs();
    if (outputs.empty())
        return;
    std::vector<MonitorInfo> monitors;
    for (size_t i = 0; i < outputs.size(); i++)
        monitors.push_back(MonitorInfo { outputs[i].name, outputs[i].device, i == 0 });
    const char* monitor = getenv(kMonitorVariable);
    bool unknown = false;
    const WaylandOutput& chosen
        = outputs[placement_monitor_index(monitors, monitor, &unknown).value_or(0)];
    std::optional<double> fractional;
    if (fFractionalScale) {
        // What the compositor would give as a surface's preferred scale on that output: its
        // pixels over its logical size. The layout is made before any surface is on it.
        bool upright = chosen.transform % 2 == 0;
        fractional = output_fractional_scale(upright ? chosen.modeWidth : chosen.modeHeight,
            upright ? chosen.modeHeight : chosen.modeWidth, chosen.width, chosen.height);
    }
    const char* override = getenv(kScaleVariable);
    bool badOverride = false;
    bool unpresentable = false;
    double scale = wayland_scale(
        override, fractional, chosen.scale, fViewporter != nullptr, &badOverride, &unpresentable);
    fScale = scale;
    fFractional = scale != std::floor(scale);
    fPrimaryName = chosen.globalName;
    const char* program = program_invocation_short_name;
    if (unknown) {
        fChoiceWarnings += std::string(program) + ": " + kMonitorVariable + "=" + monitor
            + " names no output of this compositor; ignored\n";
    }
    if (badOverride) {
        fChoiceWarnings += std::string(program) + ": " + kScaleVariable + "=" + override
            + " is not a number from 1 to 4; ignored\n";
    } else if (unpresentable) {
        char text[32];
        snprintf(text, sizeof(text), "%g", scale);
        fChoiceWarnings += std::string(program) + ": " + kScaleVariable + "=" + override
            + " needs the compositor's viewporter (wp_viewporter), which it lacks; using " + text
            + "\n";
    }
}

// fWarnOnce is shared with PrimaryFrame(), so the warnings appear once whichever is called first.
double WaylandDisplay::Scale()
{
    std::call_once(fWarnOnce, [this] { fputs(fChoiceWarnings.c_str(), stderr); });
    return fScale;
}

// Expects an output whose position already has the origin subtracted.
BRect WaylandDisplay::_DeviceFrame(const WaylandOutput& output) const
{
    PixelGrid grid(fScale);
    int32 left = grid.EdgeX(output.x);
    int32 top = grid.EdgeY(output.y);
    // The far edge is put on the grid and the width taken as the difference. Two outputs that
    // touch in the layout thus get the same pixel for their common edge, with no gap or overlap.
    int32 width = grid.EdgeX(output.x + output.width) - left;
    int32 height = grid.EdgeY(output.y + output.height) - top;
    // An output at the display's fractional scale has exactly its mode's pixels, which the
    // rounding of its logical size may have lost one of. At a whole scale the size stays a
    // multiple of it, as a buffer scale needs.
    bool upright = output.transform % 2 == 0;
    int32 modeWidth = upright ? output.modeWidth : output.modeHeight;
    int32 modeHeight = upright ? output.modeHeight : output.modeWidth;
    std::optional<double> own
        = output_fractional_scale(modeWidth, modeHeight, output.width, output.height);
    // Both scales may come from divisions, so they are compared with a small tolerance.
    if (fScale != std::floor(fScale) && own && std::abs(*own - fScale) < 1e-9) {
        width = modeWidth;
        height = modeHeight;
    }
    // The right and bottom of a BRect are inclusive: a width of 1920 from 0 ends at 1919. An
    // output is never less than one pixel in size.
    return BRect(left, top, left + std::max(width, 1) - 1, top + std::max(height, 1) - 1);
}

std::vector<WaylandOutput> WaylandDisplay::Outputs()
{
    MutexLocker guard(fGeometryLock);
    std::vector<WaylandOutput> outputs;
    for (auto& output : fOutputs) {
        if (output->width <= 0 || output->height <= 0)
            continue;
        WaylandOutput copy = *output;
        copy.x -= fOriginX;
        copy.y -= fOriginY;
        copy.device = _DeviceFrame(copy);
        outputs.push_back(copy);
    }
    return outputs;
}

// Two 1920x1080 outputs side by side at scale 1 give 0,0 to 3839,1079. Outputs left of or above
// the origin have negative coordinates and do not widen the frame; with no outputs it is a single
// pixel.
BRect WaylandDisplay::ScreenFrame()
{
    // From the origin output's corner to the far edges of all outputs, as an X screen
    // spans its monitors: a snapshot and a backdrop of that size cover the outputs right
    // of and below the first one too.
    float right = 0;
    float bottom = 0;
    for (const WaylandOutput& output : Outputs()) {
        right = std::max(right, output.device.right);
        bottom = std::max(bottom, output.device.bottom);
    }
    return BRect(0, 0, right, bottom);
}

BRect WaylandDisplay::PrimaryFrame()
{
    std::call_once(fWarnOnce, [this] { fputs(fChoiceWarnings.c_str(), stderr); });
    std::vector<WaylandOutput> outputs = Outputs();
    for (const WaylandOutput& output : outputs) {
        if (output.globalName == fPrimaryName)
            return output.device;
    }
    // That output went: the origin output, or the screen.
    return outputs.empty() ? ScreenFrame() : outputs.front().device;
}

std::unique_ptr<DisplayWindow> WaylandDisplay::CreateWindow(const WindowSpec& spec)
{
    auto window = std::make_unique<WaylandWindow>(this, spec);
    RecursiveMutexLocker guard(fLock);
    fStack.Add(window.get(), spec);
    return window;
}

bool WaylandDisplay::ClaimInstance(const char* name)
{
    // The socket's full path names the display, whether WAYLAND_DISPLAY gave it whole or
    // relative to the runtime directory; a lock that cannot be had lets the start go ahead.
    std::string key = fName;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // With a runtime directory of /run/user/1000, "wayland-0" becomes /run/user/1000/wayland-0,
    // the same key as when the full path was given.
    if (key[0] != '/' && runtime && runtime[0] == '/')
        key = std::string(runtime) + "/" + key;
    // Resolving symbolic links makes different paths to one socket agree. If that fails, the key
    // stays as it was.
    if (char* real = realpath(key.c_str(), nullptr)) {
        key = real;
        free(real);
    }
    return claim_instance_lock(name ? name : "", key) != InstanceClaim::kHeldElsewhere;
}

void WaylandDisplay::_AddSurface(wl_surface* surface, WaylandWindow* window, BPoint origin)
{
    RecursiveMutexLocker guard(fLock);
    fSurfaces[surface] = SurfaceEntry { window, origin };
}

void WaylandDisplay::_RemoveSurfaces(WaylandWindow* window)
{
    RecursiveMutexLocker guard(fLock);
    for (auto it = fSurfaces.begin(); it != fSurfaces.end();) {
        if (it->second.window == window) {
            if (fPointerSurface == it->first)
                fPointerSurface = nullptr;
            if (fKeyboardSurface == it->first)
                fKeyboardSurface = nullptr;
            it = fSurfaces.erase(it);
        } else {
            ++it;
        }
    }
}

void WaylandDisplay::_RemoveSurface(wl_surface* surface)
{
    RecursiveMutexLocker guard(fLock);
    if (fPointerSurface == surface)
        fPointerSurface = nullptr;
    if (fKeyboardSurface == surface)
        fKeyboardSurface = nullptr;
    fSurfaces.erase(surface);
}

// The result points into the map and is good only until that entry is removed, so it has to be
// used under fLock.
const WaylandDisplay::SurfaceEntry* WaylandDisplay::_Surface(wl_surface* surface) const
{
    auto it = fSurfaces.find(surface);
    return it == fSurfaces.end() ? nullptr : &it->second;
}

void WaylandDisplay::_WindowShown(WaylandWindow* window)
{
    RecursiveMutexLocker guard(fLock);
    if (fStack.IsShown(window))
        return;
    StackOrders orders = fStack.Show(window);
    _Restack();
    _Carry(orders);
}

void WaylandDisplay::_WindowHidden(WaylandWindow* window)
{
    RecursiveMutexLocker guard(fLock);
    if (!fStack.IsShown(window))
        return;
    StackOrders orders = fStack.Hide(window);
    if (fFocusTarget == window)
        fFocusTarget = nullptr;
    _Restack();
    _Carry(orders);
}

void WaylandDisplay::_WindowDestroyed(WaylandWindow* window)
{
    RecursiveMutexLocker guard(fLock);
    _WindowHidden(window);
    // No grab of the compositor's is ever taken: the overlay surfaces cover the screen,
    // so the stack's routing is all a menu needs.
    fStack.Remove(window);
    if (fFocusTarget == window)
        fFocusTarget = nullptr;
    if (fKeyboardWindow == window)
        fKeyboardWindow = nullptr;
}

void WaylandDisplay::_SetAttributes(WaylandWindow* window, window_feel feel, uint32 flags)
{
    RecursiveMutexLocker guard(fLock);
    _Carry(fStack.SetAttributes(window, feel, flags));
    _UpdateKeyboard();
}

void WaylandDisplay::_SetGrab(WaylandWindow* window, bool grab)
{
    RecursiveMutexLocker guard(fLock);
    fStack.SetGrab(window, grab);
}

void WaylandDisplay::_Activate(WaylandWindow* window)
{
    RecursiveMutexLocker guard(fLock);
    _Carry(fStack.Activate(window));
}

void WaylandDisplay::_Remap(WaylandWindow* window)
{
    RecursiveMutexLocker guard(fLock);
    auto it = std::find(fMapped.begin(), fMapped.end(), window);
    if (it == fMapped.end())
        return;
    for (auto above = fMapped.end(); above != it;) {
        --above;
        (*above)->_Unmap();
    }
    fMapped.erase(it, fMapped.end());
    _Restack();
}

void WaylandDisplay::SendCloseRequest(DisplayWindow* window)
{
    RecursiveMutexLocker guard(fLock);
    fStack.CloseRequest(window);
}

void WaylandDisplay::_Carry(const StackOrders& orders)
{
    if (!orders.raise.empty())
        _Restack();
    if (orders.focus) {
        auto* target = static_cast<WaylandWindow*>(orders.focus);
        fFocusTarget = target;
        // The keyboard on none of our surfaces (another window took it): asking for it
        // again is the only way back, since a compositor may leave an exclusive
        // surface without it (KWin does after Alt+Tab or a new window).
        _UpdateKeyboard(fKeyboardSurface == nullptr);
        // The keyboard may be on the root surface already (a popup in front of the
        // window that had it): the compositor says nothing then, so the stack is told.
        WaylandWindow* holder = _FocusOn(fKeyboardSurface);
        if (holder && holder != fKeyboardWindow) {
            WaylandWindow* previous = fKeyboardWindow;
            fKeyboardWindow = holder;
            if (previous)
                _Carry(fStack.FocusOut(previous));
            _Carry(fStack.FocusIn(holder));
        }
    }
}

WaylandDisplay::ReadsHeld::ReadsHeld(WaylandDisplay* display)
    : fConnection(display->fDisplay)
{
    while (wl_display_prepare_read(fConnection) != 0) {
        if (wl_display_dispatch_pending(fConnection) < 0)
            display->_ConnectionLost();
    }
}

WaylandDisplay::ReadsHeld::~ReadsHeld()
{
    wl_display_cancel_read(fConnection);
}

void WaylandDisplay::_Restack()
{
    std::vector<WaylandWindow*> wanted;
    for (DisplayWindow* window : fStack.Stack())
        wanted.push_back(static_cast<WaylandWindow*>(window));
    size_t same = 0;
    while (same < wanted.size() && same < fMapped.size() && wanted[same] == fMapped[same])
        same++;
    if (same == wanted.size() && same == fMapped.size())
        return;
    ReadsHeld held(this);
    // What stands in the wrong place goes, front first (a popup before its parent), and
    // comes back in the right one.
    for (size_t i = fMapped.size(); i > same; i--)
        fMapped[i - 1]->_Unmap();
    fMapped.resize(same);
    for (size_t i = same; i < wanted.size(); i++) {
        wanted[i]->_Map(i > 0 ? wanted[i - 1] : nullptr);
        fMapped.push_back(wanted[i]);
    }
    _UpdateKeyboard();
}

void WaylandDisplay::_UpdateKeyboard(bool retake)
{
    // Only the root surface under the focus window asks for the keyboard.
    for (WaylandWindow* root : fMapped) {
        if (root->fParent)
            continue;
        bool holds = fFocusTarget && (fFocusTarget == root || fFocusTarget->DescendsFrom(root));
        uint32 none = ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE;
        root->_SetRootKeyboard(holds ? fFocusTarget->KeyboardMode() : none, holds && retake);
    }
}

// Tells which window counts as focused when the compositor puts the keyboard on `surface`. If the
// focus target is a popup over that surface's window, it is the popup; otherwise the window
// itself. An unknown or null surface gives null.
WaylandWindow* WaylandDisplay::_FocusOn(wl_surface* surface) const
{
    const SurfaceEntry* entry = _Surface(surface);
    if (!entry)
        return nullptr;
    WaylandWindow* root = entry->window;
    if (fFocusTarget && (fFocusTarget == root || fFocusTarget->DescendsFrom(root)))
        return fFocusTarget;
    return root;
}

void WaylandDisplay::SyncEvents()
{
    struct Marker {
        WaylandDisplay* display;
        uint32 number;
    };
    static const wl_callback_listener kMarkerListener = {
        [](void* data, wl_callback* callback, uint32) {
            auto* marker = static_cast<Marker*>(data);
            WaylandDisplay* display = marker->display;
            {
                MutexLocker guard(display->fMarkerLock);
                display->fMarkerSeen = std::max(display->fMarkerSeen, marker->number);
                display->fMarkerMet.notify_all();
            }
            delete marker;
            wl_callback_destroy(callback);
        },
    };
    if (fLost)
        return;
    uint32 number;
    {
        // The reader dispatches with fLock held: the listener is on before it can run.
        RecursiveMutexLocker guard(fLock);
        {
            MutexLocker markers(fMarkerLock);
            number = ++fMarkerSent;
        }
        wl_callback* callback = wl_display_sync(fDisplay);
        wl_callback_add_listener(callback, &kMarkerListener, new Marker { this, number });
        _Flush();
    }
    MutexLocker lock(fMarkerLock);
    // A live compositor answers within milliseconds; a dead one ends the process.
    fMarkerMet.wait_for(lock, std::chrono::seconds(30),
        [&]() REQUIRES(fMarkerLock) { return fMarkerSeen >= number; });
}

void WaylandDisplay::_ShowChildren(WaylandWindow* parent)
{
    RecursiveMutexLocker guard(fLock);
    for (WaylandWindow* window : fMapped) {
        if (window->fParent == parent)
            window->_SendAll();
    }
}

void WaylandDisplay::_Flush()
{
    if (wl_display_flush(fDisplay) >= 0 || errno != EAGAIN)
        return;
    // The socket is full: the reader thread sends the rest as soon as it can.
    _Wake();
}

void WaylandDisplay::_Wake()
{
    uint64_t one = 1;
    // A counter that cannot take more wakes the thread all the same.
    while (write(fWake, &one, sizeof(one)) < 0 && errno == EINTR) { }
}

void WaylandDisplay::_ReadLoop()
{
    int fd = wl_display_get_fd(fDisplay);
    for (;;) {
        {
            RecursiveMutexLocker guard(fLock);
            while (wl_display_prepare_read(fDisplay) != 0) {
                if (wl_display_dispatch_pending(fDisplay) < 0)
                    _ConnectionLost();
            }
        }
        bool wantWrite = wl_display_flush(fDisplay) < 0 && errno == EAGAIN;
        // No timeout: the thread sleeps until the compositor sends something, another
        // thread wakes it, or the held key is due. A compositor that goes leaves the
        // socket hung up, which poll reports whatever it was asked for, and reading it
        // then fails: the process ends (_ConnectionLost).
        pollfd fds[3] = { { fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0 },
            { fWake, POLLIN, 0 }, { fRepeatTimer, POLLIN, 0 } };
        while (poll(fds, 3, -1) < 0 && errno == EINTR) { }
        if (fStopping) {
            wl_display_cancel_read(fDisplay);
            return;
        }
        if (fds[1].revents & POLLIN) {
            uint64_t count;
            while (read(fWake, &count, sizeof(count)) < 0 && errno == EINTR) { }
        }
        bool repeat = false;
        if (fds[2].revents & POLLIN) {
            uint64_t expirations = 0;
            repeat = read(fRepeatTimer, &expirations, sizeof(expirations)) == sizeof(expirations)
                && expirations > 0;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(fDisplay) < 0)
                _ConnectionLost();
        } else {
            wl_display_cancel_read(fDisplay);
        }
        RecursiveMutexLocker guard(fLock);
        if (wl_display_dispatch_pending(fDisplay) < 0)
            _ConnectionLost();
        // After the events: a release that came with the timer stops the repeat first.
        if (repeat)
            _RepeatKey();
    }
}

void WaylandDisplay::_ConnectionLost()
{
    // The reader and a capture may both find out; one line is written.
    std::string what = "lost the connection to the Wayland display " + fName;
    // Only EPROTO comes with an error code and an object. The interface can still be null when the
    // object is not known, hence the fallback text.
    if (wl_display_get_error(fDisplay) == EPROTO) {
        const wl_interface* interface = nullptr;
        uint32 id = 0;
        uint32 code = wl_display_get_protocol_error(fDisplay, &interface, &id);
        what = "the Wayland compositor at " + fName + " ended the connection (error "
            + std::to_string(code) + " on " + (interface ? interface->name : "an unknown object")
            + ")";
    }
    end_for_lost_display(fLost, what);
}

std::unique_ptr<Display> open_wayland_display(std::string* why)
{
    return WaylandDisplay::Open(why);
}

} // namespace BPrivate
