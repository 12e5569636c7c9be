// SPDX-License-Identifier: MIT
// The real program where the user has chosen a larger scale or has two monitors: on a
// 3840 x 2160 screen with Xft.dpi at 192 the dialog is twice its size in pixels, its
// content at (700, 400)-(1519, 881), while the backdrop still shows the screen pixel for
// pixel; on two RandR monitors side by side the dialog stands on the primary one.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "DeskTest.h"

using namespace e2e;

namespace {

constexpr Rgb kWhite = { 255, 255, 255 };
constexpr Rgb kSunkenEdge = { 152, 152, 152 };
constexpr Rgb kOutline = { 96, 96, 96 };

class Scaled : public DeskTest {
protected:
    // Starts the program and waits until its dialog's bare panel shows at `panel` and the
    // backdrop at the screen's corner.
    void StartProgramAt(Point panel)
    {
        fProgram.WriteSettings("1");
        ASSERT_TRUE(fProgram.Start(fServer.Name())) << fProgram.Error();
        ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
        ASSERT_TRUE(WaitForScreen([&] {
            return Pixel(panel) == kPanelGrey && Near(Pixel(10, 10), Dimmed(DesktopColour(10, 10)));
        })) << "the dialog is not where it should be; the program's standard error: "
            << fProgram.Stderr();
    }

    // Every pixel of the rows and columns outside `dialog` that are looked at is the
    // dimmed desktop right below it.
    void ExpectBackdropPixelForPixel(int left, int top, int right, int bottom)
    {
        const Xvfb::Options& screen = fServer.CurrentOptions();
        std::string first;
        int wrong = BackdropMismatches([this](int x, int y) { return Pixel(x, y); }, screen.width,
            screen.height, { 0, 63, 64, 333, screen.height / 2, screen.height - 1 },
            { 0, 63, 64, 1919, 1920, screen.width - 1 }, left, top, right, bottom, &first);
        EXPECT_EQ(wrong, 0) << "backdrop pixels that are not the dimmed desktop:" << first;
    }

    // Sets Xft.dpi in the root's resource database, as a desktop does.
    void SetXftDpi(int dpi)
    {
        std::string resources
            = std::string(E2E_OUTPUT_DIR) + "/xft-dpi-" + std::to_string(getpid());
        FILE* file = fopen(resources.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fprintf(file, "Xft.dpi: %d\n", dpi);
        fclose(file);
        EXPECT_EQ(fServer.Run({ "xrdb", "-nocpp", "-merge", resources }), 0);
        unlink(resources.c_str());
    }

    void Cancel(Point button)
    {
        Click(button);
        std::optional<int> status = fProgram.WaitForExit(10000);
        ASSERT_TRUE(status.has_value()) << "Cancel did not end the program";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(fProgram.Stdout(), "");
    }
};

} // namespace

TEST_F(Scaled, At192DotsAnInchTheDialogIsTwiceAsLargeAndItsContentStandsAt700By400)
{
    ASSERT_NO_FATAL_FAILURE(StartDesk(kDesks[0], 3840, 2160));
    // The resolution as a desktop sets it: Xft.dpi in the root's resource database.
    ASSERT_NO_FATAL_FAILURE(SetXftDpi(192));

    ASSERT_NO_FATAL_FAILURE(StartProgramAt({ 700 + 2 * 20, 400 + 2 * 190 }));
    Grab();
    // The content area is (700, 400)-(1519, 881): the banner's white corner at its
    // top-left, the border's sunken edge two pixels thick just outside it, the panel at
    // its bottom-right with the sunken edge's white beyond.
    EXPECT_EQ(Pixel(700, 400), kWhite);
    EXPECT_EQ(Pixel(699, 450), kSunkenEdge);
    EXPECT_EQ(Pixel(698, 450), kSunkenEdge);
    EXPECT_EQ(Pixel(750, 399), kSunkenEdge);
    EXPECT_EQ(Pixel(1519, 881), kPanelGrey);
    EXPECT_EQ(Pixel(1520, 881), kWhite);
    EXPECT_EQ(Pixel(1519, 882), kWhite);
    // OK's outline, one point of the classic look, is two device pixels of it.
    EXPECT_EQ(Pixel(700 + 2 * 280, 400 + 2 * 207), kOutline);
    EXPECT_EQ(Pixel(700 + 2 * 280, 400 + 2 * 207 + 1), kOutline);
    // The title tab above the frame, yellow.
    EXPECT_EQ(Pixel(700 + 4, 400 - 16), kTabYellow);
    // The backdrop beside it is the screen's own pixels, dimmed, not an enlarged copy.
    ExpectBackdropPixelForPixel(690, 330, 1529, 891);
    if (HasFailure())
        SaveScreen();
    ASSERT_NO_FATAL_FAILURE(Cancel({ 700 + 2 * 365, 400 + 2 * 219 }));
}

// Two monitors side by side, the right one primary; the dialog stands on the primary one,
// or on the one CALVENTIDE_MONITOR names.
struct MonitorCase {
    const char* name;
    const char* override;
    int left;
};

std::ostream& operator<<(std::ostream& out, const MonitorCase& c)
{
    return out << c.name;
}

class TwoMonitors : public Scaled, public testing::WithParamInterface<MonitorCase> { };

TEST_P(TwoMonitors, TheDialogStandsOnItsMonitorAndTheBackdropCoversBoth)
{
    const MonitorCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartDesk(kDesks[0], 3840, 1200));
    // The star makes the right one primary.
    ASSERT_EQ(
        fServer.Run({ "xrandr", "--setmonitor", "LEFT", "1920/508x1200/317+0+0", "none" }), 0);
    ASSERT_EQ(
        fServer.Run({ "xrandr", "--setmonitor", "*RIGHT", "1920/508x1200/317+1920+0", "none" }), 0);
    // The program inherits the test's environment; each test is a process of its own.
    if (c.override)
        setenv("CALVENTIDE_MONITOR", c.override, 1);

    ASSERT_NO_FATAL_FAILURE(StartProgramAt({ c.left + kBarePanel.x, kBarePanel.y }));
    Grab();
    EXPECT_EQ(Pixel(c.left + kFrameLeft, kFrameTop), kWhite);
    EXPECT_EQ(Pixel(c.left + kFrameLeft - 1, kFrameTop + 50), kSunkenEdge);
    // Every other place of both monitors shows the dimmed desktop, the other monitor's
    // place of the dialog included.
    ExpectBackdropPixelForPixel(
        c.left + kFrameLeft - 5, kFrameTop - 30, c.left + kFrameRight + 5, kFrameBottom + 5);
    int other = 1920 - c.left;
    EXPECT_TRUE(Near(Pixel(other + kBarePanel.x, kBarePanel.y),
        Dimmed(DesktopColour(other + kBarePanel.x, kBarePanel.y))));
    if (HasFailure())
        SaveScreen(c.name);
    ASSERT_NO_FATAL_FAILURE(Cancel({ c.left + kCancelButton.x, kCancelButton.y }));
}

INSTANTIATE_TEST_SUITE_P(Monitors, TwoMonitors,
    testing::Values(MonitorCase { "Primary", nullptr, 1920 }, MonitorCase { "Named", "LEFT", 0 }),
    [](const testing::TestParamInfo<MonitorCase>& info) { return std::string(info.param.name); });

// CALVENTIDE_SCALE comes before Xft.dpi; one that is no scale is reported and passed over.
TEST_F(Scaled, TheOverrideComesBeforeXftDpiAndABadOneIsReported)
{
    struct Case {
        const char* override;
        double scale;
        bool reported;
    };
    for (const Case& c : { Case { "1.5", 1.5, false }, Case { "huge", 2, true } }) {
        SCOPED_TRACE(c.override);
        ASSERT_NO_FATAL_FAILURE(StartDesk(kDesks[0], 1600, 1200));
        ASSERT_NO_FATAL_FAILURE(SetXftDpi(192));
        setenv("CALVENTIDE_SCALE", c.override, 1);
        // The frame's corner at (350, 200) points, the bare panel 20 and 190 points in.
        auto at = [&](double points) { return int(std::floor(points * c.scale + 0.5)); };
        ASSERT_NO_FATAL_FAILURE(StartProgramAt({ at(350 + 20), at(200 + 190) }));
        unsetenv("CALVENTIDE_SCALE");
        Grab();
        EXPECT_EQ(Pixel(at(350), at(200)), kWhite);
        EXPECT_EQ(Pixel(at(350) - 1, at(250)), kSunkenEdge);
        bool reported = fProgram.Stderr().find("CALVENTIDE_SCALE=huge is not a number from 1 to 4")
            != std::string::npos;
        EXPECT_EQ(reported, c.reported) << fProgram.Stderr();
        if (HasFailure())
            SaveScreen(c.reported ? "bad" : "override");
        ASSERT_NO_FATAL_FAILURE(Cancel({ at(350 + 365), at(200 + 219) }));
        fServer.Stop();
    }
}
