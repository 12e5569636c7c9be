// SPDX-License-Identifier: MIT
// The real program under a headless sway, run as an unprivileged user with its commands
// replaced by recording stand-ins and a private /boot: what it shows (the dimmed desktop,
// the dialog at its frame), the ways through the dialog by mouse and keyboard, a second
// start, and the end of the compositor under it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "DeskPicture.h"
#include "SandboxedProgram.h"
#include "SwayDesk.h"

using namespace e2e;
using wayland_e2e::SwayDesk;

namespace {

std::string DescribeColour(Rgb colour)
{
    std::ostringstream text;
    text << colour;
    return text.str();
}

constexpr Point kOk = kOkButton;
constexpr Point kCancel = kCancelButton;
constexpr Point kField = kMenuField;

const std::string kShutdownRan = std::string(SandboxedProgram::kShutdownStandInOutput) + "\n";

class WaylandDesk : public testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(fDesk.Start(&why, OutputScale(), OutputWidth())) << why;
        if (!OutputScale().empty())
            fScale = std::stod(OutputScale());
    }

    // The output's scale in sway's words; empty for 1.
    virtual std::string OutputScale() const { return ""; }
    virtual int OutputWidth() const { return 1600; }

    // A place given in points of the screen, on the screen's device pixels.
    Point Device(Point p) const { return Point { int(p.x * fScale), int(p.y * fScale) }; }
    // A click on what the screen shows at a device pixel: the pointer moves in sway's
    // layout, whose coordinates are points.
    void ClickShown(Point device) const
    {
        fDesk.Click(int(device.x / fScale), int(device.y / fScale));
    }

    void TearDown() override
    {
        if (HasFailure() && fDesk.Grab()) {
            const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
            std::string name
                = std::string("wayland-") + info->test_suite_name() + "-" + info->name();
            std::replace(name.begin(), name.end(), '/', '_');
            std::string path = std::string(E2E_OUTPUT_DIR) + "/" + name + ".png";
            if (fDesk.SavePng(path))
                printf("screen saved as %s\n", path.c_str());
        }
        fProgram.Kill();
    }

    SandboxedProgram::Options ProgramOptions() const
    {
        SandboxedProgram::Options options;
        options.environment = fDesk.ClientEnvironment();
        options.environment.push_back("CALVENTIDE_DISPLAY=wayland");
        options.uid = fDesk.Uid();
        options.gid = fDesk.Gid();
        return options;
    }

    // Starts the program with this last-choice file and waits until the dialog and the
    // backdrop are drawn.
    void StartProgram(const std::optional<std::string>& settings)
    {
        fProgram.WriteSettings(settings);
        ASSERT_TRUE(fProgram.Start(std::nullopt, ProgramOptions())) << fProgram.Error();
        ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
        ASSERT_TRUE(WaitForScreen([&] { return Shown(); })) << "the dialog never showed";
    }

    bool Shown() const
    {
        Point panel = Device(kBarePanel);
        return Near(fDesk.Pixel(panel.x, panel.y), kPanelGrey)
            && Near(fDesk.Pixel(10, 10), Dimmed(DesktopColour(10, 10)));
    }

    bool WaitForScreen(const std::function<bool()>& condition, int timeoutMs = 15000)
    {
        auto start = std::chrono::steady_clock::now();
        for (;;) {
            if (fDesk.Grab() && condition())
                return true;
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(timeoutMs))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The open menu's rows: it opens with the marked row over the field, highlighted;
    // the highlight's band gives the row height.
    struct Rows {
        int x = 0;
        int markedTop = 0;
        int height = 0;
        int marked = 0;
        Point Centre(int row) const
        {
            return Point { x, markedTop + (row - marked) * height + height / 2 };
        }
    };
    bool WaitForMenu(int marked, Rows* rows)
    {
        Point field = Device(kField);
        int x = field.x + int(100 * fScale);
        Rgb closed = fDesk.Pixel(x, field.y);
        if (!WaitForScreen([&] { return !Near(fDesk.Pixel(x, field.y), closed, 8); }))
            return false;
        Rgb highlight = fDesk.Pixel(x, field.y);
        int top = field.y;
        int bottom = field.y;
        while (Near(fDesk.Pixel(x, top - 1), highlight, 8))
            top--;
        while (Near(fDesk.Pixel(x, bottom + 1), highlight, 8))
            bottom++;
        rows->x = field.x;
        rows->markedTop = top;
        rows->height = bottom - top + 1;
        rows->marked = marked;
        return rows->height > 8 * fScale && rows->height < 40 * fScale;
    }

    SwayDesk fDesk;
    SandboxedProgram fProgram;
    // Device pixels a point.
    double fScale = 1;
};

} // namespace

TEST_F(WaylandDesk, ShowsTheDimmedDesktopAndTheDialogAtItsFrame)
{
    StartProgram("1");
    // Every corner of the output is dimmed: white squares as (95, 95, 133), black ones as
    // (0, 0, 38), in the places of the desktop picture.
    for (Point p : { Point { 10, 10 }, Point { 100, 10 }, Point { 1590, 10 }, Point { 10, 1190 },
             Point { 1590, 1190 }, Point { 900, 700 } }) {
        EXPECT_TRUE(Near(fDesk.Pixel(p.x, p.y), Dimmed(DesktopColour(p.x, p.y))))
            << p.x << "," << p.y << ": " << DescribeColour(fDesk.Pixel(p.x, p.y));
    }
    EXPECT_EQ(Dimmed({ 255, 255, 255 }), (Rgb { 95, 95, 133 }));
    // The panel starts at the frame's corner, with the yellow tab above it and the
    // backdrop left of it.
    EXPECT_TRUE(Near(fDesk.Pixel(kFrameLeft + 2, kFrameTop + 120), kPanelGrey))
        << DescribeColour(fDesk.Pixel(kFrameLeft + 2, kFrameTop + 120));
    EXPECT_TRUE(Near(fDesk.Pixel(kFrameLeft + 30, kFrameTop - 10), kTabYellow))
        << DescribeColour(fDesk.Pixel(kFrameLeft + 30, kFrameTop - 10));
    EXPECT_TRUE(Near(fDesk.Pixel(kFrameLeft - 20, kFrameTop + 120),
        Dimmed(DesktopColour(kFrameLeft - 20, kFrameTop + 120))));
    EXPECT_EQ(fProgram.Stderr(), "");
}

namespace {

constexpr Rgb kWhite = { 255, 255, 255 };
constexpr Rgb kSunkenEdge = { 152, 152, 152 };
constexpr Rgb kOutline = { 96, 96, 96 };

// An output at a scale, as sway's configuration writes it, and its width in pixels.
struct OutputCase {
    const char* scale;
    int width;
};

std::ostream& operator<<(std::ostream& out, const OutputCase& c)
{
    return out << c.width << "x1200 at " << c.scale;
}

class WaylandScaled : public WaylandDesk, public testing::WithParamInterface<OutputCase> {
protected:
    std::string OutputScale() const override { return GetParam().scale; }
    int OutputWidth() const override { return GetParam().width; }

    // Every pixel of the rows and columns looked at outside the rectangle is the dimmed
    // desktop right below it: the screen's own pixels, not an enlarged copy.
    void ExpectBackdropPixelForPixel(int left, int top, int right, int bottom)
    {
        std::string first;
        int wrong = e2e::BackdropMismatches([this](int x, int y) { return fDesk.Pixel(x, y); },
            1600, 1200, { 0, 63, 64, 333, 600, 1199 }, { 0, 63, 64, 1000, 1599 }, left, top, right,
            bottom, &first);
        EXPECT_EQ(wrong, 0) << "backdrop pixels that are not the dimmed desktop:" << first;
    }
};

class WaylandAtTwo : public WaylandScaled { };

} // namespace

// At scale 2 the compositor's points are two pixels each: the dialog is twice its size in
// pixels, its content at (700, 400)-(1519, 881), and the backdrop shows the output's
// pixels one for one.
TEST_P(WaylandAtTwo, TheDialogIsTwiceAsLargeAndTheBackdropPixelForPixel)
{
    StartProgram("1");
    EXPECT_EQ(fDesk.Pixel(700, 400), kWhite);
    EXPECT_EQ(fDesk.Pixel(699, 450), kSunkenEdge);
    EXPECT_EQ(fDesk.Pixel(698, 450), kSunkenEdge);
    EXPECT_EQ(fDesk.Pixel(750, 399), kSunkenEdge);
    EXPECT_EQ(fDesk.Pixel(1519, 881), kPanelGrey);
    EXPECT_EQ(fDesk.Pixel(1520, 881), kWhite);
    EXPECT_EQ(fDesk.Pixel(1519, 882), kWhite);
    // OK's outline, one point, is two device pixels of it.
    EXPECT_EQ(fDesk.Pixel(700 + 2 * 280, 400 + 2 * 207), kOutline);
    EXPECT_EQ(fDesk.Pixel(700 + 2 * 280, 400 + 2 * 207 + 1), kOutline);
    EXPECT_EQ(fDesk.Pixel(700 + 4, 400 - 16), kTabYellow);
    ExpectBackdropPixelForPixel(690, 330, 1529, 891);
    EXPECT_EQ(fProgram.Stderr(), "");
}

// A choice the user got wrong is said once on standard error and passed over: the dialog
// still stands on the first output at its scale.
TEST_P(WaylandAtTwo, AWrongChoiceIsSaidOnceAndPassedOver)
{
    const struct {
        const char* setting;
        const char* said;
    } cases[] = {
        { "CALVENTIDE_SCALE=huge", "CALVENTIDE_SCALE=huge is not a number from 1 to 4; ignored" },
        { "CALVENTIDE_MONITOR=HDMI-9", "CALVENTIDE_MONITOR=HDMI-9 names no output" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        SandboxedProgram program;
        program.WriteSettings("1");
        SandboxedProgram::Options options = ProgramOptions();
        options.environment.push_back(c.setting);
        ASSERT_TRUE(program.Start(std::nullopt, options)) << program.Error();
        ASSERT_TRUE(WaitForScreen([&] { return Shown(); })) << "the dialog never showed";
        EXPECT_EQ(fDesk.Pixel(1519, 881), kPanelGrey);
        ClickShown(Device(kCancel));
        EXPECT_EQ(program.WaitForExit(15000), std::optional<int>(0));
        std::string errors = program.Stderr();
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
    }
}
INSTANTIATE_TEST_SUITE_P(Output, WaylandAtTwo, testing::Values(OutputCase { "2", 1600 }));

// At 1.5, asked for with CALVENTIDE_SCALE (sway 1.7 offers no fractional scale of its own
// and gives its outputs the whole scale above), on 1500 x 1200 pixels, 1000 x 800 points:
// the buffers go through viewports one pixel for one, every line lies on whole device
// pixels, each point of the dialog one or two of them of one colour.
class WaylandAtOneAndAHalf : public WaylandScaled { };

TEST_P(WaylandAtOneAndAHalf, EveryLineLiesOnWholeDevicePixels)
{
    fProgram.WriteSettings("1");
    SandboxedProgram::Options options = ProgramOptions();
    options.environment.push_back("CALVENTIDE_SCALE=1.5");
    ASSERT_TRUE(fProgram.Start(std::nullopt, options)) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    ASSERT_TRUE(WaitForScreen([&] { return Shown(); })) << "the dialog never showed";
    // A point edge's device pixel: the nearest one.
    auto edge = [](int point) { return (3 * point + 1) / 2; };
    // The content's corner (350, 200) and far corner (759, 440), with the one-point sunken
    // edge beside them, one device pixel wide where point 349 is.
    EXPECT_EQ(fDesk.Pixel(edge(350), edge(200)), kWhite);
    EXPECT_EQ(fDesk.Pixel(edge(349), edge(230)), kSunkenEdge);
    EXPECT_EQ(edge(350) - edge(349), 1);
    EXPECT_EQ(fDesk.Pixel(edge(760) - 1, edge(441) - 1), kPanelGrey);
    EXPECT_EQ(fDesk.Pixel(edge(760), edge(441) - 1), kWhite);
    EXPECT_EQ(fDesk.Pixel(edge(760) - 1, edge(441)), kWhite);
    // OK's top outline, one point, one device pixel.
    EXPECT_EQ(fDesk.Pixel(edge(350 + 280), edge(200 + 207)), kOutline);
    // Across the dialog where no text is (the panel's bare row, down through OK's left
    // end to the frame's bottom): every point's device pixels are one colour, whether one
    // or two of them, with no blended pixel between points.
    int wrong = 0;
    std::ostringstream first;
    auto expectWhole = [&](int fromX, int fromY, int toX, int toY) {
        for (int x = fromX; x <= toX; x++) {
            for (int y = fromY; y <= toY; y++) {
                Rgb colour = fDesk.Pixel(edge(x), edge(y));
                for (int dx = edge(x); dx < edge(x + 1); dx++) {
                    for (int dy = edge(y); dy < edge(y + 1); dy++) {
                        if (fDesk.Pixel(dx, dy) != colour && wrong++ < 5)
                            first << " (" << dx << ", " << dy << ") is " << fDesk.Pixel(dx, dy)
                                  << ", not " << colour;
                    }
                }
            }
        }
    };
    expectWhole(345, kBarePanel.y, 764, kBarePanel.y);
    expectWhole(kOkButton.x - 32, 395, kOkButton.x - 32, 445);
    EXPECT_EQ(wrong, 0) << "pixels of one point in different colours:" << first.str();
    EXPECT_EQ(fProgram.Stderr(), "");
    if (HasFailure())
        fDesk.SavePng(std::string(E2E_OUTPUT_DIR) + "/wayland-scale-1.5.png");
}

INSTANTIATE_TEST_SUITE_P(Output, WaylandAtOneAndAHalf, testing::Values(OutputCase { "1.5", 1500 }));

TEST_F(WaylandDesk, TheBackdropCoversEveryOutputWithItsOwnPicture)
{
    std::string why;
    ASSERT_TRUE(fDesk.AddOutput(&why)) << why;
    StartProgram("1");
    // The second output, right of the first, shows its own red dimmed, and the first its
    // picture; the dialog stays on the first.
    EXPECT_TRUE(Near(fDesk.Pixel(1700, 100), Dimmed({ 255, 0, 0 })))
        << DescribeColour(fDesk.Pixel(1700, 100));
    EXPECT_TRUE(Near(fDesk.Pixel(2390, 590), Dimmed({ 255, 0, 0 })))
        << DescribeColour(fDesk.Pixel(2390, 590));
    EXPECT_TRUE(Near(fDesk.Pixel(1590, 10), Dimmed(DesktopColour(1590, 10))));
    EXPECT_TRUE(Near(fDesk.Pixel(kBarePanel.x, kBarePanel.y), kPanelGrey));
}

TEST_F(WaylandDesk, AnOutputAddedWhileOpenIsPhotographedAndDimmed)
{
    StartProgram("1");
    std::string why;
    ASSERT_TRUE(fDesk.AddOutput(&why, 1600, false)) << why;
    // The new output's own red, dimmed, all over it; the first keeps its picture and the
    // dialog, which still answers.
    EXPECT_TRUE(WaitForScreen([&] {
        return Near(fDesk.Pixel(1700, 100), Dimmed({ 255, 0, 0 }))
            && Near(fDesk.Pixel(2390, 590), Dimmed({ 255, 0, 0 }));
    })) << DescribeColour(fDesk.Pixel(1700, 100));
    EXPECT_TRUE(Near(fDesk.Pixel(1590, 10), Dimmed(DesktopColour(1590, 10))));
    EXPECT_TRUE(Near(fDesk.Pixel(kBarePanel.x, kBarePanel.y), kPanelGrey));
    fDesk.Key("Escape");
    EXPECT_EQ(fProgram.WaitForExit(15000), std::optional<int>(0));
    EXPECT_EQ(fProgram.Stderr(), "");
}

TEST_F(WaylandDesk, AnOutputLeftOfTheFirstIsCoveredAndTheDialogStaysOnTheFirst)
{
    std::string why;
    ASSERT_TRUE(fDesk.AddOutput(&why, -800)) << why;
    fProgram.WriteSettings("1");
    ASSERT_TRUE(fProgram.Start(std::nullopt, ProgramOptions())) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    // grim's picture starts at the left output's corner: the first output lies 800 pixels
    // right of it there, with the dialog.
    const int first = 800;
    EXPECT_TRUE(WaitForScreen([&] {
        return Near(fDesk.Pixel(first + kBarePanel.x, kBarePanel.y), kPanelGrey)
            && Near(fDesk.Pixel(100, 100), Dimmed({ 255, 0, 0 }));
    })) << DescribeColour(fDesk.Pixel(100, 100));
    EXPECT_TRUE(Near(fDesk.Pixel(790, 590), Dimmed({ 255, 0, 0 })))
        << DescribeColour(fDesk.Pixel(790, 590));
    for (Point p : { Point { 10, 10 }, Point { 1590, 1190 } }) {
        EXPECT_TRUE(Near(fDesk.Pixel(first + p.x, p.y), Dimmed(DesktopColour(p.x, p.y))))
            << p.x << "," << p.y << ": " << DescribeColour(fDesk.Pixel(first + p.x, p.y));
    }
    // sway's pointer goes by the same picture's coordinates.
    fDesk.Click(first + kCancel.x, kCancel.y);
    EXPECT_EQ(fProgram.WaitForExit(15000), std::optional<int>(0));
    EXPECT_EQ(fProgram.Stderr(), "");
}

namespace {

// The variable that names the second output: the origin of the screen moves there, or the
// dialog alone does.
class NamedOutput : public WaylandDesk, public testing::WithParamInterface<const char*> { };

} // namespace

TEST_P(NamedOutput, TheDialogGoesOnTheOutputNamedForIt)
{
    std::string why;
    ASSERT_TRUE(fDesk.AddOutput(&why)) << why;
    fProgram.WriteSettings("1");
    SandboxedProgram::Options options = ProgramOptions();
    options.environment.push_back(std::string(GetParam()) + "=HEADLESS-2");
    ASSERT_TRUE(fProgram.Start(std::nullopt, options)) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    // The second output's corner (1600, 0) is the dialog's origin now.
    EXPECT_TRUE(WaitForScreen([&] {
        return Near(fDesk.Pixel(1600 + kBarePanel.x, kBarePanel.y), kPanelGrey)
            && Near(fDesk.Pixel(1600 + 790, 590), Dimmed({ 255, 0, 0 }));
    })) << DescribeColour(fDesk.Pixel(1600 + kBarePanel.x, kBarePanel.y));
    EXPECT_FALSE(Near(fDesk.Pixel(kBarePanel.x, kBarePanel.y), kPanelGrey));
    // The monitor's variable leaves the screen's origin on the first output, which the
    // backdrop covers too.
    if (std::string(GetParam()) == "CALVENTIDE_MONITOR") {
        EXPECT_TRUE(Near(fDesk.Pixel(10, 10), Dimmed(DesktopColour(10, 10))));
    }
    // Its buttons answer there.
    fDesk.Click(1600 + kCancel.x, kCancel.y);
    EXPECT_EQ(fProgram.WaitForExit(15000), std::optional<int>(0));
    EXPECT_EQ(fProgram.Stdout(), "");
    EXPECT_EQ(fProgram.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Variable, NamedOutput,
    testing::Values("CALVENTIDE_WAYLAND_OUTPUT", "CALVENTIDE_MONITOR"),
    [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(WaylandDesk, WithoutScreenCopyTheBackdropIsTheTintAloneAndSaysWhy)
{
    fProgram.WriteSettings("1");
    SandboxedProgram::Options options = ProgramOptions();
    options.environment.push_back("CALVENTIDE_WAYLAND_NO_SCREENCOPY=1");
    ASSERT_TRUE(fProgram.Start(std::nullopt, options)) << fProgram.Error();
    ASSERT_TRUE(fProgram.VerifyStandIns()) << fProgram.Error();
    // Black under the tint: 160/255 of (0, 0, 60), on white and black squares alike.
    constexpr Rgb kTintAlone = { 0, 0, 38 };
    ASSERT_TRUE(WaitForScreen([&] {
        return Near(fDesk.Pixel(kBarePanel.x, kBarePanel.y), kPanelGrey)
            && Near(fDesk.Pixel(10, 10), kTintAlone) && Near(fDesk.Pixel(100, 10), kTintAlone);
    })) << DescribeColour(fDesk.Pixel(10, 10));
    std::string errors = fProgram.Stderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("offers no screen copy"), std::string::npos) << errors;
}

namespace {

struct Road {
    const char* name;
    std::optional<std::string> stored;
    // Steps: "click:ok", "click:cancel", "click:field", "row:N" (a click on row N of the
    // open menu, whose marked row is the stored choice), "key:NAME", "menu" (wait for the
    // menu to be open), "closed" (wait for it to be closed), "hold:NAME" (a key held for
    // a second and a half: it repeats).
    std::vector<std::string> steps;
    std::string expectedStdout;
    std::vector<std::string> expectedCommands;
    std::string expectedFile;
    // Standard error stays empty, or holds exactly one line containing this.
    const char* stderrMentions = nullptr;
};

std::ostream& operator<<(std::ostream& out, const Road& road)
{
    return out << road.name;
}

const Road kRoads[] = {
    { "OkCarriesOutTheStoredChoice", "2", { "click:ok" },
        "iSelection is: 2\nRestart selected\n" + kShutdownRan, { "/boot/beos/bin/shutdown -r" },
        "2" },
    { "EnterIsOk", "4", { "key:Return" }, "iSelection is: 4\nStandby selected\n",
        { "apmctl standby" }, "4" },
    { "LockPickedWithTheMouse", "1", { "click:field", "menu", "row:2", "closed", "click:ok" },
        "iSelection is: 3\nLock selected\n", { "LockWorkstation" }, "3" },
    { "ScreenSaverPickedWithTheKeyboard", "3",
        { "key:space", "menu", "key:Down", "key:Down", "key:Return", "closed", "key:Return" },
        "iSelection is: 5\nScreenSaver selected\n", { "screen_blanker" }, "5" },
    { "EscapeInTheOpenMenuChangesNothing", "2",
        { "key:space", "menu", "key:Down", "key:Escape", "closed", "key:Return" },
        "iSelection is: 2\nRestart selected\n" + kShutdownRan, { "/boot/beos/bin/shutdown -r" },
        "2" },
    { "CancelAfterAPickRunsAndStoresNothing", "3",
        { "click:field", "menu", "row:0", "closed", "click:cancel" }, "", {}, "3" },
    { "TheFirstRunRemembersShutDown", std::nullopt, { "click:cancel" }, "", {}, "1" },
    { "AHeldDownKeyRepeatsToTheLastItem", "1",
        { "key:space", "menu", "hold:Down", "key:Return", "closed", "key:Return" },
        "iSelection is: 5\nScreenSaver selected\n", { "screen_blanker" }, "5" },
    { "EscapeLeavesAsCancelDoes", "2", { "key:Escape" }, "", {}, "2" },
    { "EscapeAfterAPickRunsAndStoresNothing", "3",
        { "click:field", "menu", "row:0", "closed", "key:Escape" }, "", {}, "3" },
    // The menu field has the focus when the dialog opens.
    { "TabToCancelThenEnterCancels", "1", { "key:Tab", "key:Tab", "key:Return" }, "", {}, "1" },
    { "TabToOkThenEnterCarriesOut", "5", { "key:Tab", "key:Return" },
        "iSelection is: 5\nScreenSaver selected\n", { "screen_blanker" }, "5" },
    { "AStoredSevenOpensWithShutDown", "7", { "click:ok" },
        "iSelection is: 1\nShut down selected\n" + kShutdownRan, { "/boot/beos/bin/shutdown" }, "1",
        "holds no choice" },
};

class WaylandRoads : public WaylandDesk, public testing::WithParamInterface<Road> {
protected:
    void Follow(const Road& road);
};

// The same roads on an output of scale 2.
class WaylandRoadsAtTwo : public WaylandRoads {
protected:
    std::string OutputScale() const override { return "2"; }
};

} // namespace

// Each road at the output's scale: the clicks land at that many device pixels a point.
void WaylandRoads::Follow(const Road& road)
{
    StartProgram(road.stored);
    int marked = road.stored ? std::atoi(road.stored->c_str()) - 1 : 0;
    Rows rows;
    for (const std::string& step : road.steps) {
        if (step.rfind("click:", 0) == 0) {
            ClickShown(Device(step == "click:ok" ? kOk
                    : step == "click:cancel"     ? kCancel
                                                 : kField));
        } else if (step == "menu") {
            ASSERT_TRUE(WaitForMenu(marked, &rows)) << "the menu did not open";
        } else if (step == "closed") {
            Point below = Device(Point { kField.x, kField.y + 30 });
            ASSERT_TRUE(WaitForScreen([&] {
                return Near(fDesk.Pixel(below.x, below.y), kPanelGrey, 4);
            })) << "the menu did not close";
        } else if (step.rfind("row:", 0) == 0) {
            ClickShown(rows.Centre(std::atoi(step.c_str() + 4)));
        } else if (step.rfind("hold:", 0) == 0) {
            fDesk.Hold(step.substr(5), 1500);
        } else if (step.rfind("key:", 0) == 0) {
            fDesk.Key(step.substr(4));
        }
    }
    std::optional<int> status = fProgram.WaitForExit(15000);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(fProgram.Stdout(), road.expectedStdout);
    EXPECT_EQ(fProgram.CommandLog(road.expectedCommands.size()), road.expectedCommands);
    EXPECT_EQ(fProgram.ReadSettings().value_or("<none>"), road.expectedFile);
    std::string errors = fProgram.Stderr();
    if (road.stderrMentions) {
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_NE(errors.find(road.stderrMentions), std::string::npos) << errors;
    } else {
        EXPECT_EQ(errors, "");
    }
}

TEST_P(WaylandRoads, EndAsTheDialogSays)
{
    Follow(GetParam());
}

TEST_P(WaylandRoadsAtTwo, EndAsTheDialogSays)
{
    Follow(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Roads, WaylandRoads, testing::ValuesIn(kRoads),
    [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// The mouse's roads: OK, the menu's rows and Cancel at twice the size.
INSTANTIATE_TEST_SUITE_P(Roads, WaylandRoadsAtTwo, testing::Values(kRoads[0], kRoads[2], kRoads[5]),
    [](const testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

TEST_F(WaylandDesk, ARefusedShutDownIsShownAndTheAlertsOkReturnsToTheDialog)
{
    const char* refusal = "shutdown: cannot power off: systemctl poweroff failed (status 1)";
    fProgram.SetStandInFailure(refusal);
    StartProgram("1");
    Rgb okBefore = fDesk.Pixel(kOk.x, kOk.y);
    fDesk.Key("Return");
    // The alert comes up in front of the dialog, over its middle, and the program waits.
    ASSERT_TRUE(WaitForScreen([&] {
        return !Near(fDesk.Pixel(kOk.x, kOk.y), okBefore, 4) || !Shown();
    })) << "no alert over the dialog";
    EXPECT_FALSE(fProgram.WaitForExit(300).has_value()) << "the program ended";
    EXPECT_EQ(fProgram.CommandLog(1), std::vector<std::string> { "/boot/beos/bin/shutdown" });
    EXPECT_EQ(fProgram.Stderr(), std::string(refusal) + "\n");
    // Its OK (Enter) closes it; the dialog is back as it was, and Escape leaves.
    fDesk.Key("Return");
    ASSERT_TRUE(WaitForScreen([&] {
        return Shown() && Near(fDesk.Pixel(kOk.x, kOk.y), okBefore, 4);
    })) << "the alert stayed";
    fDesk.Key("Escape");
    EXPECT_EQ(fProgram.WaitForExit(15000), std::optional<int>(0));
    EXPECT_EQ(fProgram.CommandLog().size(), 1u);
}

TEST_F(WaylandDesk, ASecondStartLeavesTheFirstAlone)
{
    StartProgram("1");
    SandboxedProgram second;
    ASSERT_TRUE(second.Start(std::nullopt, ProgramOptions())) << second.Error();
    std::optional<int> status = second.WaitForExit(15000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(second.Stdout(), "");
    EXPECT_EQ(second.Stderr(), "Calventide.BeOS: Calventide.BeOS is already running on this display\n");
    EXPECT_EQ(second.CommandLog(), std::vector<std::string> {});
    // The first still answers.
    fDesk.Click(kCancel.x, kCancel.y);
    status = fProgram.WaitForExit(15000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0);
}

namespace {

class CompositorLoss : public WaylandDesk, public testing::WithParamInterface<bool> { };

} // namespace

// While the dialog waits, and while its menu is open (a window thread in the menu's
// loop, the pointer held by it).
TEST_P(CompositorLoss, EndsTheProgramWithOneLineAndAFailureStatus)
{
    StartProgram("1");
    if (GetParam()) {
        fDesk.Click(kField.x, kField.y);
        Rows rows;
        ASSERT_TRUE(WaitForMenu(0, &rows)) << "the menu did not open";
    }
    fDesk.KillCompositor();
    std::optional<int> status = fProgram.WaitForExit(15000);
    ASSERT_TRUE(status.has_value()) << "the program hangs without its compositor";
    EXPECT_EQ(*status, 1);
    std::string errors = fProgram.Stderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("lost the connection to the Wayland display"), std::string::npos)
        << errors;
    EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(
    While, CompositorLoss, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
        return std::string(info.param ? "TheMenuIsOpen" : "TheDialogWaits");
    });

TEST(WaylandChoice, NoCompositorAndNoX11EndsWithOneLineNamingBoth)
{
    SandboxedProgram program;
    SandboxedProgram::Options options;
    options.environment = { "WAYLAND_DISPLAY=calventide-no-such-socket", "XDG_RUNTIME_DIR=/tmp" };
    ASSERT_TRUE(program.Start(std::nullopt, options)) << program.Error();
    std::optional<int> status = program.WaitForExit(10000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1);
    std::string errors = program.Stderr();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find("calventide-no-such-socket"), std::string::npos) << errors;
    EXPECT_NE(errors.find("DISPLAY is not set"), std::string::npos) << errors;
    EXPECT_EQ(program.SettingsDirectoryEntries(), std::vector<std::string> {});
}
