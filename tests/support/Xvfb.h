// SPDX-License-Identifier: MIT
// A private X server for tests: starts Xvfb on a display number nobody else uses (the
// server picks it and reports it through -displayfd, so parallel tests never collide),
// optionally a window manager on it, and stops exactly the processes it started, by
// their ids.
// Processes it starts die with the test process too (PR_SET_PDEATHSIG), so a crashed
// test leaves no server behind.
//
// Besides the server, it runs clients on the display (xdotool, the program under test),
// and reads the screen for checks and for pictures saved when a test fails.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

class Xvfb {
public:
    struct Options {
        int width = 1024;
        int height = 768;
        int depth = 24;
        // A window manager to start on the display ("openbox", "fluxbox" or "icewm"; empty
        // for none). Start waits until it manages the screen and, for those that show a
        // panel (fluxbox's toolbar, icewm's taskbar), until the panel is on it.
        std::string windowManager;
        // More arguments for the server, e.g. {"-extension", "MIT-SHM"} to leave one out.
        std::vector<std::string> serverArguments;
    };

    Xvfb() = default;
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts the server (and window manager); false, with Error() telling why, when it
    // cannot. Waits until the server accepts connections.
    bool Start(const Options& options);
    bool Start() { return Start(Options()); }
    // Stops what Start started: the window manager, then the server. Idempotent.
    void Stop();
    // Kills the server alone, at once, as a crash would (for tests of a lost display).
    void KillServer();

    bool IsRunning() const { return fServer > 0; }
    const std::string& Error() const { return fError; }
    int Number() const { return fNumber; }
    // The display name for DISPLAY, e.g. ":3".
    std::string Name() const
    {
        // Built by appending: GCC 12 at -O3 warns wrongly about `":" + std::string`.
        std::string name(1, ':');
        name.append(std::to_string(fNumber));
        return name;
    }
    pid_t ServerPid() const { return fServer; }
    pid_t WindowManagerPid() const { return fWindowManager; }
    const Options& CurrentOptions() const { return fOptions; }

    // The helper's own connection to the server, for checks.
    xcb_connection_t* Connection() const { return fConnection; }
    xcb_window_t Root() const;

    // Starts a program with DISPLAY set to this server (and `environment`, "NAME=value"
    // entries, added). Output goes to the given descriptors, or to /dev/null with -1.
    pid_t Spawn(const std::vector<std::string>& argv,
        const std::vector<std::string>& environment = {}, int outFd = -1, int errFd = -1) const;
    // Runs a program on the display to its end; its exit status, or -1 when it could not
    // be run or was killed after `timeoutMs`.
    int Run(const std::vector<std::string>& argv, int timeoutMs = 10000) const;
    // Waits for a process this helper started; its exit status (128 + signal when a
    // signal ended it), or -1 after killing it when it outlives `timeoutMs`.
    static int Wait(pid_t pid, int timeoutMs);

    // Waits until the server has handled every request sent on the helper's connection.
    void Sync() const;
    // The screen's pixels as 32-bit x8r8g8b8 values (memory order blue, green, red, unused),
    // row after row. False on screens of depths other than 24 and 32.
    bool Screenshot(std::vector<uint32_t>* pixels, int* width, int* height) const;
    // Saves the screen as a PNG file.
    bool SavePng(const std::string& path) const;

private:
    bool _StartServer();
    bool _StartWindowManager();
    bool _WindowManagerReady() const;
    bool _PanelShown() const;
    void _StopProcess(pid_t* pid);
    std::string _LogTail(const std::string& path) const;

    Options fOptions;
    std::string fError;
    int fNumber = -1;
    pid_t fServer = -1;
    pid_t fWindowManager = -1;
    xcb_connection_t* fConnection = nullptr;
    std::string fServerLog;
    std::string fWindowManagerLog;
    // The window manager's home folder: it may write its configuration there.
    std::string fWindowManagerHome;
};
