// SPDX-License-Identifier: MIT
#include "SwayDesk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "ChildProcess.h"
#include "FileWait.h"
#include "PngWriter.h"

namespace fs = std::filesystem;

namespace wayland_e2e {

namespace {

    using Clock = std::chrono::steady_clock;
    // Used for both the picture and the output's mode, so the two match. Start samples row 1190,
    // so a height of 1190 or less would keep it from ever finding the desktop ready.
    const int kHeight = 1200;

    // The child's exit status once it has ended, within `timeoutMs`.
    std::optional<int> wait_for(pid_t pid, int timeoutMs)
    {
        std::optional<int> status = wait_child(pid, timeoutMs);
        // A negative status counts as none, so callers treat it like a timeout: the destructor and
        // Run then kill the child and reap it.
        if (status && *status < 0)
            return std::nullopt;
        return status;
    }

} // namespace

const char* const SwayDesk::kUser = "calventide-wayland";

bool SwayDesk::FindOrMakeUser(uid_t* uid, gid_t* gid, std::string* why)
{
    if (!getpwnam(kUser)) {
        // Made once per machine and kept: a system user with no home and no shell.
        std::string command = std::string("useradd --system --no-create-home --shell "
                                          "/usr/sbin/nologin ")
            + kUser + " >/dev/null 2>&1";
        // A failing useradd is no error if the user exists by now: a test running in parallel may
        // have made it between the first lookup and this command.
        if (system(command.c_str()) != 0 && !getpwnam(kUser)) {
            *why = std::string("cannot make the user ") + kUser;
            return false;
        }
    }
    passwd* entry = getpwnam(kUser);
    if (!entry) {
        *why = std::string("no user ") + kUser;
        return false;
    }
    *uid = entry->pw_uid;
    *gid = entry->pw_gid;
    return true;
}

SwayDesk::~SwayDesk()
{
    // The order matters. Closing the write end leaves the pipe without a writer, and the helper
    // gets two seconds to end before it is killed. The compositor it is connected to goes next,
    // and the folder that holds the sockets of both goes last.
    if (fPointerInput >= 0)
        close(fPointerInput);
    if (fPointer > 0 && !wait_for(fPointer, 2000)) {
        kill(fPointer, SIGKILL);
        waitpid(fPointer, nullptr, 0);
    }
    KillCompositor();
    if (!fRuntime.empty()) {
        std::error_code ignored;
        fs::remove_all(fRuntime, ignored);
    }
}

void SwayDesk::KillCompositor()
{
    // Keeps kill from ever getting 0 or -1, which would signal the caller's own process group or
    // every process it may signal. Setting fSway to -1 below makes a second call, such as the
    // destructor's after a test's own, do nothing.
    if (fSway <= 0)
        return;
    kill(fSway, SIGKILL);
    waitpid(fSway, nullptr, 0);
    fSway = -1;
}

std::vector<std::string> SwayDesk::ClientEnvironment() const
{
    return { "XDG_RUNTIME_DIR=" + fRuntime, "WAYLAND_DISPLAY=" + fSocket, "SWAYSOCK=" + fIpc };
}

pid_t SwayDesk::_Spawn(const std::vector<std::string>& argv, int inFd, int outFd) const
{
    // Before sway runs its sockets are unknown, and an empty SWAYSOCK would be taken as
    // the IPC socket's path.
    std::vector<std::string> environment = { "XDG_RUNTIME_DIR=" + fRuntime };
    if (!fSocket.empty())
        environment = ClientEnvironment();
    environment.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    environment.push_back("HOME=" + fRuntime);
    // Only the compositor reads the WLR_ variables: outputs without a monitor, a start without
    // input devices, and drawing in software, so no graphics card is needed.
    environment.push_back("WLR_BACKENDS=headless");
    environment.push_back("WLR_LIBINPUT_NO_DEVICES=1");
    environment.push_back("WLR_RENDERER=pixman");
    ChildSpec spec;
    spec.argv = argv;
    spec.environment = environment;
    spec.inFd = inFd;
    spec.outFd = outFd;
    spec.errFd = outFd;
    spec.uid = fUid;
    spec.gid = fGid;
    return spawn_child(spec);
}

bool SwayDesk::Start(std::string* why, const std::string& scale, int width)
{
    fScale = scale;
    fOutputWidth = width;
    const int kWidth = width;
    if (!FindOrMakeUser(&fUid, &fGid, why))
        return false;
    char pattern[] = "/tmp/calventide-sway.XXXXXX";
    if (!mkdtemp(pattern)) {
        *why = "mkdtemp failed";
        return false;
    }
    fRuntime = pattern;
    std::string picture = fRuntime + "/desktop.png";
    std::string config = fRuntime + "/config";
    std::string log = fRuntime + "/sway.log";
    std::vector<uint32_t> desktop(size_t(kWidth) * kHeight);
    // Each pixel is a function of its position, packed as 0x00rrggbb, so any point of a later grab
    // can be checked by calling DesktopColour with the same coordinates.
    for (int y = 0; y < kHeight; y++) {
        for (int x = 0; x < kWidth; x++) {
            Rgb c = e2e::DesktopColour(x, y);
            desktop[size_t(y) * kWidth + size_t(x)] = uint32_t(c.r << 16 | c.g << 8 | c.b);
        }
    }
    if (!png_writer::write(picture, kWidth, kHeight, png_writer::Pixels::kXrgb32, desktop.data(),
            size_t(kWidth) * 4)) {
        *why = "cannot write the desktop picture";
        return false;
    }
    std::ofstream(config) << "output HEADLESS-1 mode " << kWidth << "x" << kHeight
                          << " position 0 0" << (scale.empty() ? "" : " scale " + scale) << " bg "
                          << picture << " stretch\n"
                          << "xwayland disable\n";
    // sway runs as the other user and could not enter a folder mkdtemp made for this one. The log
    // is not in the list because it is opened here and handed over as a descriptor.
    for (const std::string& path : { fRuntime, picture, config }) {
        if (chown(path.c_str(), fUid, fGid) != 0) {
            *why = "cannot give " + path + " to " + kUser;
            return false;
        }
    }
    // The XDG rules ask for a runtime folder owned by its user and closed to others, hence this
    // mode after the change of owner.
    chmod(fRuntime.c_str(), 0700);
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    fSway = _Spawn({ "sway", "-c", config }, -1, logFd);
    close(logFd);

    // The compositor's sockets appear in the runtime folder when it is ready; the wait
    // also wakes when sway ends (its pidfd becomes readable).
    auto sockets = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(fRuntime)) {
            std::string name = entry.path().filename().string();
            // Leaves out plain files such as the lock file beside the display's socket
            // (wayland-1.lock next to wayland-1), whose name has the same prefix.
            if (!entry.is_socket())
                continue;
            // The display is kept as a bare name, which clients look up in XDG_RUNTIME_DIR, while
            // SWAYSOCK needs the whole path.
            if (name.rfind("wayland-", 0) == 0)
                fSocket = name;
            else if (name.rfind("sway-ipc.", 0) == 0)
                fIpc = entry.path().string();
        }
        return !fSocket.empty() && !fIpc.empty();
    };
    int ending = int(syscall(SYS_pidfd_open, fSway, 0));
    bool up = wait_in_folder(fRuntime, sockets, 20000, ending);
    if (ending >= 0)
        close(ending);
    // Sockets alone do not prove that sway lives, as it can end right after making them, so its
    // exit is looked for as well.
    if (!up || wait_for(fSway, 0)) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        *why = "sway did not start: " + text.substr(text.size() > 2000 ? text.size() - 2000 : 0);
        fSway = -1;
        return false;
    }

    // The virtual pointer and keyboard, held until the desk ends.
    int pipeFds[2];
    // Close-on-exec keeps the write end out of every child started later. A copy held by one of
    // them would keep the pipe open after the destructor closes this one.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *why = "pipe failed";
        return false;
    }
    // A copy the user can reach, wherever the build tree is.
    std::string helper = fRuntime + "/input_devices";
    std::error_code error;
    fs::copy_file(WAYLAND_E2E_INPUT_DEVICES, helper, error);
    if (error || chmod(helper.c_str(), 0755) != 0) {
        *why = "cannot copy the input devices' helper";
        return false;
    }
    fPointer = _Spawn({ helper }, pipeFds[0], -1);
    // The helper has its own copy of the read end; only the write end stays here, for as long as
    // the desk lives.
    close(pipeFds[0]);
    fPointerInput = pipeFds[1];

    // Ready when the picture is on the screen and the seat has a pointer and a keyboard.
    Clock::time_point start = Clock::now();
    for (;;) {
        // Seat capabilities are bits, pointer 1 and keyboard 2, so 3 means both are there. The
        // grab comes only after that test passes, and the three Pixel calls read that one grab:
        // two points at the top left and one near the bottom right corner, so a half-drawn picture
        // is unlikely to pass.
        if (Run({ "sh", "-c", "swaymsg -t get_seats | grep -q '\"capabilities\": 3'" }) == 0
            && Grab() && Pixel(10, 10) == e2e::DesktopColour(10, 10)
            && Pixel(100, 10) == e2e::DesktopColour(100, 10)
            && Pixel(fOutputWidth - 10, 1190) == e2e::DesktopColour(fOutputWidth - 10, 1190))
            return true;
        if (Clock::now() - start > std::chrono::seconds(20)) {
            *why = "sway never showed the desktop picture with a pointer and a keyboard";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool SwayDesk::AddOutput(std::string* why, int x, bool waitForBackground)
{
    // The "--" keeps swaymsg from reading a negative position such as -800 as an option of its
    // own.
    if (Run({ "swaymsg", "create_output" }) != 0
        || Run({ "swaymsg", "--", "output", "HEADLESS-2", "mode", "800x600", "position",
               std::to_string(x), "0", "bg", "#ff0000", "solid_color" })
            != 0) {
        *why = "sway would not make a second output";
        return false;
    }
    Clock::time_point start = Clock::now();
    if (!waitForBackground)
        return true;
    // A grab covers all outputs, starting at the leftmost. With x = -800 the image begins with the
    // second output, so column 100 lies in it; with x = 1600, column 1700 is 100 pixels into it.
    int seen = x < 0 ? 100 : 1700;
    while (!(Grab() && Pixel(seen, 100) == Rgb { 255, 0, 0 })) {
        if (Clock::now() - start > std::chrono::seconds(20)) {
            *why = "the second output never showed its background";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int SwayDesk::Run(const std::vector<std::string>& argv, int timeoutMs) const
{
    pid_t pid = _Spawn(argv, -1, -1);
    if (pid < 0)
        return -1;
    std::optional<int> status = wait_for(pid, timeoutMs);
    // Killed and then reaped, so no zombie stays behind. The caller sees the same -1 as for a
    // program that could not be started.
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return *status;
}

void SwayDesk::MovePointer(int x, int y) const
{
    Run({ "swaymsg", "seat", "seat0", "cursor", "set", std::to_string(x), std::to_string(y) });
}

void SwayDesk::Click(int x, int y) const
{
    // Each Run returns only after its swaymsg has ended, so sway gets the move, the press and the
    // release in this order.
    MovePointer(x, y);
    Run({ "swaymsg", "seat", "seat0", "cursor", "press", "button1" });
    Run({ "swaymsg", "seat", "seat0", "cursor", "release", "button1" });
}

void SwayDesk::Keys(const std::vector<std::string>& keysyms) const
{
    // One wtype types the whole list in order: Tab and Return become "wtype -k Tab -k Return".
    std::vector<std::string> argv = { "wtype" };
    for (const std::string& keysym : keysyms)
        argv.insert(argv.end(), { "-k", keysym });
    Run(argv);
}

void SwayDesk::Hold(const std::string& keysym, int ms) const
{
    // Press, sleep, release within one process. The time held counts against Run's default time
    // limit, past which wtype is killed before it releases the key.
    Run({ "wtype", "-P", keysym, "-s", std::to_string(ms), "-p", keysym });
}

bool SwayDesk::Grab()
{
    // As a PPM: no compression to pay for on either side, which matters when many desks
    // grab at once.
    std::string path = fRuntime + "/grab.ppm";
    // At the output's own scale: the image is then its pixels, not a resampled copy.
    std::vector<std::string> argv = { "grim", "-t", "ppm" };
    if (!fScale.empty())
        argv.insert(argv.end(), { "-s", fScale });
    argv.push_back(path);
    // On failure the pixels and size of the previous grab stay as they were.
    if (Run(argv) != 0)
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more would eat
    // pixel bytes that happen to look like whitespace.
    in.get();
    bool read = in && magic == "P6" && maximum == 255 && width > 0 && height > 0;
    if (read) {
        std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
        read = bool(in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size())));
        fPixels.resize(size_t(width) * size_t(height));
        // Three bytes become one 0x00rrggbb value, the layout Pixel takes apart and SavePng
        // writes: 18, 52, 86 gives 0x123456.
        for (size_t i = 0; read && i < fPixels.size(); i++)
            fPixels[i] = uint32_t(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
        fWidth = width;
        fHeight = height;
    }
    unlink(path.c_str());
    return read;
}

Rgb SwayDesk::Pixel(int x, int y) const
{
    // No grabbed colour has a channel of -1, so a comparison outside the image fails instead of
    // reading past the buffer.
    if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
        return Rgb { -1, -1, -1 };
    uint32_t p = fPixels[size_t(y) * size_t(fWidth) + size_t(x)];
    return Rgb { int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff) };
}

bool SwayDesk::SavePng(const std::string& path) const
{
    // Saves the last grab rather than taking a new one, so the file shows what the checks before
    // it saw; false when nothing has been grabbed.
    return !fPixels.empty()
        && png_writer::write(
            path, fWidth, fHeight, png_writer::Pixels::kXrgb32, fPixels.data(), size_t(fWidth) * 4);
}

} // namespace wayland_e2e
