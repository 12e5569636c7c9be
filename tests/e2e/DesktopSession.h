// SPDX-License-Identifier: MIT
// A desktop of another project on a test's X server: a window manager (and whatever comes
// with it: a panel, a compositor), each with a private session bus, home and runtime
// folder, started on the server and stopped by the ids of the processes it started.
//
// Start waits for facts, never for a time: the window manager's _NET_SUPPORTING_WM_CHECK
// on the root, the compositing manager's _NET_WM_CM_S0 selection, a panel along an edge
// of the screen, a round trip through the window manager, and then a screen on which
// nothing has been drawn for a while (X DAMAGE).
#pragma once

#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "Xvfb.h"

namespace e2e {

struct Desktop {
    const char* name;
    // Command lines, started in this order; none for a bare server.
    std::vector<const char*> commands;
    // What Start waits for besides the processes.
    bool windowManager = true;
    bool compositor = false;
    bool panel = false;
};

inline std::ostream& operator<<(std::ostream& out, const Desktop& desktop)
{
    return out << desktop.name;
}

// Every desktop the end-to-end tests know how to start.
const std::vector<Desktop>& AllDesktops();

class DesktopSession {
public:
    DesktopSession() = default;
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // The first program of the desktop's that is not on PATH, "" when all are.
    static std::string Missing(const Desktop& desktop);

    // Starts the desktop on `server`; false with Error() telling why.
    bool Start(const Xvfb& server, const Desktop& desktop);
    // Stops what Start started, last first. Idempotent.
    void Stop();
    const std::string& Error() const { return fError; }

private:
    bool _Fail(const std::string& why);
    std::string _LogTail() const;

    const Xvfb* fServer = nullptr;
    std::string fHome;
    std::string fLog;
    std::vector<pid_t> fPids;
    std::string fError;
};

} // namespace e2e
