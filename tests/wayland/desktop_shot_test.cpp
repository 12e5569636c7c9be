// SPDX-License-Identifier: MIT
// The desktop screenshot's own parts, without a desktop: the file a portal names, the PNG
// read back as the screen's pixels, and the calls to KWin and the portal against stand-ins
// on a private bus.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "DesktopShot.h"
#include "FileWait.h"
#include "PngWriter.h"

using BPrivate::DesktopShot;

TEST(DesktopShot, OnlyALocalFileUriNamesAPath)
{
    struct Case {
        const char* uri;
        const char* path;
    };
    const Case cases[] = {
        { "file:///tmp/Screenshot.png", "/tmp/Screenshot.png" },
        { "file://localhost/tmp/a.png", "/tmp/a.png" },
        { "file:///home/u/Pictures/Screenshot%20from%202027.png",
            "/home/u/Pictures/Screenshot from 2027.png" },
        { "file:///tmp/100%25.png", "/tmp/100%.png" },
        // A NUL escape would cut the path where it stands.
        { "file:///tmp/a%00/etc/passwd", "" },
        { "file://otherhost/tmp/a.png", "" },
        { "https://example.org/a.png", "" },
        { "/tmp/a.png", "" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopShot::PathOfUri(c.uri), c.path) << c.uri;
}

TEST(DesktopShot, APngIsReadAsTheScreensPixels)
{
    char path[] = "/tmp/desktop-shot-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Three pixels a row, two rows, with a stride wider than the row.
    const uint32_t rgb[]
        = { 0x00ff0000, 0x0000ff00, 0x000000ff, 0, 0x00ffffff, 0x00102030, 0x00000000, 0 };
    std::string error;
    ASSERT_TRUE(png_writer::write(path, 3, 2, png_writer::Pixels::kXrgb32, rgb, 16, &error))
        << error;
    DesktopShot::Picture picture;
    std::string why;
    ASSERT_TRUE(DesktopShot::ReadPng(path, &picture, &why)) << why;
    EXPECT_EQ(picture.width, 3);
    EXPECT_EQ(picture.height, 2);
    ASSERT_EQ(picture.pixels.size(), 6u);
    const uint32_t wanted[] = { 0x00ff0000, 0x0000ff00, 0x000000ff, 0x00ffffff, 0x00102030, 0 };
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(picture.pixels[i] & 0xffffff, wanted[i]) << i;
    // What is not a PNG says so, and the file is left for its owner.
    FILE* file = fopen(path, "w");
    ASSERT_TRUE(file);
    fputs("not a picture", file);
    fclose(file);
    EXPECT_FALSE(DesktopShot::ReadPng(path, &picture, &why));
    EXPECT_NE(why.find(path), std::string::npos) << why;
    unlink(path);
    EXPECT_FALSE(DesktopShot::ReadPng("/nonexistent/shot.png", &picture, &why));
}

namespace {

// A private session bus with stand-ins for KWin's and the portal's screenshot services
// (fake_desktop_bus.py), answering as `mode` says.
class FakeDesktop : public testing::Test {
protected:
    void Start(const std::string& mode)
    {
        for (const char* needed :
            { "/usr/bin/dbus-daemon", "/usr/bin/python3", "/usr/lib/python3/dist-packages/gi" }) {
            if (access(needed, F_OK) != 0)
                GTEST_SKIP() << needed << " is not installed";
        }
        char dir[] = "/tmp/desktop-shot-bus.XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        fDir = dir;
        std::string address = "unix:path=" + fDir + "/bus";
        fBus = Spawn({ "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
            "--address=" + address });
        ASSERT_TRUE(WaitForFile(fDir + "/bus")) << "dbus-daemon never made its socket";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        fService = Spawn({ "/usr/bin/python3", FAKE_DESKTOP_BUS, fDir, mode });
        ASSERT_TRUE(WaitForFile(fDir + "/ready")) << "the stand-in services never came up";
    }

    void TearDown() override
    {
        for (pid_t pid : { fService, fBus }) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (!fDir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(fDir, ignored);
        }
    }

    static pid_t Spawn(std::vector<std::string> argv)
    {
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> args;
            for (std::string& arg : argv)
                args.push_back(arg.data());
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        return pid;
    }

    // The file appears (dbus-daemon's socket, the services' mark) within 10 seconds.
    static bool WaitForFile(const std::string& path) { return wait_for_file(path, 10000); }

    // The stand-ins' picture: column x, row y is (x * 60, y * 100, 200).
    static void ExpectThePicture(const DesktopShot::Picture& picture)
    {
        ASSERT_EQ(picture.width, 4);
        ASSERT_EQ(picture.height, 3);
        ASSERT_EQ(picture.pixels.size(), 12u);
        for (int y = 0; y < 3; y++) {
            for (int x = 0; x < 4; x++) {
                uint32_t wanted = uint32_t(x * 60) << 16 | uint32_t(y * 100) << 8 | 200;
                EXPECT_EQ(picture.pixels[size_t(y * 4 + x)] & 0xffffff, wanted) << x << "," << y;
            }
        }
    }

    std::string fDir;
    pid_t fBus = -1;
    pid_t fService = -1;
};

} // namespace

TEST_F(FakeDesktop, KWinsPixelsAreReadFromThePipeAtTheStrideItGives)
{
    Start("grant");
    if (IsSkipped() || HasFatalFailure())
        return;
    DesktopShot shot;
    std::string why;
    ASSERT_TRUE(shot.Connect(&why)) << why;
    EXPECT_TRUE(shot.HasKWin());
    DesktopShot::Picture picture;
    ASSERT_TRUE(shot.CaptureKWinOutput("Virtual-1", 3000, &picture, &why)) << why;
    ExpectThePicture(picture);
}

TEST_F(FakeDesktop, ThePortalsFileIsReadAndDeleted)
{
    Start("grant");
    if (IsSkipped() || HasFatalFailure())
        return;
    DesktopShot shot;
    std::string why;
    ASSERT_TRUE(shot.Connect(&why)) << why;
    DesktopShot::Picture picture;
    ASSERT_TRUE(shot.CapturePortal(3000, &picture, &why)) << why;
    ExpectThePicture(picture);
    EXPECT_FALSE(std::filesystem::exists(fDir + "/Screenshot.png"));
}

TEST_F(FakeDesktop, APortalThatRefusesOrNeverAnswersGivesNoPictureAndSaysWhy)
{
    struct Case {
        const char* mode;
        const char* said;
    };
    for (const Case& c : { Case { "refuse", "refused" }, Case { "silent", "did not answer" } }) {
        Start(c.mode);
        if (IsSkipped() || HasFatalFailure())
            return;
        DesktopShot shot;
        std::string why;
        ASSERT_TRUE(shot.Connect(&why)) << why;
        DesktopShot::Picture picture;
        // A portal that never answers is given up on at the deadline.
        EXPECT_FALSE(shot.CapturePortal(500, &picture, &why)) << c.mode;
        EXPECT_NE(why.find(c.said), std::string::npos) << c.mode << ": " << why;
        TearDown();
        fService = fBus = -1;
        fDir.clear();
    }
}

TEST(DesktopShot, WithoutASessionBusItSaysSo)
{
    const char* old = getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string kept = old ? old : "";
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    DesktopShot shot;
    std::string why;
    DesktopShot::Picture picture;
    // The bus is found missing at the latest when it is first used.
    bool reached = shot.Connect(&why) && shot.CapturePortal(500, &picture, &why);
    EXPECT_FALSE(reached);
    EXPECT_FALSE(why.empty());
    if (old)
        setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}
