// SPDX-License-Identifier: MIT
// Whether the desktop wants accessibility, decided off the start-up path on a thread of
// its own, and the bridge loaded when it does.
//
// The desktop says so in the environment (GTK_MODULES naming gail or atk-bridge,
// GNOME_ACCESSIBILITY=1), or on the accessibility bus's status object
// (org.a11y.Bus /org/a11y/bus, properties IsEnabled and ScreenReaderEnabled of
// org.a11y.Status), read over the session bus through sd-bus. libsystemd is loaded only on
// that thread, so that the program links none of it, and the thread keeps following the
// status's PropertiesChanged: a screen reader started while the dialog is open still finds
// it. The status is read without starting the accessibility bus: a desktop that has none
// running wants no accessibility until something starts it. Until the bus's socket is in
// the runtime folder (at-spi-bus-launcher makes it), the watch only waits for it through
// inotify, so that a desktop without the accessibility bus loads no libsystemd at all.
#include <dirent.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "AccessibleTree.h"
#include "Display.h"
#include "HeadlessDisplay.h"
#include "PlatformModule.h"
#include "ThreadName.h"

namespace BPrivate {

namespace {

    constexpr const char* kStatusService = "org.a11y.Bus";
    constexpr const char* kStatusPath = "/org/a11y/bus";
    constexpr const char* kStatusInterface = "org.a11y.Status";

    // The few calls of sd-bus the watch makes, from libsystemd loaded at run time.
    struct SdBus {
        decltype(&sd_bus_open_user) openUser;
        decltype(&sd_bus_message_new_method_call) newMethodCall;
        decltype(&sd_bus_message_set_auto_start) setAutoStart;
        decltype(&sd_bus_message_append) append;
        decltype(&sd_bus_call) call;
        decltype(&sd_bus_message_enter_container) enter;
        decltype(&sd_bus_message_read) read;
        decltype(&sd_bus_message_unref) unref;
        decltype(&sd_bus_error_free) errorFree;
        decltype(&sd_bus_match_signal) matchSignal;
        decltype(&sd_bus_add_match) addMatch;
        decltype(&sd_bus_process) process;
        decltype(&sd_bus_wait) wait;

        bool Load()
        {
            void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
            if (!library)
                return false;
            auto get = [&](auto& field, const char* name) {
                field = reinterpret_cast<std::remove_reference_t<decltype(field)>>(
                    dlsym(library, name));
                return field != nullptr;
            };
            return get(openUser, "sd_bus_open_user")
                && get(newMethodCall, "sd_bus_message_new_method_call")
                && get(setAutoStart, "sd_bus_message_set_auto_start")
                && get(append, "sd_bus_message_append") && get(call, "sd_bus_call")
                && get(enter, "sd_bus_message_enter_container") && get(read, "sd_bus_message_read")
                && get(unref, "sd_bus_message_unref") && get(errorFree, "sd_bus_error_free")
                && get(matchSignal, "sd_bus_match_signal") && get(addMatch, "sd_bus_add_match")
                && get(process, "sd_bus_process") && get(wait, "sd_bus_wait");
        }
    };

    // One boolean property of the status, false when it cannot be read.
    bool read_status(SdBus& sd, sd_bus* bus, const char* property)
    {
        sd_bus_message* call = nullptr;
        sd_bus_message* reply = nullptr;
        // Empty, as SD_BUS_ERROR_NULL makes it; that macro is a compound literal, not C++.
        sd_bus_error error {};
        int value = 0;
        bool ok = sd.newMethodCall(bus, &call, kStatusService, kStatusPath,
                      "org.freedesktop.DBus.Properties", "Get")
                >= 0
            && sd.setAutoStart(call, 0) >= 0
            && sd.append(call, "ss", kStatusInterface, property) >= 0
            && sd.call(bus, call, 2000000, &error, &reply) >= 0 && sd.enter(reply, 'v', "b") >= 0
            && sd.read(reply, "b", &value) >= 0;
        sd.errorFree(&error);
        if (reply)
            sd.unref(reply);
        if (call)
            sd.unref(call);
        return ok && value;
    }

    bool environment_wants_it()
    {
        const char* modules = getenv("GTK_MODULES");
        if (modules && (strstr(modules, "gail") || strstr(modules, "atk-bridge")))
            return true;
        const char* gnome = getenv("GNOME_ACCESSIBILITY");
        return gnome && strcmp(gnome, "1") == 0;
    }

    // Whether the accessibility bus's socket (at-spi/bus, or bus_N for an X display) is in
    // the folder `dir`.
    bool bus_socket_in(const std::string& dir)
    {
        DIR* folder = opendir(dir.c_str());
        if (!folder)
            return false;
        bool found = false;
        while (dirent* entry = readdir(folder)) {
            if (strncmp(entry->d_name, "bus", 3) == 0)
                found = true;
        }
        closedir(folder);
        return found;
    }

    // Returns once the accessibility bus's socket is in the runtime folder `runtime` (at once
    // when it is there already, or when the folder cannot be watched).
    void wait_for_bus_socket(const char* runtime)
    {
        std::string folder = std::string(runtime) + "/at-spi";
        int fd = inotify_init1(IN_CLOEXEC);
        if (fd < 0)
            return;
        // The watches come before the look, so that nothing made in between is missed.
        bool watching = inotify_add_watch(fd, runtime, IN_CREATE | IN_MOVED_TO) >= 0;
        inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        while (watching && !bus_socket_in(folder)) {
            alignas(inotify_event) char events[4096];
            if (read(fd, events, sizeof(events)) <= 0)
                break;
            // The folder itself may just have been made: its contents are watched too.
            inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO);
        }
        close(fd);
    }

    std::atomic<bool> sBridgeStarted { false };

    // Loads the bridge and turns the mirror on; once in a run.
    void start_bridge()
    {
        if (sBridgeStarted.exchange(true))
            return;
        static const AccessibleHost host = {
            [](AccessibleSnapshot* snapshot) { *snapshot = AccessibleTree::Get().Take(); },
            [](void (*changed)(void*), void* data) {
                AccessibleTree::Get().SetObserver(changed, data);
            },
            [](uint64 id, AccessibleAction action, int32 index) {
                return AccessibleTree::Get().Request(id, action, index);
            },
            [](bool (*filter)(const AccessibleKey&, void*), void* data) {
                AccessibleTree::Get().SetKeyFilter(filter, data);
            },
        };
        std::string why;
        void* module = open_platform_module(kAccessibleBridgeModule, &why);
        auto start = reinterpret_cast<AccessibleBridgeStart>(
            module ? platform_module_symbol(module, kAccessibleBridgeStart, &why) : nullptr);
        if (!start || !start(&host, &why)) {
            // The dialog works on without a screen reader; the reason goes where a
            // desktop's log collects it.
            fprintf(stderr, "accessibility is not available: %s\n", why.c_str());
            return;
        }
        AccessibleTree::Get().TurnOn();
    }

    void watch()
    {
        if (environment_wants_it()) {
            start_bridge();
            return;
        }
        // Without a runtime folder nor a bus address the session bus cannot be found.
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
        if (runtime && *runtime)
            wait_for_bus_socket(runtime);
        else if (!address || !*address)
            return;
        SdBus sd;
        sd_bus* bus = nullptr;
        if (!sd.Load() || sd.openUser(&bus) < 0)
            return;
        std::atomic<bool> changed { true };
        auto onChange = [](sd_bus_message*, void* flag, sd_bus_error*) {
            static_cast<std::atomic<bool>*>(flag)->store(true);
            return 0;
        };
        if (sd.matchSignal(bus, nullptr, nullptr, kStatusPath, "org.freedesktop.DBus.Properties",
                "PropertiesChanged", onChange, &changed)
                < 0
            // The accessibility bus coming up (a screen reader starting it) is a change too.
            || sd.addMatch(bus, nullptr,
                   "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged',"
                   "arg0='org.a11y.Bus'",
                   onChange, &changed)
                < 0)
            return;
        for (;;) {
            if (changed.exchange(false)
                && (read_status(sd, bus, "IsEnabled")
                    || read_status(sd, bus, "ScreenReaderEnabled"))) {
                start_bridge();
                // The bridge follows the bus itself from here on.
                return;
            }
            int processed = sd.process(bus, nullptr);
            if (processed < 0)
                return;
            if (processed == 0 && sd.wait(bus, UINT64_MAX) < 0)
                return;
        }
    }

} // namespace

void watch_accessibility()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The in-memory display of the tests has no desktop to ask; a desktop may also
        // say that no application should join the accessibility bus.
        if (dynamic_cast<HeadlessDisplay*>(Display::Get()))
            return;
        const char* noBridge = getenv("NO_AT_BRIDGE");
        if (noBridge && strcmp(noBridge, "1") == 0)
            return;
        std::thread([] {
            name_this_thread("a11y watch");
            watch();
        }).detach();
    });
}

} // namespace BPrivate
