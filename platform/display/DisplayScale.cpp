// SPDX-License-Identifier: MIT
#include "DisplayScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace BPrivate {

namespace {

    // The whole of `text` as a number, or nothing when any of it is not.
    std::optional<double> parse_number(std::string_view text)
    {
        // std::from_chars takes no leading blanks, and the test below refuses trailing ones, so
        // both go first, with the '\r' of a CRLF line: "\t120 \r" becomes "120".
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        if (text.empty())
            return std::nullopt;
        double value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // from_chars stops at the first character it cannot use, so "1.5x" gives 1.5 with `end`
        // before the 'x' and is refused. It also accepts "inf" and "nan", which isfinite turns
        // away.
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            return std::nullopt;
        return value;
    }

} // namespace

// Null, text that is not a number and a number outside 1 to 4 all give the same empty result; a
// caller that reports a bad override has to look at the text itself.
std::optional<double> parse_scale_override(const char* value)
{
    if (value == nullptr)
        return std::nullopt;
    std::optional<double> scale = parse_number(value);
    if (!scale || *scale < 1 || *scale > 4)
        return std::nullopt;
    return scale;
}

// Stricter than parse_number: blanks are not trimmed and a fraction is refused, so "2" gives 2
// while "2.0" and " 2" give nothing.
std::optional<double> parse_integer_scale(const char* value)
{
    if (value == nullptr)
        return std::nullopt;
    std::string_view text(value);
    int scale = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
    if (error != std::errc() || end != text.data() + text.size() || scale < 1 || scale > 4)
        return std::nullopt;
    return double(scale);
}

std::optional<double> xft_dpi(std::string_view resources)
{
    constexpr std::string_view kName = "Xft.dpi:";
    std::optional<double> found;
    // One resource a line, "name:<blanks>value"; a later line overrides an earlier one, as
    // in the resource database itself.
    while (!resources.empty()) {
        size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources.remove_prefix(end == std::string_view::npos ? resources.size() : end + 1);
        if (line.substr(0, kName.size()) != kName)
            continue;
        std::optional<double> dpi = parse_number(line.substr(kName.size()));
        // A later line without a positive number leaves the earlier value in place: "Xft.dpi: 120"
        // followed by "Xft.dpi: x" still gives 120.
        if (dpi && *dpi > 0)
            found = dpi;
    }
    return found;
}

double scale_for_dpi(double dpi)
{
    // Rounds to half steps, with 96 dpi as 1: 120 dpi is 2.5 halves, rounded away from zero to 3,
    // so 1.5; 110 dpi is 2.29 halves, rounded to 2, so 1.
    double halves = std::round(dpi / 96.0 * 2.0);
    return std::clamp(halves / 2.0, 1.0, 3.0);
}

double x11_scale(
    const char* override, const char* gdkScale, std::string_view resources, bool* badOverride)
{
    if (badOverride)
        *badOverride = false;
    if (std::optional<double> scale = parse_scale_override(override))
        return *scale;
    // Reached when the override did not parse; an empty one counts as not given. The search goes
    // on, so a bad override still ends in a usable scale.
    if (badOverride && override != nullptr && *override != '\0')
        *badOverride = true;
    if (std::optional<double> scale = parse_integer_scale(gdkScale))
        return *scale;
    if (std::optional<double> dpi = xft_dpi(resources))
        return scale_for_dpi(*dpi);
    return 1;
}

double wayland_scale(const char* override, std::optional<double> fractional, int outputScale,
    bool viewporter, bool* badOverride, bool* unpresentable)
{
    if (badOverride)
        *badOverride = false;
    if (unpresentable)
        *unpresentable = false;
    // Without a viewport a buffer's scale is a whole number.
    auto presentable = [&](double scale) { return viewporter ? scale : std::ceil(scale); };
    if (std::optional<double> scale = parse_scale_override(override)) {
        // An override of 1.25 without a viewport returns 2 and sets the flag. A `fractional` value
        // is rounded up the same way below, but without a flag.
        if (unpresentable)
            *unpresentable = presentable(*scale) != *scale;
        return presentable(*scale);
    }
    if (badOverride && override != nullptr && *override != '\0')
        *badOverride = true;
    if (fractional && std::isfinite(*fractional) && *fractional > 0)
        return presentable(std::clamp(*fractional, 1.0, 4.0));
    if (outputScale > 0)
        return double(std::clamp(outputScale, 1, 4));
    return 1;
}

std::optional<double> output_fractional_scale(
    int modeWidth, int modeHeight, int logicalWidth, int logicalHeight)
{
    if (modeWidth <= 0 || modeHeight <= 0 || logicalWidth <= 0 || logicalHeight <= 0)
        return std::nullopt;
    // The wider side says it more precisely: the logical size is the mode's divided by the
    // scale and rounded.
    double scale = modeWidth >= modeHeight ? double(modeWidth) / logicalWidth
                                           : double(modeHeight) / logicalHeight;
    // Snapping to steps of 1/120 takes out the rounding in the logical size: 2560 / 1707 is
    // 1.4997, times 120 is 179.96, rounded to 180, so 1.5.
    return std::round(scale * 120) / 120;
}

std::optional<size_t> placement_monitor_index(
    const std::vector<MonitorInfo>& monitors, const char* override, bool* unknownOverride)
{
    if (unknownOverride)
        *unknownOverride = false;
    if (override != nullptr && *override != '\0') {
        for (size_t i = 0; i < monitors.size(); i++) {
            if (monitors[i].name == override)
                return i;
        }
        // An unknown name is reported but does not end the search: the primary monitor, or else
        // the first, is taken instead.
        if (unknownOverride)
            *unknownOverride = true;
    }
    for (size_t i = 0; i < monitors.size(); i++) {
        if (monitors[i].primary)
            return i;
    }
    if (monitors.empty())
        return std::nullopt;
    return 0;
}

std::optional<BRect> placement_monitor(
    const std::vector<MonitorInfo>& monitors, const char* override, bool* unknownOverride)
{
    std::optional<size_t> index = placement_monitor_index(monitors, override, unknownOverride);
    if (!index)
        return std::nullopt;
    return monitors[*index].frame;
}

} // namespace BPrivate
