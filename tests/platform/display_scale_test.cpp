// The display's scale factor from the user's settings.
#include "DisplayScale.h"

#include <gtest/gtest.h>

#include <string>

using namespace BPrivate;

namespace {

struct ScaleCase {
    const char* override;
    const char* gdkScale;
    std::string resources;
    double scale;
    bool badOverride;
};

class X11Scale : public testing::TestWithParam<ScaleCase> { };

TEST_P(X11Scale, FollowsOverrideThenGdkScaleThenXftDpi)
{
    const ScaleCase& c = GetParam();
    bool bad = false;
    EXPECT_DOUBLE_EQ(x11_scale(c.override, c.gdkScale, c.resources, &bad), c.scale);
    EXPECT_EQ(bad, c.badOverride);
}

INSTANTIATE_TEST_SUITE_P(Settings, X11Scale,
    testing::Values(
        // Nothing set: one pixel a point.
        ScaleCase { nullptr, nullptr, "", 1, false },
        ScaleCase { nullptr, nullptr, "Xft.antialias:\t1\nXft.hinting:\t1\n", 1, false },
        // Xft.dpi, rounded to the nearest half and kept within 1 to 3.
        ScaleCase { nullptr, nullptr, "Xft.dpi:\t192\n", 2, false },
        ScaleCase {
            nullptr, nullptr, "Xft.antialias:\t1\nXft.dpi:\t144\nXft.rgba:\tnone\n", 1.5, false },
        ScaleCase { nullptr, nullptr, "Xft.dpi: 96.0", 1, false },
        ScaleCase { nullptr, nullptr, "Xft.dpi:\t110\n", 1, false },
        ScaleCase { nullptr, nullptr, "Xft.dpi:\t120\n", 1.5, false },
        ScaleCase { nullptr, nullptr, "Xft.dpi:\t240\n", 2.5, false },
        ScaleCase { nullptr, nullptr, "Xft.dpi:\t480\n", 3, false },
        ScaleCase { nullptr, nullptr, "Xft.dpi:\t72\n", 1, false },
        // A later line wins, as in the resource database; junk is no answer.
        ScaleCase { nullptr, nullptr, "Xft.dpi:\t96\nXft.dpi:\t192\n", 2, false },
        ScaleCase { nullptr, nullptr, "Xft.dpi:\tlarge\n", 1, false },
        ScaleCase { nullptr, nullptr, "Xft.dpi:\t-192\n", 1, false },
        ScaleCase { nullptr, nullptr, "MyXft.dpi:\t192\n", 1, false },
        // GDK_SCALE comes before Xft.dpi, but only as a whole number.
        ScaleCase { nullptr, "2", "Xft.dpi:\t96\n", 2, false },
        ScaleCase { nullptr, "3", "", 3, false },
        ScaleCase { nullptr, "1.5", "Xft.dpi:\t192\n", 2, false },
        ScaleCase { nullptr, "0", "", 1, false }, ScaleCase { nullptr, "", "", 1, false },
        // The override comes before everything; a bad one is reported and passed over.
        ScaleCase { "1.5", "2", "Xft.dpi:\t192\n", 1.5, false },
        ScaleCase { "1", "2", "", 1, false }, ScaleCase { "4", nullptr, "", 4, false },
        ScaleCase { "9", "2", "", 2, true },
        ScaleCase { "0.5", nullptr, "Xft.dpi:\t192\n", 2, true },
        ScaleCase { "two", nullptr, "", 1, true },
        ScaleCase { "", nullptr, "Xft.dpi:\t144\n", 1.5, false }));

TEST(PlacementMonitor, IsTheNamedOneElseThePrimaryElseTheFirst)
{
    const BRect left(0, 0, 1919, 1199);
    const BRect right(1920, 0, 3839, 1199);
    const std::vector<MonitorInfo> primaryRight
        = { { "LEFT", left, false }, { "RIGHT", right, true } };
    const std::vector<MonitorInfo> nonePrimary
        = { { "LEFT", left, false }, { "RIGHT", right, false } };
    struct Case {
        const std::vector<MonitorInfo>* monitors;
        const char* override;
        std::optional<BRect> chosen;
        bool unknown;
    };
    const std::vector<MonitorInfo> none;
    const Case cases[] = {
        { &primaryRight, nullptr, right, false },
        { &primaryRight, "", right, false },
        { &primaryRight, "LEFT", left, false },
        { &primaryRight, "RIGHT", right, false },
        // A name no monitor has is reported, and the primary one used.
        { &primaryRight, "HDMI-9", right, true },
        { &primaryRight, "left", right, true },
        { &nonePrimary, nullptr, left, false },
        { &nonePrimary, "RIGHT", right, false },
        { &none, nullptr, std::nullopt, false },
        { &none, "LEFT", std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.override ? c.override : "(no override)");
        bool unknown = false;
        std::optional<BRect> chosen = placement_monitor(*c.monitors, c.override, &unknown);
        EXPECT_EQ(chosen.value_or(BRect()), c.chosen.value_or(BRect()));
        EXPECT_EQ(unknown, c.unknown);
    }
}

} // namespace
