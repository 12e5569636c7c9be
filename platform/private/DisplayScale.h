// SPDX-License-Identifier: MIT
// How many device pixels a display shows for one point. The kits and the program speak in
// points; a display multiplies by its scale to reach its pixels, so that at 192 dpi the dialog
// is twice as large as at 96 dpi and just as sharp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Rect.h"

namespace BPrivate {

// The environment variable that overrides every display's own idea of its scale: a number
// from 1 to 4, such as 2 or 1.5.
inline constexpr const char* kScaleVariable = "CALVENTIDE_SCALE";

// The scale an override asks for, or nothing when it is unset, empty or not a number from
// 1 to 4 (the caller says so once and goes on without it).
std::optional<double> parse_scale_override(const char* value);

// GDK_SCALE: a whole number from 1 to 4, as GTK reads it; anything else is no answer.
std::optional<double> parse_integer_scale(const char* value);

// The value of Xft.dpi in the X resource database text (the root window's RESOURCE_MANAGER
// property), or nothing when it has none that is a positive number.
std::optional<double> xft_dpi(std::string_view resources);

// A resolution turned into a scale: dpi / 96 rounded to the nearest half and kept within
// 1 to 3, so that 144 dpi gives 1.5 and 192 dpi gives 2.
double scale_for_dpi(double dpi);

// The X11 display's scale, in order of precedence: the override, GDK_SCALE, Xft.dpi, 1.
// `badOverride` is set when the override was given but unusable.
double x11_scale(const char* override, const char* gdkScale, std::string_view resources,
    bool* badOverride = nullptr);

// The Wayland display's scale for the output the dialog stands on, in order of precedence:
// the override; the output's fractional scale (`fractional`, given when the compositor
// offers wp_fractional_scale_v1), kept within 1 to 4; the output's whole scale (wl_output),
// kept within 1 to 4; 1. A scale that is not a whole number is presented through a
// viewport, so without `viewporter` it becomes the next whole number above it (an override
// so changed sets `unpresentable`). `badOverride` is set as x11_scale sets it.
double wayland_scale(const char* override, std::optional<double> fractional, int outputScale,
    bool viewporter, bool* badOverride = nullptr, bool* unpresentable = nullptr);

// The fractional scale of an output: its mode's size (upright, as the layout shows it) over
// its logical size, in the 120ths that wp_fractional_scale_v1 speaks; nothing when either
// size is unknown.
std::optional<double> output_fractional_scale(
    int modeWidth, int modeHeight, int logicalWidth, int logicalHeight);

// The environment variable that names the monitor the dialog stands on, overriding the
// display's primary one: a RandR monitor's name such as "HDMI-1" or "DP-2".
inline constexpr const char* kMonitorVariable = "CALVENTIDE_MONITOR";

struct MonitorInfo {
    std::string name;
    // Device pixels of the screen.
    BRect frame;
    bool primary = false;
};

// The monitor windows are placed on: the one the override names, else the primary one,
// else the first; nothing when there are none. `unknownOverride` is set when the override
// was given but names none of them.
std::optional<BRect> placement_monitor(const std::vector<MonitorInfo>& monitors,
    const char* override, bool* unknownOverride = nullptr);
// The same monitor by its index in `monitors`.
std::optional<size_t> placement_monitor_index(const std::vector<MonitorInfo>& monitors,
    const char* override, bool* unknownOverride = nullptr);

} // namespace BPrivate
