// SPDX-License-Identifier: MIT
// The real program under weston, a compositor with xdg-shell and no layer shell, nested in
// an Xvfb so that X keys reach it: the program takes Wayland by itself, covers the output
// with the tint (weston has no screen copy and the test no desktop bus, so it says why in
// one line), shows the dialog at its frame in front, and the keyboard works it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "DeskPicture.h"
#include "SandboxedProgram.h"
#include "SwayDesk.h"
#include "Xvfb.h"

using namespace e2e;
using wayland_e2e::SwayDesk;

namespace {

class WestonDesk : public testing::Test {
protected:
    void SetUp() override
    {
        if (access("/usr/bin/weston", X_OK) != 0)
            GTEST_SKIP() << "weston is not installed";
        std::string why;
        ASSERT_TRUE(SwayDesk::FindOrMakeUser(&fUid, &fGid, &why)) << why;
        Xvfb::Options options;
        options.width = 1600;
        options.height = 1200;
        ASSERT_TRUE(fX.Start(options)) << fX.Error();
        char dir[] = "/tmp/calventide-weston.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        fRuntime = dir;
        ASSERT_EQ(chown(dir, fUid, fGid), 0);
        std::string config = fRuntime + "/weston.ini";
        FILE* file = fopen(config.c_str(), "w");
        ASSERT_TRUE(file);
        fputs("[core]\nidle-time=0\n[shell]\nbackground-color=0xff808080\n", file);
        fclose(file);
        std::string log = fRuntime + "/weston.log";
        fWeston = fork();
        if (fWeston == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            dup2(out, 1);
            dup2(out, 2);
            std::string uid = "--reuid=" + std::to_string(fUid);
            std::string gid = "--regid=" + std::to_string(fGid);
            std::string runtime = "XDG_RUNTIME_DIR=" + fRuntime;
            std::string home = "HOME=" + fRuntime;
            std::string display = "DISPLAY=" + fX.Name();
            std::string configArg = "--config=" + config;
            execl("/usr/bin/setpriv", "setpriv", uid.c_str(), gid.c_str(), "--clear-groups", "env",
                "-i", "PATH=/usr/bin:/bin", runtime.c_str(), home.c_str(), display.c_str(),
                "weston", "--backend=x11-backend.so", "--width=1600", "--height=1200",
                "--use-pixman", "--socket=wl-weston", configArg.c_str(),
                static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(fWeston, 0);
        // Ready once its grey desktop is on the X screen, looked at away from the middle,
        // where weston draws its pointer once the X pointer is found over its window.
        ASSERT_TRUE(WaitForScreen([&] {
            return Pixel(400, 900) == Rgb { 128, 128, 128 }
                && Pixel(1200, 300) == Rgb { 128, 128, 128 };
        })) << "weston never showed its desktop";
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::string path = std::string(E2E_OUTPUT_DIR) + "/weston-"
                + testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            if (fX.IsRunning() && fX.SavePng(path))
                printf("screen saved as %s\n", path.c_str());
        }
        fProgram.Kill();
        if (fWeston > 0) {
            kill(fWeston, SIGTERM);
            if (Xvfb::Wait(fWeston, 5000) < -1)
                kill(fWeston, SIGKILL);
            waitpid(fWeston, nullptr, WNOHANG);
        }
        fX.Stop();
        if (!fRuntime.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(fRuntime, ignored);
        }
    }

    Rgb Pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= fWidth || y >= fHeight)
            return Rgb {};
        uint32_t p = fPixels[size_t(y) * size_t(fWidth) + size_t(x)];
        return Rgb { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) };
    }

    bool WaitForScreen(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (fX.Screenshot(&fPixels, &fWidth, &fHeight) && condition())
                return true;
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    Xvfb fX;
    uid_t fUid = 0;
    gid_t fGid = 0;
    std::string fRuntime;
    pid_t fWeston = -1;
    SandboxedProgram fProgram;
    std::vector<uint32_t> fPixels;
    int fWidth = 0;
    int fHeight = 0;
};

} // namespace

TEST_F(WestonDesk, TheDialogStandsInFrontOfTheTintAndTheKeysWorkIt)
{
    fProgram.WriteSettings("1");
    SandboxedProgram::Options options;
    // No CALVENTIDE_DISPLAY and no DISPLAY: the program finds the compositor itself.
    options.environment
        = { "XDG_RUNTIME_DIR=" + fRuntime, "WAYLAND_DISPLAY=wl-weston", "CALVENTIDE_DISPLAY=" };
    options.uid = fUid;
    options.gid = fGid;
    fProgram.SetRuntimeDirectory(fRuntime);
    ASSERT_TRUE(fProgram.Start(std::nullopt, options)) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    const Rgb tint = Dimmed({ 0, 0, 0 });
    // The tint over the whole output, weston's panel included, and the dialog at its frame
    // in front.
    ASSERT_TRUE(WaitForScreen([&] {
        return Near(Pixel(kBarePanel.x, kBarePanel.y), kPanelGrey) && Near(Pixel(60, 60), tint)
            && Near(Pixel(1550, 1150), tint);
    })) << "the dialog and the tint never showed";
    EXPECT_TRUE(Near(Pixel(kFrameLeft + 30, kFrameTop - 10), kTabYellow));
    EXPECT_TRUE(Near(Pixel(kFrameLeft - 20, kFrameTop + 120), tint));
    // Tab moves the focus (the field's look changes), Escape cancels.
    auto field = [&] {
        std::vector<Rgb> pixels;
        for (int y = kMenuField.y - 10; y <= kMenuField.y + 10; y++) {
            for (int x = kMenuField.x - 120; x <= kMenuField.x + 120; x++)
                pixels.push_back(Pixel(x, y));
        }
        return pixels;
    };
    std::vector<Rgb> before = field();
    fX.Run({ "xdotool", "key", "Tab" });
    bool moved = WaitForScreen([&] { return field() != before; }, 5000);
    fX.Run({ "xdotool", "key", "Escape" });
    EXPECT_EQ(fProgram.WaitForExit(15000), std::optional<int>(0));
    EXPECT_TRUE(moved) << "Tab changed nothing";
    EXPECT_TRUE(fProgram.CommandLog().empty());
    std::string errors = fProgram.Stderr();
    EXPECT_NE(errors.find("offers no screen copy"), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}
