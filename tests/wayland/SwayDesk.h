// SPDX-License-Identifier: MIT
// The desk of a Wayland end-to-end test: a headless sway of the test's own (one output of
// 1600 x 1200, the pixman renderer, no input devices but a virtual pointer and keyboard
// the test holds), run as an unprivileged user with a private XDG_RUNTIME_DIR, since sway refuses
// to run as root. Its background is a known picture; the user's hands are swaymsg (the
// pointer) and wtype (keys), the eyes grim.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "DeskPicture.h"

namespace wayland_e2e {

using e2e::Rgb;

class SwayDesk {
public:
    // The user the desk runs as, made on first use (a system user without a home).
    static const char* const kUser;
    static bool FindOrMakeUser(uid_t* uid, gid_t* gid, std::string* why);

    SwayDesk() = default;
    ~SwayDesk();
    SwayDesk(const SwayDesk&) = delete;
    SwayDesk& operator=(const SwayDesk&) = delete;

    // Starts sway with the desktop picture and the virtual pointer; false, with `why`.
    // `scale` is the output's scale as sway's configuration writes it ("2", "1.5"), or
    // empty for 1; the picture still covers the output's pixels, and grim reads them at
    // that scale, one for one. `width` is the output's width in pixels (the height is
    // 1200): at 1.5 a width of 1500 keeps the logical size whole.
    bool Start(std::string* why, const std::string& scale = "", int width = 1600);
    // A second output, 800 x 600 right of the first (or with its left edge at `x` in the
    // layout), solid red; false, with `why`. grim's picture starts at the layout's corner.
    // With `waitForBackground` false, returns once sway has made it, without waiting for
    // its background to show (a backdrop of the program's may cover it first).
    bool AddOutput(std::string* why, int x = 1600, bool waitForBackground = true);
    // Ends sway at once (the compositor going away under the program).
    void KillCompositor();

    uid_t Uid() const { return fUid; }
    gid_t Gid() const { return fGid; }
    // The compositor's socket, as an absolute path.
    std::string SocketPath() const { return fRuntime + "/" + fSocket; }
    // What a client of this sway needs in its environment.
    std::vector<std::string> ClientEnvironment() const;

    // Runs a command as the desk's user, as a client of its sway; its exit status.
    int Run(const std::vector<std::string>& argv, int timeoutMs = 10000) const;
    // The pointer moved to (x, y) and clicked with the first button.
    void Click(int x, int y) const;
    void MovePointer(int x, int y) const;
    // Keys pressed and released one after the other, by their keysym names ("Tab",
    // "Return", "space").
    void Key(const std::string& keysym) const { Keys({ keysym }); }
    void Keys(const std::vector<std::string>& keysyms) const;
    // A key held down for `ms` milliseconds, then let go.
    void Hold(const std::string& keysym, int ms) const;

    // Reads the whole screen; Pixel answers from that reading.
    bool Grab();
    Rgb Pixel(int x, int y) const;
    bool SavePng(const std::string& path) const;

private:
    pid_t _Spawn(const std::vector<std::string>& argv, int inFd, int outFd) const;

    uid_t fUid = 0;
    gid_t fGid = 0;
    std::string fRuntime;
    std::string fSocket;
    std::string fIpc;
    std::string fScale;
    int fOutputWidth = 1600;
    pid_t fSway = -1;
    pid_t fPointer = -1;
    int fPointerInput = -1;
    std::vector<uint32_t> fPixels;
    int fWidth = 0;
    int fHeight = 0;
};

} // namespace wayland_e2e
