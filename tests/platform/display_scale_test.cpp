// SPDX-License-Identifier: MIT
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
        // The index names the same monitor.
        std::optional<size_t> index = placement_monitor_index(*c.monitors, c.override);
        ASSERT_EQ(index.has_value(), c.chosen.has_value());
        if (index) {
            EXPECT_EQ((*c.monitors)[*index].frame, *c.chosen);
        }
    }
}

struct WaylandCase {
    const char* override;
    std::optional<double> fractional;
    int outputScale;
    bool viewporter;
    double scale;
    bool badOverride;
    bool unpresentable;
};

std::ostream& operator<<(std::ostream& out, const WaylandCase& c)
{
    out << "override " << (c.override ? c.override : "(none)") << ", fractional ";
    if (c.fractional)
        out << *c.fractional;
    else
        out << "(none)";
    return out << ", output " << c.outputScale << (c.viewporter ? ", viewporter" : "");
}

class WaylandScale : public testing::TestWithParam<WaylandCase> { };

TEST_P(WaylandScale, FollowsOverrideThenFractionalThenOutputScale)
{
    const WaylandCase& c = GetParam();
    bool bad = true;
    bool unpresentable = true;
    EXPECT_DOUBLE_EQ(wayland_scale(c.override, c.fractional, c.outputScale, c.viewporter, &bad,
                         &unpresentable),
        c.scale);
    EXPECT_EQ(bad, c.badOverride);
    EXPECT_EQ(unpresentable, c.unpresentable);
}

INSTANTIATE_TEST_SUITE_P(Outputs, WaylandScale,
    testing::Values(
        // Nothing known: one pixel a point; the output's whole scale, kept within 1 to 4.
        WaylandCase { nullptr, std::nullopt, 0, true, 1, false, false },
        WaylandCase { nullptr, std::nullopt, 1, true, 1, false, false },
        WaylandCase { nullptr, std::nullopt, 2, false, 2, false, false },
        WaylandCase { nullptr, std::nullopt, 3, true, 3, false, false },
        WaylandCase { nullptr, std::nullopt, 8, true, 4, false, false },
        WaylandCase { nullptr, std::nullopt, -1, true, 1, false, false },
        // A fractional scale comes before the whole one, through a viewport; without one,
        // the next whole number.
        WaylandCase { nullptr, 1.5, 2, true, 1.5, false, false },
        WaylandCase { nullptr, 1.25, 2, true, 1.25, false, false },
        WaylandCase { nullptr, 2, 2, true, 2, false, false },
        WaylandCase { nullptr, 1.5, 2, false, 2, false, false },
        WaylandCase { nullptr, 0.75, 1, true, 1, false, false },
        WaylandCase { nullptr, 6.5, 4, true, 4, false, false },
        // The override comes first; a bad one is reported and passed over, one that needs
        // a viewport the compositor lacks is rounded up and said so.
        WaylandCase { "2", 1.5, 1, true, 2, false, false },
        WaylandCase { "1.5", std::nullopt, 2, true, 1.5, false, false },
        WaylandCase { "1", std::nullopt, 2, false, 1, false, false },
        WaylandCase { "1.5", std::nullopt, 1, false, 2, false, true },
        WaylandCase { "huge", 1.5, 2, true, 1.5, true, false },
        WaylandCase { "0.5", std::nullopt, 2, true, 2, true, false },
        WaylandCase { "", std::nullopt, 2, true, 2, false, false }));

TEST(OutputFractionalScale, IsTheModeOverTheLogicalSizeIn120ths)
{
    struct Case {
        int modeWidth, modeHeight, logicalWidth, logicalHeight;
        std::optional<double> scale;
    };
    const Case cases[] = {
        { 1600, 1200, 1600, 1200, 1.0 },
        { 3840, 2160, 1920, 1080, 2.0 },
        // A logical size rounded or cut to a whole number still gives the scale.
        { 1600, 1200, 1067, 800, 1.5 },
        { 1600, 1200, 1066, 800, 1.5 },
        { 2560, 1600, 2048, 1280, 1.25 },
        { 2880, 1800, 1920, 1200, 1.5 },
        // Upright and tall: the taller side speaks.
        { 1200, 1600, 800, 1067, 1.5 },
        { 0, 0, 1920, 1080, std::nullopt },
        { 1920, 1080, 0, 0, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.modeWidth) + "x" + std::to_string(c.modeHeight) + " over "
            + std::to_string(c.logicalWidth) + "x" + std::to_string(c.logicalHeight));
        std::optional<double> scale = output_fractional_scale(
            c.modeWidth, c.modeHeight, c.logicalWidth, c.logicalHeight);
        ASSERT_EQ(scale.has_value(), c.scale.has_value());
        if (scale) {
            EXPECT_DOUBLE_EQ(*scale, *c.scale);
        }
    }
}

} // namespace
