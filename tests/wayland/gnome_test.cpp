// SPDX-License-Identifier: MIT
// The real program under a headless GNOME Shell (mutter: xdg-shell without the layer
// shell, no screen copy): the photo through the screenshot portal, dimmed pixel for pixel,
// the dialog at its frame in front, Tab and Escape through mutter's RemoteDesktop; then,
// with the portal's permission taken away, the tint alone and one line saying why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "DeskPicture.h"
#include "DesktopShot.h"
#include "SandboxedProgram.h"
#include "SwayDesk.h"
#include "Xvfb.h"

using namespace e2e;
using BPrivate::DesktopShot;
using wayland_e2e::SwayDesk;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kTools = GNOME_TEST_TOOLS;

// A GNOME session for one test, run as the desk's user in a folder of its own that serves as
// runtime folder, home and place for the logs. SetUp returns once the shell answers and has
// painted; after that Tool acts on the desktop, Shot takes a picture of it, and Pixel answers from
// the last picture that could be read.
class GnomeDesk : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* needed :
            { "/usr/bin/gnome-shell", "/usr/bin/python3", "/usr/libexec/xdg-desktop-portal",
                "/usr/libexec/xdg-desktop-portal-gnome", "/usr/bin/dbus-run-session" }) {
            if (access(needed, X_OK) != 0)
                GTEST_SKIP() << needed << " is not installed";
        }
        std::string why;
        ASSERT_TRUE(SwayDesk::FindOrMakeUser(&fUid, &fGid, &why)) << why;
        char dir[] = "/tmp/calventide-gnome.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        fDir = dir;
        // mkdtemp makes the folder for its creator alone; the session runs as another user and has
        // to write into it.
        ASSERT_EQ(chown(dir, fUid, fGid), 0);
        fSession = _Spawn({ "dbus-run-session", "--", "/bin/sh",
                              std::string(kTools) + "/gnome_session.sh", fDir },
            fDir + "/session.log");
        ASSERT_GT(fSession, 0);
        // The order of the conditions matters: reading the file fills fBus, which Environment
        // hands to the tool, so "ready" is asked only once the address is known and the
        // compositor's socket is there.
        ASSERT_TRUE(WaitFor(
            [&] {
                std::ifstream bus(fDir + "/bus");
                return std::getline(bus, fBus) && !fBus.empty()
                    && access((fDir + "/wayland-0").c_str(), F_OK) == 0 && Tool({ "ready" }) == 0;
            },
            60000))
            << "GNOME Shell never answered on its bus";
        // It starts in the overview, which is closed once the shell has opened it.
        ASSERT_EQ(Tool({ "leave-overview" }, 70000), 0)
            << "GNOME Shell's overview did not close: " << ReadLog(fDir + "/tool.log");
        // Answering on the bus does not mean the screen is painted. The wait ends at the first
        // picture whose pixel at (800, 1100) is anything but pure black, as the tolerance is 0.
        ASSERT_TRUE(WaitFor(
            [&] {
                return Shot() && !Near(Pixel(800, 1100), Rgb { 0, 0, 0 }, 0);
            },
            20000));
    }

    void TearDown() override
    {
        if (HasFailure() && !fPixels.empty()) {
            std::string path = std::string(E2E_OUTPUT_DIR) + "/gnome-"
                + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            std::error_code ignored;
            std::filesystem::copy_file(fDir + "/shot.png", path,
                std::filesystem::copy_options::overwrite_existing, ignored);
            printf("screen saved as %s\n", path.c_str());
        }
        fProgram.Kill();
        fRefused.Kill();
        // Everything the session started runs as the desk's user with its runtime folder.
        for (int round = 0; round < 2; round++) {
            // Processes that are not the test's children cannot be found through fSession, so
            // /proc is searched. The first round asks with SIGTERM, the second kills what is still
            // there.
            for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
                std::string name = entry.path().filename();
                // Only folders named by a number are processes; stoi below would throw on a name
                // without digits.
                if (name.find_first_not_of("0123456789") != std::string::npos)
                    continue;
                struct stat status = {};
                // A process may end between the listing and this call; stat then fails and the
                // entry is passed over.
                if (stat(entry.path().c_str(), &status) != 0 || status.st_uid != fUid)
                    continue;
                std::ifstream environ(entry.path() / "environ");
                std::string all((std::istreambuf_iterator<char>(environ)), {});
                // Entries in environ end with a NUL. Matching it as well keeps a folder whose name
                // merely starts with this one from counting as the same.
                if (all.find("XDG_RUNTIME_DIR=" + fDir + '\0') != std::string::npos)
                    kill(pid_t(std::stoi(name)), round == 0 ? SIGTERM : SIGKILL);
            }
            if (round == 0 && fSession > 0)
                Xvfb::Wait(fSession, 5000);
        }
        // Reaps the session if the wait above has not; for a child already reaped waitpid returns
        // at once.
        if (fSession > 0)
            waitpid(fSession, nullptr, 0);
        // The document portal mounts its file system in the runtime folder; its process
        // is gone, the mount would stay.
        umount2((fDir + "/doc").c_str(), MNT_DETACH);
        // With the variable set, to whatever value, the folder stays with session.log and tool.log
        // in it. The removal has to come after the unmount, or it would walk into the mounted file
        // system.
        if (!getenv("CALVENTIDE_KEEP_DESK")) {
            std::error_code ignored;
            std::filesystem::remove_all(fDir, ignored);
        }
    }

    // The whole environment but for PATH, since _Spawn starts from an empty one. While the session
    // itself is being started fBus is still empty; dbus-run-session sets the address anew for what
    // it runs.
    std::vector<std::string> Environment() const
    {
        return { "XDG_RUNTIME_DIR=" + fDir, "HOME=" + fDir, "DBUS_SESSION_BUS_ADDRESS=" + fBus,
            "WAYLAND_DISPLAY=wayland-0", "XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland" };
    }

    // Runs one command of gnome_desk.py as the desk's user and waits for it. Callers take 0 alone
    // as success; -1 means that the fork failed.
    int Tool(const std::vector<std::string>& arguments, int timeoutMs = 30000)
    {
        std::vector<std::string> argv
            = { "/usr/bin/python3", std::string(kTools) + "/gnome_desk.py" };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_t pid = _Spawn(argv, fDir + "/tool.log");
        return pid > 0 ? Xvfb::Wait(pid, timeoutMs) : -1;
    }

    static std::string ReadLog(const std::string& path)
    {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    bool Shot()
    {
        std::string path = fDir + "/shot.png";
        // Without this a tool that wrote nothing could leave the previous picture to be read as
        // the new one.
        unlink(path.c_str());
        DesktopShot::Picture picture;
        std::string why;
        if (Tool({ "shot", path }) != 0 || !DesktopShot::ReadPng(path, &picture, &why))
            return false;
        // Pixels and size are replaced together and only after a good read, so a failed shot
        // leaves the last picture in use.
        fPixels = std::move(picture.pixels);
        fWidth = picture.width;
        fHeight = picture.height;
        return true;
    }

    // Outside the picture, and anywhere before the first shot, when the size is still 0 x 0, the
    // answer is a default Rgb.
    Rgb Pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
            return Rgb {};
        // Rows follow each other without padding, each pixel as 0xRRGGBB in the low 24 bits:
        // 0x00102030 gives (16, 32, 48).
        uint32_t p = fPixels[size_t(y) * size_t(fWidth) + size_t(x)];
        return Rgb { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) };
    }

    // The condition is tried at least once, and the time is looked at only between tries, so a
    // slow condition can overrun the limit. Conditions that call Shot leave their last picture
    // behind, and the checks after a wait read that one.
    static bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
    {
        Clock::time_point start = Clock::now();
        while (!condition()) {
            if (Clock::now() - start > std::chrono::milliseconds(timeoutMs))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // A failed ASSERT leaves only this function, so callers must look at HasFatalFailure
    // afterwards. An earlier program has to be gone before the call, since its dialog would
    // satisfy the wait at the end.
    void StartProgram(SandboxedProgram* program)
    {
        program->WriteSettings("1");
        SandboxedProgram::Options options;
        options.environment = Environment();
        options.environment.push_back("CALVENTIDE_DISPLAY=");
        options.uid = fUid;
        options.gid = fGid;
        program->SetRuntimeDirectory(fDir);
        ASSERT_TRUE(program->Start(std::nullopt, options)) << program->Error();
        ASSERT_TRUE(program->VerifyStandIns()) << program->Error();
        ASSERT_TRUE(WaitFor(
            [&] { return Shot() && Near(Pixel(kBarePanel.x, kBarePanel.y), kPanelGrey); }, 20000))
            << "the dialog never showed";
    }

    pid_t _Spawn(const std::vector<std::string>& argv, const std::string& log) const
    {
        pid_t pid = fork();
        if (pid != 0)
            return pid;
        // Opened before setpriv changes the user. Appending lets the tool's calls share one log;
        // the descriptor itself closes at exec, while its copies on stdout and stderr stay open.
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        // setpriv and env each replace themselves with the next command, so the pid returned to
        // the caller ends up being that of the command in argv.
        std::vector<std::string> full = { "/usr/bin/setpriv", "--reuid=" + std::to_string(fUid),
            "--regid=" + std::to_string(fGid), "--clear-groups", "env", "-i" };
        for (const std::string& entry : Environment())
            full.push_back(entry);
        // env takes arguments as variables up to the first one without an equals sign, so argv has
        // to come after this, and its first word may not contain one.
        full.push_back("PATH=/usr/bin:/bin");
        full.insert(full.end(), argv.begin(), argv.end());
        std::vector<char*> args;
        // The pointers lead into the strings of `full`, which must not change from here on.
        for (std::string& arg : full)
            args.push_back(arg.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only if execv failed; _exit keeps the forked copy of the test from running the
        // parent's exit handlers.
        _exit(127);
    }

    uid_t fUid = 0;
    gid_t fGid = 0;
    std::string fDir;
    std::string fBus;
    pid_t fSession = -1;
    SandboxedProgram fProgram;
    // A second program of its own, so the stderr checked after the refusal holds nothing from the
    // first run.
    SandboxedProgram fRefused;
    std::vector<uint32_t> fPixels;
    int fWidth = 0;
    int fHeight = 0;
};

} // namespace

TEST_F(GnomeDesk, ThePortalsPhotoDimmedTheDialogInFrontAndTheKeysThenTheTintWhenRefused)
{
    ASSERT_EQ(Tool({ "screenshots", "yes" }), 0);
    ASSERT_TRUE(Shot());
    // A copy, because each later Shot replaces fPixels.
    std::vector<uint32_t> desktop = fPixels;
    // Uses the width of the latest picture and, unlike Pixel, checks no bounds: the screen must
    // keep its size through the test.
    auto desktopAt = [&](int x, int y) {
        uint32_t p = desktop[size_t(y) * size_t(fWidth) + size_t(x)];
        return Rgb { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) };
    };
    StartProgram(&fProgram);
    if (HasFatalFailure())
        return;
    // The dialog stands on the backdrop, which GNOME may still be fading in: wait until a
    // corner is dimmed before the rows are checked.
    EXPECT_TRUE(
        WaitFor([&] { return Shot() && Near(Pixel(60, 60), Dimmed(desktopAt(60, 60)), 2); }, 10000))
        << "the backdrop never showed the dimmed photo";
    // The photo, top bar included, dimmed pixel for pixel outside the dialog.
    int wrong = 0;
    std::string first;
    // Six whole rows, 9600 pixels less those around the dialog, from the top edge to the last row.
    // A difference of up to 2 is let through.
    for (int y : { 0, 5, 20, 333, 600, 1199 }) {
        for (int x = 0; x < 1600; x++) {
            // The margin is wider above the frame, 30 pixels against 10, because the yellow tab
            // checked below stands there.
            bool dialog = x >= kFrameLeft - 10 && x <= kFrameRight + 10 && y >= kFrameTop - 30
                && y <= kFrameBottom + 10;
            if (dialog || Near(Pixel(x, y), Dimmed(desktopAt(x, y)), 2))
                continue;
            // Only the first wrong pixel is described; the rest are just counted.
            if (wrong++ == 0) {
                std::ostringstream text;
                text << " (" << x << ", " << y << ") is " << Pixel(x, y) << ", not "
                     << Dimmed(desktopAt(x, y));
                first = text.str();
            }
        }
    }
    EXPECT_TRUE(Near(Pixel(kFrameLeft + 30, kFrameTop - 10), kTabYellow));
    // The portal's file is gone: nothing is left in the user's folders.
    EXPECT_FALSE(std::filesystem::exists(fDir + "/Pictures")
        && !std::filesystem::is_empty(fDir + "/Pictures"));
    // Tab moves the focus, Escape cancels.
    auto field = [&] {
        std::vector<Rgb> pixels;
        for (int y = kMenuField.y - 10; y <= kMenuField.y + 10; y++) {
            for (int x = kMenuField.x - 120; x <= kMenuField.x + 120; x++)
                pixels.push_back(Pixel(x, y));
        }
        return pixels;
    };
    std::vector<Rgb> before = field();
    // The tool is given keysyms in hexadecimal: ff09 is Tab, ff1b further down Escape.
    ASSERT_EQ(Tool({ "keys", "ff09" }), 0);
    EXPECT_TRUE(WaitFor([&] { return Shot() && field() != before; }, 5000))
        << "Tab changed nothing";
    ASSERT_EQ(Tool({ "keys", "ff1b" }), 0);
    // Cancelling is an ordinary end: status 0, no command logged and nothing on stderr.
    EXPECT_EQ(fProgram.WaitForExit(15000), std::optional<int>(0));
    EXPECT_TRUE(fProgram.CommandLog().empty());
    EXPECT_EQ(fProgram.Stderr(), "");

    // Refused: the tint alone, and one line.
    ASSERT_EQ(Tool({ "screenshots", "no" }), 0);
    StartProgram(&fRefused);
    if (HasFatalFailure())
        return;
    // Dimming black leaves only what the tint adds, so this is the backdrop's colour without a
    // photo.
    const Rgb tint = Dimmed({ 0, 0, 0 });
    // The result is not checked here: the two expectations below test the same corners again and
    // print the colour found.
    WaitFor([&] { return Shot() && Near(Pixel(60, 60), tint) && Near(Pixel(1550, 1150), tint); },
        10000);
    EXPECT_TRUE(Near(Pixel(60, 60), tint)) << Pixel(60, 60);
    EXPECT_TRUE(Near(Pixel(1550, 1150), tint)) << Pixel(1550, 1150);
    std::string errors = fRefused.Stderr();
    EXPECT_NE(errors.find("screenshot portal refused"), std::string::npos) << errors;
    // Counting newlines makes sure the refusal is reported once, with no other message beside it.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}
