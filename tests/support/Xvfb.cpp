// SPDX-License-Identifier: MIT
#include "Xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChildProcess.h"
#include "PngWriter.h"
#include "XWatch.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int elapsed_ms(Clock::time_point since)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

std::string make_log(const char* what)
{
    // mkstemp writes the chosen name into its argument, so it needs a writable, null-terminated
    // copy. On failure the path is empty, the later open fails too, and the child's output goes to
    // /dev/null.
    std::string path = std::string("/tmp/") + what + "-XXXXXX";
    std::vector<char> buffer(path.begin(), path.end());
    buffer.push_back('\0');
    int fd = mkstemp(buffer.data());
    if (fd < 0)
        return std::string();
    close(fd);
    return std::string(buffer.data());
}

// Copies this process's environment except DISPLAY and the names that extra sets, then appends the
// new values, so that an inherited entry never competes with its replacement. With an empty
// display the child gets no DISPLAY from here, which is what the server itself is started with.
std::vector<std::string> environment_with(
    const std::string& display, const std::vector<std::string>& extra)
{
    std::vector<std::string> result;
    auto overridden = [&](const char* entry) {
        const char* equals = strchr(entry, '=');
        size_t length = equals ? size_t(equals - entry) : strlen(entry);
        if (length == 7 && strncmp(entry, "DISPLAY", 7) == 0)
            return true;
        for (const std::string& e : extra) {
            // The '=' must follow directly, so only whole names match: "HOME=/tmp/a" in extra
            // drops an inherited "HOME=/root", but not "HO=1", whose two letters are followed by
            // 'M'.
            if (e.size() > length && e.compare(0, length, entry, length) == 0 && e[length] == '=')
                return true;
        }
        return false;
    };
    for (char** entry = environ; *entry; entry++) {
        if (!overridden(*entry))
            result.push_back(*entry);
    }
    if (!display.empty())
        result.push_back("DISPLAY=" + display);
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

} // namespace

Xvfb::~Xvfb()
{
    Stop();
}

bool Xvfb::Start(const Options& options)
{
    // Start may be called on an object that is already running; the earlier processes, connection
    // and logs go first.
    Stop();
    fOptions = options;
    fError.clear();
    if (!_StartServer()) {
        // Stop deletes the log files, but fError already holds a copy of the text it needs from
        // them.
        Stop();
        return false;
    }
    if (!options.windowManager.empty() && !_StartWindowManager()) {
        Stop();
        return false;
    }
    return true;
}

bool Xvfb::_StartServer()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        fError = std::string("pipe: ") + strerror(errno);
        return false;
    }
    fServerLog = make_log("xvfb-log");
    int logFd = open(fServerLog.c_str(), O_WRONLY | O_CLOEXEC);
    ChildSpec spec;
    spec.argv = { "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
        std::to_string(fOptions.width) + "x" + std::to_string(fOptions.height) + "x"
            + std::to_string(fOptions.depth),
        "-nolisten", "tcp", "-noreset" };
    spec.argv.insert(
        spec.argv.end(), fOptions.serverArguments.begin(), fOptions.serverArguments.end());
    spec.environment = environment_with("", {});
    spec.outFd = logFd;
    spec.errFd = logFd;
    spec.keepFd = fds[1];
    fServer = spawn_child(spec);
    close(fds[1]);
    if (logFd >= 0)
        close(logFd);
    if (fServer < 0) {
        close(fds[0]);
        fError = std::string("cannot start Xvfb: ") + strerror(errno);
        return false;
    }

    // The server writes its display number once it accepts connections; the wait also
    // wakes when the server ends (its pidfd becomes readable).
    int ending = -1;
#ifdef SYS_pidfd_open
    ending = int(syscall(SYS_pidfd_open, fServer, 0));
#endif
    std::string number;
    Clock::time_point start = Clock::now();
    while (elapsed_ms(start) < 15000) {
        pollfd p[2] = { { fds[0], POLLIN, 0 }, { ending, POLLIN, 0 } };
        // Without a pidfd, the server's end is looked for every 100 ms.
        if (poll(p, ending >= 0 ? 2 : 1, ending >= 0 ? 15000 - elapsed_ms(start) : 100) > 0
            && (p[0].revents & (POLLIN | POLLHUP))) {
            char buffer[32];
            ssize_t n = read(fds[0], buffer, sizeof(buffer));
            if (n <= 0)
                break;
            number.append(buffer, size_t(n));
            if (number.find('\n') != std::string::npos)
                break;
        }
        int status = 0;
        if (waitpid(fServer, &status, WNOHANG) == fServer) {
            fServer = -1;
            break;
        }
    }
    if (ending >= 0)
        close(ending);
    close(fds[0]);
    if (fServer < 0 || number.find('\n') == std::string::npos) {
        fError = "Xvfb did not start: " + _LogTail(fServerLog);
        return false;
    }
    fNumber = atoi(number.c_str());
    fConnection = xcb_connect(Name().c_str(), nullptr);
    if (xcb_connection_has_error(fConnection)) {
        fError = "cannot connect to Xvfb on " + Name();
        return false;
    }
    return true;
}

bool Xvfb::_WindowManagerReady() const
{
    // A window manager names its check window once it manages the screen, and sets the
    // work area once it has laid the desktop out (around its panel, if it has one): the
    // last of what these window managers do as they start.
    bool ready = true;
    for (const char* name : { "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA" }) {
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            fConnection, xcb_intern_atom(fConnection, 1, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t property = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
        if (property == XCB_ATOM_NONE)
            return false;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(fConnection,
            xcb_get_property(fConnection, 0, Root(), property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4),
            nullptr);
        ready = ready && reply && xcb_get_property_value_length(reply) >= 4;
        free(reply);
    }
    return ready;
}

bool Xvfb::_PanelShown() const
{
    // A panel: a viewable child of the root along the bottom edge, most of the screen wide
    // and not tall.
    xcb_query_tree_reply_t* tree
        = xcb_query_tree_reply(fConnection, xcb_query_tree(fConnection, Root()), nullptr);
    if (!tree)
        return false;
    bool found = false;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; i++) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            fConnection, xcb_get_window_attributes(fConnection, children[i]), nullptr);
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
            fConnection, xcb_get_geometry(fConnection, children[i]), nullptr);
        // A window may be destroyed between the tree query and these requests, which then give
        // null replies; such a window is passed over.
        if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
            // The height leaves out the border, which adds its width at top and bottom. On a
            // screen of 800 by 600, a borderless panel 800 wide and 24 high at y 576 has its
            // bottom at 600, within the accepted 598 to 602.
            int bottom = geometry->y + geometry->height + 2 * geometry->border_width;
            found = geometry->width >= fOptions.width / 2 && geometry->height < 100
                && bottom >= fOptions.height - 2 && bottom <= fOptions.height + 2;
        }
        free(attributes);
        free(geometry);
    }
    free(tree);
    return found;
}

bool Xvfb::_StartWindowManager()
{
    const std::string& name = fOptions.windowManager;
    bool panel = name == "fluxbox" || name == "icewm";
    fWindowManagerLog = make_log("wm-log");
    int logFd = open(fWindowManagerLog.c_str(), O_WRONLY | O_CLOEXEC);
    // Each run gets a home of its own: these window managers write their configuration
    // there on first start, and none then reads another run's.
    char home[] = "/tmp/wm-home-XXXXXX";
    if (mkdtemp(home))
        fWindowManagerHome = home;
    if (name == "fluxbox" && !fWindowManagerHome.empty()) {
        // A style's wallpaper is put on the root by a program fluxbox starts and does not
        // wait for (fbsetbg), at a moment no fact on the server tells, and over whatever a
        // test has painted there by then: the overlay keeps styles from setting one.
        std::filesystem::create_directories(fWindowManagerHome + "/.fluxbox");
        std::ofstream(fWindowManagerHome + "/.fluxbox/overlay") << "background: none\n";
    }
    ChildSpec spec;
    spec.argv = { name };
    if (name == "openbox")
        spec.argv.push_back("--sm-disable");
    spec.environment = environment_with(Name(), { "HOME=" + fWindowManagerHome });
    spec.outFd = logFd;
    spec.errFd = logFd;
    fWindowManager = spawn_child(spec);
    if (logFd >= 0)
        close(logFd);
    if (fWindowManager < 0) {
        fError = "cannot start " + name + ": " + strerror(errno);
        return false;
    }
    // Woken by the root's property and child window changes, and by the window manager's
    // end (its pidfd becomes readable).
    XWatch watch(Name());
    watch.Select(watch.Root(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    int ending = -1;
#ifdef SYS_pidfd_open
    ending = int(syscall(SYS_pidfd_open, fWindowManager, 0));
#endif
    auto ended = [&] {
        if (fWindowManager <= 0)
            return true;
        int status = 0;
        if (waitpid(fWindowManager, &status, WNOHANG) != fWindowManager)
            return false;
        fWindowManager = -1;
        return true;
    };
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(15);
    bool ready = watch.WaitUntil(
        [&] { return ended() || (_WindowManagerReady() && (!panel || _PanelShown())); }, deadline,
        ending);
    // The window manager may still be handling what it did as it started (the first
    // exposure of its panel among it) when it has set the facts above: two round trips
    // through it see it through its queue and through whatever it does when the queue
    // runs dry, and the server through what it drew meanwhile.
    bool caughtUp = ready && fWindowManager > 0
        && watch.RoundTripThroughWindowManager(deadline, ending)
        && watch.RoundTripThroughWindowManager(deadline, ending);
    if (ending >= 0)
        close(ending);
    if (fWindowManager <= 0 || ended()) {
        fError = name + " ended at start: " + _LogTail(fWindowManagerLog);
        return false;
    }
    if (!ready) {
        fError = name + " did not take the screen: " + _LogTail(fWindowManagerLog);
        return false;
    }
    if (!caughtUp) {
        fError = name + " did not answer a round trip: " + _LogTail(fWindowManagerLog);
        return false;
    }
    return true;
}

// Asks the process to end, gives it 3 seconds, and leaves the killing to Wait. It takes a pointer
// so that the member itself becomes -1 and a second call does nothing.
void Xvfb::_StopProcess(pid_t* pid)
{
    // This guard matters beyond saving work: kill with 0 signals the caller's whole process group,
    // and with -1 every process it may signal.
    if (*pid <= 0)
        return;
    kill(*pid, SIGTERM);
    if (Wait(*pid, 3000) < 0) {
        // Wait has killed it.
    }
    *pid = -1;
}

// Takes things down in the reverse order of Start: the window manager while its server still runs,
// then the connection, then the server. Files go last, when the processes that write to them have
// ended. Each member is reset, so calling it again, or after a Start that got only part of the
// way, does no harm.
void Xvfb::Stop()
{
    _StopProcess(&fWindowManager);
    if (fConnection) {
        xcb_disconnect(fConnection);
        fConnection = nullptr;
    }
    _StopProcess(&fServer);
    for (std::string* log : { &fServerLog, &fWindowManagerLog }) {
        if (!log->empty())
            unlink(log->c_str());
        log->clear();
    }
    if (!fWindowManagerHome.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(fWindowManagerHome, ignored);
        fWindowManagerHome.clear();
    }
}

// Ends the server abruptly, as a crash would, so that a test can see how its clients take it. The
// window manager's id and the files are kept for Stop to deal with.
void Xvfb::KillServer()
{
    if (fServer <= 0)
        return;
    kill(fServer, SIGKILL);
    Wait(fServer, 3000);
    fServer = -1;
    if (fConnection) {
        xcb_disconnect(fConnection);
        fConnection = nullptr;
    }
}

// Returns at most the last 2000 bytes, where the reason for a failure usually stands. A log that
// cannot be opened reads as empty and gives "(no output)" too.
std::string Xvfb::_LogTail(const std::string& path) const
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    std::string all = text.str();
    if (all.size() > 2000)
        all = all.substr(all.size() - 2000);
    return all.empty() ? "(no output)" : all;
}

xcb_window_t Xvfb::Root() const
{
    if (!fConnection)
        return XCB_NONE;
    return xcb_setup_roots_iterator(xcb_get_setup(fConnection)).data->root;
}

// Starts a program on this display and returns without waiting. The process id is not recorded
// here, so Stop does not end the program: the caller has to reap it, for instance with Wait. The
// descriptors stay the caller's to close.
pid_t Xvfb::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
    int outFd, int errFd) const
{
    ChildSpec spec;
    spec.argv = argv;
    spec.environment = environment_with(Name(), environment);
    spec.outFd = outFd;
    spec.errFd = errFd;
    return spawn_child(spec);
}

// A result of -1 covers both a failed fork and a time-out; a program that could not be executed
// gives 127 from spawn_child.
int Xvfb::Run(const std::vector<std::string>& argv, int timeoutMs) const
{
    pid_t pid = Spawn(argv);
    if (pid < 0)
        return -1;
    return Wait(pid, timeoutMs);
}

int Xvfb::Wait(pid_t pid, int timeoutMs)
{
    if (std::optional<int> status = wait_child(pid, timeoutMs))
        return *status;
    // Still running: killed, and reaped.
    kill(pid, SIGKILL);
    wait_child(pid, 10000);
    return -1;
}

void Xvfb::Sync() const
{
    if (!fConnection)
        return;
    // The reply's content does not matter. The server handles one connection's requests in order,
    // so once it answers, the earlier ones on this connection are done; this says nothing about
    // requests of other clients.
    free(xcb_get_input_focus_reply(fConnection, xcb_get_input_focus(fConnection), nullptr));
}

bool Xvfb::Screenshot(std::vector<uint32_t>* pixels, int* width, int* height) const
{
    if (!fConnection)
        return false;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(fConnection)).data;
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return false;
    // The root's size now: RandR may have changed it since the connection was made.
    xcb_get_geometry_reply_t* geometry
        = xcb_get_geometry_reply(fConnection, xcb_get_geometry(fConnection, screen->root), nullptr);
    if (!geometry)
        return false;
    *width = geometry->width;
    *height = geometry->height;
    free(geometry);
    pixels->assign(size_t(*width) * size_t(*height), 0);
    // In bands, so that no reply exceeds what a server without BIG-REQUESTS allows.
    int rows = std::max(1, (64 * 1024) / *width);
    for (int y = 0; y < *height; y += rows) {
        int n = std::min(rows, *height - y);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(fConnection,
            xcb_get_image(fConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, int16_t(y),
                uint16_t(*width), uint16_t(n), ~0u),
            nullptr);
        if (!reply)
            return false;
        size_t bytes = size_t(*width) * size_t(n) * 4;
        if (size_t(xcb_get_image_data_length(reply)) >= bytes)
            memcpy(pixels->data() + size_t(y) * size_t(*width), xcb_get_image_data(reply), bytes);
        free(reply);
    }
    return true;
}

bool Xvfb::SavePng(const std::string& path) const
{
    std::vector<uint32_t> pixels;
    int width = 0;
    int height = 0;
    if (!Screenshot(&pixels, &width, &height))
        return false;
    // Screenshot packs the rows without padding, so a row takes exactly width times 4 bytes.
    return png_writer::write(
        path, width, height, png_writer::Pixels::kXrgb32, pixels.data(), size_t(width) * 4);
}
