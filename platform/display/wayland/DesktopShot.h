// SPDX-License-Identifier: MIT
// A picture of the screen from the desktop's own screenshot service, for a Wayland
// compositor without the wlroots screen copy, over the session's D-Bus (sd-bus):
//
// - KWin: org.kde.KWin.ScreenShot2's CaptureScreen, one output at a time, into a pipe
//   that is read while the call runs; the pixels are premultiplied ARGB32 rows of the
//   stride KWin answers. KWin allows it to a program whose installed desktop entry names
//   the interface in X-KDE-DBUS-Restricted-Interfaces.
// - Elsewhere (GNOME): the screenshot portal, org.freedesktop.portal.Screenshot, not
//   interactive; its answer names a PNG, which is read and then deleted.
//
// Every wait is bounded by a deadline, so that a service that does not answer delays the
// start by that much at most. Nothing is written to standard error here: `why` says what
// went wrong, for the caller's one line.
#pragma once

#include <string>
#include <vector>

#include "SupportDefs.h"

typedef struct sd_bus sd_bus;

namespace BPrivate {

class DesktopShot {
public:
    // x8r8g8b8 pixels (the fourth byte is not alpha), rows of `stride` bytes.
    struct Picture {
        std::vector<uint32> pixels;
        int32 width = 0;
        int32 height = 0;
        int32 stride = 0;
    };

    // Connects to the session bus; false, with `why`, when there is none.
    bool Connect(std::string* why);
    ~DesktopShot();

    // Whether KWin's screenshot interface is on the bus.
    bool HasKWin();
    // One output of KWin's, by its name.
    bool CaptureKWinOutput(
        const std::string& output, int timeoutMs, Picture* picture, std::string* why);
    // The whole screen through the portal, read from the file it names, which is deleted.
    bool CapturePortal(int timeoutMs, Picture* picture, std::string* why);

    // Reads a PNG into x8r8g8b8 pixels; false, with `why`, when it cannot.
    static bool ReadPng(const std::string& path, Picture* picture, std::string* why);
    // The local path a file: URI names (percent escapes decoded); empty for any other.
    static std::string PathOfUri(const std::string& uri);

private:
    sd_bus* fBus = nullptr;
};

} // namespace BPrivate
