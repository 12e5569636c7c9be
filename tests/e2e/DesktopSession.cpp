// SPDX-License-Identifier: MIT
#include "DesktopSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileWait.h"
#include "XWatch.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

    // i3's own configuration without its first-start wizard, with its bar.
    const char* const kI3Config = "font pango:DejaVu Sans 8\n"
                                  "bar {\n"
                                  "    status_command true\n"
                                  "}\n";

    xcb_atom_t intern(xcb_connection_t* c, const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    bool on_path(const std::string& program)
    {
        const char* path = getenv("PATH");
        std::istringstream folders(path ? path : "/usr/bin:/bin");
        std::string folder;
        while (std::getline(folders, folder, ':')) {
            if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0)
                return true;
        }
        return false;
    }

    std::vector<std::string> words(const std::string& line)
    {
        std::istringstream in(line);
        std::vector<std::string> result;
        std::string word;
        while (in >> word)
            result.push_back(word);
        return result;
    }

    bool window_manager_ready(xcb_connection_t* c, xcb_window_t root)
    {
        xcb_atom_t check = intern(c, "_NET_SUPPORTING_WM_CHECK");
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        bool ready = property && xcb_get_property_value_length(property) == 4;
        free(property);
        return ready;
    }

    bool compositor_ready(xcb_connection_t* c)
    {
        xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
            c, xcb_get_selection_owner(c, intern(c, "_NET_WM_CM_S0")), nullptr);
        bool ready = owner && owner->owner != XCB_NONE;
        free(owner);
        return ready;
    }

    // A viewable child of the root most of the screen wide and not tall, along its top
    // or bottom edge.
    bool panel_shown(xcb_connection_t* c, xcb_window_t root, int width, int height)
    {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        if (!tree)
            return false;
        bool found = false;
        xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; i++) {
            xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
                c, xcb_get_window_attributes(c, children[i]), nullptr);
            xcb_get_geometry_reply_t* geometry
                = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
            if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                int bottom = geometry->y + geometry->height + 2 * geometry->border_width;
                found = geometry->width >= width / 4 && geometry->height < 100
                    && (geometry->y <= 2 || (bottom >= height - 2 && bottom <= height + 2));
            }
            free(attributes);
            free(geometry);
        }
        free(tree);
        return found;
    }

} // namespace

const std::vector<Desktop>& AllDesktops()
{
    static const std::vector<Desktop> desktops = {
        { "Bare", {}, false },
        { "Openbox", { "openbox --sm-disable" } },
        { "Fluxbox", { "fluxbox" }, true, false, true },
        { "Icewm", { "icewm" }, true, false, true },
        { "Awesome", { "awesome" }, true, false, true },
        { "I3", { "i3" }, true, false, true },
        { "Xfwm4", { "xfwm4 --compositor=off", "xfce4-panel" }, true, false, true },
        { "Xfwm4Composited", { "xfwm4 --compositor=on", "xfce4-panel" }, true, true, true },
        { "Mutter", { "mutter --x11 --replace" }, true, true },
        { "KWin", { "kwin_x11 --replace" }, true, true },
        { "Marco", { "marco --composite" }, true, true },
        { "OpenboxPicom", { "openbox --sm-disable", "picom --backend xrender" }, true, true },
    };
    return desktops;
}

DesktopSession::~DesktopSession()
{
    Stop();
}

std::string DesktopSession::Missing(const Desktop& desktop)
{
    std::vector<std::string> needed;
    if (!desktop.commands.empty())
        needed.push_back("dbus-daemon");
    for (const char* command : desktop.commands)
        needed.push_back(words(command).front());
    for (const std::string& program : needed) {
        if (!on_path(program))
            return program;
    }
    return std::string();
}

bool DesktopSession::_Fail(const std::string& why)
{
    fError = why + ": " + _LogTail();
    Stop();
    return false;
}

std::string DesktopSession::_LogTail() const
{
    std::ifstream file(fLog);
    std::stringstream text;
    text << file.rdbuf();
    std::string all = text.str();
    if (all.size() > 1500)
        all = all.substr(all.size() - 1500);
    return all.empty() ? "(no output)" : all;
}

bool DesktopSession::Start(const Xvfb& server, const Desktop& desktop)
{
    Stop();
    fServer = &server;
    fError.clear();
    if (desktop.commands.empty())
        return true;
    char home[] = "/tmp/e2e-desktop-XXXXXX";
    if (!mkdtemp(home)) {
        fError = std::string("mkdtemp: ") + strerror(errno);
        return false;
    }
    fHome = home;
    fLog = fHome + "/log";
    std::string runtime = fHome + "/run";
    std::string config = fHome + "/.config";
    std::error_code ignored;
    fs::create_directories(runtime, ignored);
    chmod(runtime.c_str(), 0700);
    // xfce4-panel asks the user how to set itself up unless its settings are there.
    fs::create_directories(config + "/xfce4/xfconf/xfce-perchannel-xml", ignored);
    fs::copy_file("/etc/xdg/xfce4/panel/default.xml",
        config + "/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", ignored);
    // A fluxbox style's wallpaper is put on the root by a program fluxbox does not wait
    // for, over the test's picture: the overlay keeps styles from setting one.
    fs::create_directories(fHome + "/.fluxbox", ignored);
    std::ofstream(fHome + "/.fluxbox/overlay") << "background: none\n";
    // icewm's taskbar graphs the machine's load, network and memory, which changes its
    // pixels all the time: the screen would never stand still.
    fs::create_directories(fHome + "/.icewm", ignored);
    std::ofstream(fHome + "/.icewm/preferences")
        << "TaskBarShowCPUStatus=0\nTaskBarShowNetStatus=0\nTaskBarShowMEMStatus=0\n";
    fs::create_directories(config + "/i3", ignored);
    std::ofstream(config + "/i3/config") << kI3Config;

    int logFd = open(fLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::string bus = fHome + "/bus";
    std::vector<std::string> environment = { "HOME=" + fHome, "XDG_RUNTIME_DIR=" + runtime,
        "XDG_CONFIG_HOME=" + config, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus,
        "LIBGL_ALWAYS_SOFTWARE=1", "NO_AT_BRIDGE=1", "XDG_SESSION_TYPE=x11" };
    pid_t daemon = server.Spawn(
        { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus },
        environment, logFd, logFd);
    if (daemon > 0)
        fPids.push_back(daemon);
    if (daemon <= 0 || !wait_for_file(bus, 10000)) {
        if (logFd >= 0)
            close(logFd);
        return _Fail("the session bus did not start");
    }
    for (const char* command : desktop.commands) {
        pid_t pid = server.Spawn(words(command), environment, logFd, logFd);
        if (pid <= 0) {
            close(logFd);
            return _Fail(std::string("cannot start ") + command);
        }
        fPids.push_back(pid);
    }
    if (logFd >= 0)
        close(logFd);

    // A process that has ended is reaped and leaves the list (its id may be another's
    // soon). One that failed or was killed leaves the desktop dead from then on; one that
    // ended well has handed over (kwin_x11 now and then starts a new instance of itself
    // and leaves), and the desktop's own facts on the screen tell whether it is up.
    bool dead = false;
    std::string ended;
    auto alive = [&] {
        for (size_t i = 0; i < fPids.size(); i++) {
            pid_t& pid = fPids[i];
            int status = 0;
            if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid)
                continue;
            pid = -1;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && i > 0)
                continue;
            dead = true;
            // The bus comes first, then the desktop's commands in order.
            std::string what = i == 0 ? "dbus-daemon" : desktop.commands[i - 1];
            ended = what
                + (WIFEXITED(status) ? " exited with status " + std::to_string(WEXITSTATUS(status))
                                     : " was killed by signal " + std::to_string(WTERMSIG(status)));
        }
        return !dead;
    };
    xcb_connection_t* c = server.Connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto ready = [&] {
        if (!alive())
            return true;
        return (!desktop.windowManager || window_manager_ready(c, screen->root))
            && (!desktop.compositor || compositor_ready(c))
            && (!desktop.panel
                || panel_shown(c, screen->root, screen->width_in_pixels, screen->height_in_pixels));
    };
    // Woken by the root's property and child window changes, by the compositing
    // manager's selection changing owner, and by the end of any of the desktop's
    // processes (one epoll set holds their pidfds).
    int ends = -1;
    std::vector<int> pidfds;
    auto closeEnds = [&] {
        for (int pidfd : pidfds)
            close(pidfd);
        pidfds.clear();
        if (ends >= 0)
            close(ends);
        ends = -1;
    };
    // The set is made again after a process hands over, without it.
    auto watchEnds = [&] {
        closeEnds();
        ends = epoll_create1(EPOLL_CLOEXEC);
        for (pid_t pid : fPids) {
            if (pid <= 0)
                continue;
            int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
            if (pidfd < 0)
                continue;
            pidfds.push_back(pidfd);
            epoll_event event = {};
            event.events = EPOLLIN;
            epoll_ctl(ends, EPOLL_CTL_ADD, pidfd, &event);
        }
    };
    watchEnds();
    XWatch watch(server.Name());
    watch.Select(watch.Root(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    watch.SelectSelection("_NET_WM_CM_S0");
    XWatch::Clock::time_point deadline = XWatch::Clock::now() + std::chrono::seconds(30);
    bool took = watch.WaitUntil(ready, deadline, ends);
    while (!took && alive() && XWatch::Clock::now() < deadline) {
        watchEnds();
        took = watch.WaitUntil(ready, deadline, ends);
    }
    bool answered = took && alive();
    if (answered && desktop.windowManager) {
        answered = watch.RoundTripThroughWindowManager(deadline, ends);
        while (!answered && alive() && XWatch::Clock::now() < deadline) {
            watchEnds();
            answered = watch.RoundTripThroughWindowManager(deadline, ends);
        }
    }
    closeEnds();
    if (!took)
        return _Fail(std::string(desktop.name) + " did not take the screen");
    if (!alive())
        return _Fail(std::string(desktop.name) + " ended at start (" + ended + ")");
    if (!answered)
        return _Fail(std::string(desktop.name) + " did not answer a round trip");
    // Panels draw, lay themselves out and move, and compositors fade in after they
    // announce themselves, in programs of their own that answer no round trip: the
    // screen is to stand still, nothing drawn anywhere on it for half a second. A clock
    // that ticks every second leaves such gaps; a desktop that never stands still is
    // let go on after 15 seconds.
    watch.WaitForStillScreen(500, XWatch::Clock::now() + std::chrono::seconds(15));
    return true;
}

void DesktopSession::Stop()
{
    for (auto it = fPids.rbegin(); it != fPids.rend(); ++it) {
        if (*it <= 0)
            continue;
        kill(*it, SIGTERM);
        Xvfb::Wait(*it, 3000);
    }
    fPids.clear();
    if (!fHome.empty()) {
        std::error_code ignored;
        fs::remove_all(fHome, ignored);
        fHome.clear();
    }
}

} // namespace e2e
