// SPDX-License-Identifier: MIT
// The real program under KWin (the layer shell without screen copy), nested in an Xvfb so
// that X keys reach it: the dialog at its frame over the backdrop, and the keyboard kept
// by the dialog when a window opened after the start takes it, or Alt+Tab does; that
// window stays behind and gets no keys. The nested KWin has no screenshots to give, so
// the backdrop is the tint alone and one line says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "DeskPicture.h"
#include "PngWriter.h"
#include "SandboxedProgram.h"
#include "SwayDesk.h"
#include "Xvfb.h"

using namespace e2e;
using wayland_e2e::SwayDesk;

namespace {

using Clock = std::chrono::steady_clock;

// The tests' desktop picture, `width` by `height`, as a PNG.
bool WriteDeskPicture(const std::string& path, int width, int height)
{
    // Rows are packed with no padding, so pixel (x, y) sits at y * width + x and the stride handed
    // to the writer is exactly width * 4 bytes.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            Rgb c = DesktopColour(x, y);
            // Red goes in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: a colour of 51, 102,
            // 153 becomes 0x00336699. Pixel() takes screen pixels apart in the same layout.
            pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(c.r << 16 | c.g << 8 | c.b);
        }
    }
    return png_writer::write(
        path, width, height, png_writer::Pixels::kXrgb32, pixels.data(), size_t(width) * 4);
}

// Each test calls StartKWin first, which fills fUid, fGid, fDir and fBus; the other methods depend
// on these. Whether fX runs decides the rest: with it, screenshots and keys go through the Xvfb,
// and without it Shot() asks KWin through a helper script. TearDown ends the program, then the
// session, then the Xvfb.
class KWinDesk : public testing::Test {
protected:
    // Starts KWin nested in an Xvfb, or on its virtual output.
    void StartKWin(bool nested)
    {
        for (const char* needed :
            { "/usr/bin/kwin_wayland", "/usr/bin/weston-eventdemo", "/usr/bin/dbus-run-session" }) {
            if (access(needed, X_OK) != 0)
                GTEST_SKIP() << needed << " is not installed";
        }
        std::string why;
        ASSERT_TRUE(SwayDesk::FindOrMakeUser(&fUid, &fGid, &why)) << why;
        // The Xvfb has to run before the session is spawned, because Environment() adds DISPLAY
        // only while it does.
        if (nested) {
            Xvfb::Options options;
            options.width = 1600;
            options.height = 1200;
            ASSERT_TRUE(fX.Start(options)) << fX.Error();
        }
        char dir[] = "/tmp/calventide-kwin.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        fDir = dir;
        // A copy keeps the name KWin finds its plugins by, and loses the file capability.
        std::filesystem::create_directory(fDir + "/bin");
        std::filesystem::copy_file("/usr/bin/kwin_wayland", fDir + "/bin/kwin_wayland");
        // mkdtemp makes the folder for its owner alone, so it has to be handed to the desk's user
        // before anything runs as that user.
        for (const std::string& path : { fDir, fDir + "/bin", fDir + "/bin/kwin_wayland" })
            ASSERT_EQ(chown(path.c_str(), fUid, fGid), 0);
        // fBus is still empty here, so this one command starts without a bus address;
        // dbus-run-session makes the bus.
        fSession = _Spawn({ "dbus-run-session", "--", "/bin/sh",
                              std::string(KWIN_TEST_TOOLS) + "/kwin_session.sh", fDir,
                              fDir + "/bin/kwin_wayland", nested ? "nested" : "virtual" },
            fDir + "/session.log");
        ASSERT_GT(fSession, 0);
        // Both signs are needed: the first line of the bus file, which lands in fBus and which
        // _Spawn passes on from then on, and the wl-kwin socket that clients connect to.
        ASSERT_TRUE(WaitFor(
            [&] {
                std::ifstream bus(fDir + "/bus");
                return std::getline(bus, fBus) && !fBus.empty()
                    && access((fDir + "/wl-kwin").c_str(), F_OK) == 0;
            },
            60000))
            << "KWin never made its socket";
    }

    void TearDown() override
    {
        // The picture has to be taken before anything is killed, while the screen still shows what
        // failed. Only the nested desk has one to save.
        if (HasFailure() && fX.IsRunning()) {
            std::string path = std::string(E2E_OUTPUT_DIR) + "/kwin-"
                + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            if (fX.SavePng(path))
                printf("screen saved as %s\n", path.c_str());
        }
        fProgram.Kill();
        // Everything the session started runs as the desk's user with its runtime folder.
        for (int round = 0; round < 2; round++) {
            // The first round sends SIGTERM and gives the session up to 5 seconds to end; the
            // second sends SIGKILL to whatever still matches. Processes are found by owner and
            // environment rather than by parent, so those that have left the session's process
            // tree are found too.
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                std::string name = entry.path().filename();
                if (name.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                struct stat status = {};
                if (stat(entry.path().c_str(), &status) != 0 || status.st_uid != fUid)
                    continue;
                std::ifstream environ(entry.path() / "environ");
                std::string all((std::istreambuf_iterator<char>(environ)), {});
                // Entries in environ end in a NUL byte, and searching for it as well makes the
                // match exact: a folder ending in "abc" does not match one ending in "abcd".
                if (all.find("XDG_RUNTIME_DIR=" + fDir + '\0') != std::string::npos)
                    kill(pid_t(std::stoi(name)), round == 0 ? SIGTERM : SIGKILL);
            }
            if (round == 0 && fSession > 0)
                Xvfb::Wait(fSession, 5000);
        }
        if (fSession > 0)
            waitpid(fSession, nullptr, 0);
        // The Xvfb goes after the session, so that a nested KWin does not lose its X server while
        // it is still shutting down.
        fX.Stop();
        // With CALVENTIDE_KEEP_DESK set, the folder stays behind with its logs. The error code
        // overload keeps a failed removal from throwing out of the teardown.
        if (!getenv("CALVENTIDE_KEEP_DESK")) {
            std::error_code ignored;
            std::filesystem::remove_all(fDir, ignored);
        }
    }

    // _Spawn clears the inherited environment, so what a command needs from it has to be listed
    // here, apart from PATH and the bus address, which _Spawn adds itself.
    std::vector<std::string> Environment() const
    {
        std::vector<std::string> environment = { "XDG_RUNTIME_DIR=" + fDir, "HOME=" + fDir,
            "XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=wayland" };
        if (fX.IsRunning())
            environment.push_back("DISPLAY=" + fX.Name());
        return environment;
    }

    Rgb Pixel(int x, int y) const
    {
        // Before the first successful Shot() the size is 0 by 0, so every position counts as
        // outside and gives the default colour.
        if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
            return Rgb {};
        // The casts keep the low 8 bits of each shift: 0x00336699 gives 51, 102, 153, and the top
        // byte is ignored.
        uint32_t p = fPixels[size_t(y) * size_t(fWidth) + size_t(x)];
        return Rgb { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) };
    }

    // The screen: the Xvfb's, or KWin's own screenshot of its virtual output.
    bool Shot()
    {
        if (fX.IsRunning())
            return fX.Screenshot(&fPixels, &fWidth, &fHeight);
        std::string path = fDir + "/shot.raw";
        // Without this, a helper that wrote nothing could leave the previous shot to be read as
        // the new one.
        unlink(path.c_str());
        pid_t pid = _Spawn(
            { "/usr/bin/python3", std::string(KWIN_TEST_TOOLS) + "/kwin_desk.py", "shot", path },
            fDir + "/tool.log");
        if (pid <= 0 || Xvfb::Wait(pid, 20000) != 0)
            return false;
        std::ifstream file(path, std::ios::binary);
        int width = 0;
        int height = 0;
        int stride = 0;
        // The file starts with width, height and stride as text. get() takes exactly one newline,
        // so that the next read begins at the first pixel byte even if that byte looks like white
        // space.
        if (!(file >> width >> height >> stride) || file.get() != '\n' || width <= 0 || height <= 0
            || stride < width * 4)
            return false;
        std::vector<uint8_t> bytes(size_t(stride) * size_t(height));
        if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
            return false;
        // Rows are copied one by one to drop their padding: at width 1600 and stride 6464, the
        // last 64 bytes of each row are left out. Up to here a failure leaves the previous picture
        // untouched.
        fPixels.assign(size_t(width) * size_t(height), 0);
        for (int y = 0; y < height; y++)
            memcpy(&fPixels[size_t(y) * size_t(width)], &bytes[size_t(y) * size_t(stride)],
                size_t(width) * 4);
        fWidth = width;
        fHeight = height;
        return true;
    }

    // The condition is tried at once and then about every 50 ms. The time limit is checked only
    // between tries, so a slow condition, such as one that takes a shot, can run past it.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        Clock::time_point start = Clock::now();
        while (!condition()) {
            if (Clock::now() - start > std::chrono::milliseconds(timeoutMs))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    // The dialog as the screen shows it: Tab moves its focus mark somewhere in it.
    std::vector<Rgb> Field() const
    {
        std::vector<Rgb> pixels;
        // Both ends of the frame are included. Leaving out the rest of the screen means that a
        // change elsewhere does not count as a moved focus.
        for (int y = kFrameTop; y <= kFrameBottom; y++) {
            for (int x = kFrameLeft; x <= kFrameRight; x++)
                pixels.push_back(Pixel(x, y));
        }
        return pixels;
    }

    // Tab, until the screen shows the field's look change.
    bool TabMovesTheFocus()
    {
        if (!Shot())
            return false;
        // The look before the key is the reference. If another window has the keyboard, the field
        // stays as it was and the wait ends in false after 5 seconds. The key is sent through the
        // Xvfb, so this needs the nested desk.
        std::vector<Rgb> before = Field();
        fX.Run({ "xdotool", "key", "Tab" });
        return WaitFor([&] { return Shot() && Field() != before; }, 5000);
    }

    // The parent gets the child's pid, or -1 if fork failed; the child never returns from here.
    pid_t _Spawn(const std::vector<std::string>& argv, const std::string& log) const
    {
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        // The log is opened before setpriv changes the user. Appending keeps the output of earlier
        // commands, since each shot writes to the same tool.log. The copies made by dup2 stay open
        // across the exec, while this descriptor closes.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        // The order matters: setpriv switches user and group, env -i empties the environment, the
        // assignments follow, and the first word that is not an assignment is the command.
        std::vector<std::string> full = { "/usr/bin/setpriv", "--reuid=" + std::to_string(fUid),
            "--regid=" + std::to_string(fGid), "--clear-groups", "env", "-i" };
        for (const std::string& entry : Environment())
            full.push_back(entry);
        full.push_back("PATH=/usr/bin:/bin");
        if (!fBus.empty())
            full.push_back("DBUS_SESSION_BUS_ADDRESS=" + fBus);
        full.insert(full.end(), argv.begin(), argv.end());
        // These pointers lead into the strings of `full`, which must not change from here to the
        // exec.
        std::vector<char*> args;
        for (std::string& arg : full)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when the exec fails. _exit ends the child without running the exit handlers
        // it inherited from the test process.
        _exit(127);
    }

    Xvfb fX;
    uid_t fUid = 0;
    gid_t fGid = 0;
    std::string fDir;
    std::string fBus;
    pid_t fSession = -1;
    SandboxedProgram fProgram;
    // The last successful shot, row by row without padding; each Shot() replaces it.
    std::vector<uint32_t> fPixels;
    int fWidth = 0;
    int fHeight = 0;
};

} // namespace

TEST_F(KWinDesk, ThePhotoComesFromScreenShot2DimmedPixelForPixel)
{
    StartKWin(false);
    // A failed ASSERT inside StartKWin leaves only that method, so the test has to stop itself.
    if (HasFatalFailure())
        return;
    // Something known on the screen: a picture in a window of its own.
    std::string picture = fDir + "/desk.png";
    ASSERT_TRUE(WriteDeskPicture(picture, 640, 480)) << picture;
    ASSERT_EQ(chown(picture.c_str(), fUid, fGid), 0);
    pid_t image = _Spawn({ "/usr/bin/env", "WAYLAND_DISPLAY=wl-kwin", "weston-image", picture },
        fDir + "/image.log");
    ASSERT_GT(image, 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!Shot())
                return false;
            int white = 0;
            // Every seventh pixel in both directions is looked at, one in 49, so more than 500
            // hits stand for roughly 24,500 white pixels.
            for (int y = 0; y < fHeight; y += 7) {
                for (int x = 0; x < fWidth; x += 7)
                    white += Pixel(x, y) == Rgb { 255, 255, 255 };
            }
            return white > 500;
        },
        20000))
        << "the picture never showed";
    // A copy, because the shots taken once the dialog is up overwrite fPixels.
    std::vector<uint32_t> desktop = fPixels;
    auto desktopAt = [&](int x, int y) {
        uint32_t p = desktop[size_t(y) * size_t(fWidth) + size_t(x)];
        return Rgb { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) };
    };
    fProgram.WriteSettings("1");
    SandboxedProgram::Options options;
    options.environment = { "XDG_RUNTIME_DIR=" + fDir, "WAYLAND_DISPLAY=wl-kwin",
        "DBUS_SESSION_BUS_ADDRESS=" + fBus, "XDG_CURRENT_DESKTOP=KDE", "CALVENTIDE_DISPLAY=" };
    options.uid = fUid;
    options.gid = fGid;
    fProgram.SetRuntimeDirectory(fDir);
    ASSERT_TRUE(fProgram.Start(std::nullopt, options)) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    ASSERT_TRUE(WaitFor(
        [&] { return Shot() && Near(Pixel(kBarePanel.x, kBarePanel.y), kPanelGrey); }, 20000))
        << "the dialog never showed";
    int wrong = 0;
    std::string first;
    for (int y = 0; y < 1200; y += 3) {
        for (int x = 0; x < 1600; x += 3) {
            // The dialog is left out with a margin of 10 pixels at the sides and below, and 30
            // above, where its yellow tab sticks out of the frame.
            bool dialog = x >= kFrameLeft - 10 && x <= kFrameRight + 10 && y >= kFrameTop - 30
                && y <= kFrameBottom + 10;
            if (dialog || Near(Pixel(x, y), Dimmed(desktopAt(x, y)), 2))
                continue;
            // All mismatches are counted, but only the first is described, which keeps the failure
            // message short.
            if (wrong++ == 0) {
                std::ostringstream text;
                text << " (" << x << ", " << y << ") is " << Pixel(x, y) << ", not "
                     << Dimmed(desktopAt(x, y));
                first = text.str();
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "backdrop pixels that are not the dimmed desktop:" << first;
    EXPECT_TRUE(Near(Pixel(kFrameLeft + 30, kFrameTop - 10), kTabYellow));
    EXPECT_EQ(fProgram.Stderr(), "");
}

TEST_F(KWinDesk, TheDialogKeepsTheKeyboardWhenANewWindowOrAltTabTakesIt)
{
    StartKWin(true);
    if (HasFatalFailure())
        return;
    fProgram.WriteSettings("1");
    SandboxedProgram::Options options;
    options.environment = { "XDG_RUNTIME_DIR=" + fDir, "WAYLAND_DISPLAY=wl-kwin",
        "DBUS_SESSION_BUS_ADDRESS=" + fBus, "XDG_CURRENT_DESKTOP=KDE", "CALVENTIDE_DISPLAY=" };
    options.uid = fUid;
    options.gid = fGid;
    fProgram.SetRuntimeDirectory(fDir);
    ASSERT_TRUE(fProgram.Start(std::nullopt, options)) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    const Rgb tint = Dimmed({ 0, 0, 0 });
    // One point of the panel and two near opposite corners have to match in the same shot, so the
    // wait covers both the dialog and the backdrop around it.
    ASSERT_TRUE(WaitFor(
        [&] {
            return Shot() && Near(Pixel(kBarePanel.x, kBarePanel.y), kPanelGrey)
                && Near(Pixel(60, 60), tint) && Near(Pixel(1550, 1150), tint);
        },
        20000))
        << "the dialog and the tint never showed";
    EXPECT_TRUE(Near(Pixel(kFrameLeft + 30, kFrameTop - 10), kTabYellow));
    // This is the baseline: it shows that Tab reaches the dialog before any other window can take
    // the keyboard.
    EXPECT_TRUE(TabMovesTheFocus()) << "Tab changed nothing at the start";

    // A window of another program opens after the start and draws itself; it writes
    // down the keyboard's focus and every key it gets.
    std::string log = fDir + "/eventdemo.log";
    // stdbuf -oL makes the program write out each line as it comes. Output to a file is otherwise
    // held back in blocks, and logged() would miss events that have already happened.
    pid_t demo = _Spawn({ "/usr/bin/env", "WAYLAND_DISPLAY=wl-kwin", "stdbuf", "-oL",
                            "weston-eventdemo", "--log-redraw", "--log-focus", "--log-key" },
        log);
    ASSERT_GT(demo, 0);
    auto logged = [&](const char* word) {
        std::ifstream file(log);
        std::string all((std::istreambuf_iterator<char>(file)), {});
        return all.find(word) != std::string::npos;
    };
    ASSERT_TRUE(WaitFor([&] { return logged("redraw"); }, 20000)) << "the other window never drew";
    // It stays behind the backdrop, and the dialog has the keyboard back.
    EXPECT_TRUE(TabMovesTheFocus()) << "Tab changed nothing once another window opened";
    // The point lies outside the dialog, so the other window would change its colour if it were in
    // front of the backdrop there.
    EXPECT_TRUE(Near(Pixel(200, 150), tint)) << Pixel(200, 150);
    fX.Run({ "xdotool", "key", "alt+Tab" });
    EXPECT_TRUE(TabMovesTheFocus()) << "Tab changed nothing after Alt+Tab";
    fX.Run({ "xdotool", "key", "Escape" });
    // Escape has to end the dialog with status 0, and the empty command log shows that it ran no
    // command.
    EXPECT_EQ(fProgram.WaitForExit(15000), std::optional<int>(0));
    EXPECT_TRUE(fProgram.CommandLog().empty());
    // (Escape's release may reach it once the dialog is gone.)
    EXPECT_FALSE(logged("state: pressed")) << "the other window got keys";
    std::string errors = fProgram.Stderr();
    EXPECT_NE(errors.find("offers no screen copy"), std::string::npos) << errors;
    // Together with the search above, a single newline means that the notice about screen copy is
    // the only line written.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}
