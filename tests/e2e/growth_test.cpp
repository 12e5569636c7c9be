// SPDX-License-Identifier: MIT
// A screen that grows while the dialog is open (an RandR change to a larger size): the
// area that appears is covered by the backdrop at once, showing the dimmed photograph of
// what appeared there, beyond the backdrop's frame and within it; a screen that shrinks
// again leaves the dialog as it was.
#include "DeskTest.h"

using namespace e2e;

namespace {

// The server's framebuffer can reach this size; the screen starts smaller.
constexpr int kLargeWidth = 2048;
constexpr int kLargeHeight = 1536;
// The backdrop covers at least this much whatever the screen's size.
constexpr int kBackdropWidth = 1601;
constexpr int kBackdropHeight = 1201;

class Growth : public DeskTest, public testing::WithParamInterface<Desk> {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StartDesk(GetParam(), kLargeWidth, kLargeHeight));
        Grab();
        fDesktop = LastGrab();
        ASSERT_EQ(fDesktop.width, kLargeWidth);
    }

    void Resize(int width, int height)
    {
        // xrandr complains that the server's one output is larger than the new screen,
        // and changes the screen's size all the same.
        fServer.Run({ "xrandr", "--fb", std::to_string(width) + "x" + std::to_string(height) });
        ASSERT_TRUE(WaitForScreen([&] { return LastGrab().width == width; }))
            << "the screen did not change to " << width << "x" << height;
    }

    // Pixels of the area beyond the backdrop's own that are not the desktop dimmed.
    int NewAreaMismatches(std::string* first)
    {
        int wrong = 0;
        for (int y = 0; y < fDesktop.height; y += 7) {
            for (int x = 0; x < fDesktop.width; x += 7) {
                if (x < kBackdropWidth && y < kBackdropHeight)
                    continue;
                Rgb expected = Dimmed(fDesktop.At(x, y));
                if (!Near(Pixel(x, y), expected) && wrong++ < 3) {
                    *first += " (" + std::to_string(x) + ", " + std::to_string(y) + ") is "
                        + testing::PrintToString(Pixel(x, y));
                }
            }
        }
        return wrong;
    }

    Picture fDesktop;
};

} // namespace

TEST_P(Growth, AScreenThatGrowsIsCoveredDimmedAndOneThatShrinksLeavesTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(Resize(1024, 768));
    ASSERT_NO_FATAL_FAILURE(StartProgram("1"));

    ASSERT_NO_FATAL_FAILURE(Resize(kLargeWidth, kLargeHeight));
    std::string first;
    EXPECT_TRUE(WaitForScreen([&] {
        first.clear();
        return NewAreaMismatches(&first) == 0;
    })) << "the new area is not the dimmed desktop:"
        << first;
    SaveScreen("-grown");
    // Every row of the screen beside the dialog shows the desktop dimmed, the area that
    // was beyond the screen inside the backdrop's own frame too.
    EXPECT_EQ(
        RowsNotDimmed(fDesktop, kFrameLeft - 5, kFrameTop - 30, kFrameRight + 5, kFrameBottom + 5),
        std::vector<std::string> {});
    EXPECT_EQ(NotShown(), "");
    ASSERT_NO_FATAL_FAILURE(Click({ 1900, 1400 }));

    ASSERT_NO_FATAL_FAILURE(Resize(1024, 768));
    EXPECT_TRUE(WaitForScreen([&] { return NotShown().empty(); })) << NotShown();
    EXPECT_TRUE(DialogHasFocus());
    ASSERT_NO_FATAL_FAILURE(Key("Escape"));
    EXPECT_EQ(fProgram.WaitForExit(10000), std::optional<int>(0));
    EXPECT_EQ(fProgram.CommandLog(), std::vector<std::string> {});
}

INSTANTIATE_TEST_SUITE_P(Desks, Growth, testing::ValuesIn(kDesks),
    [](const testing::TestParamInfo<Desk>& info) { return std::string(info.param.name); });
