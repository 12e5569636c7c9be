// SPDX-License-Identifier: MIT
// What the end-to-end tests of every display look for on the screen: the desktop
// picture they put under the program, how the backdrop shows it, and the dialog's places
// and colours, which come from its fixed layout.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

struct Rgb {
    int r;
    int g;
    int b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& colour);

// Within `tolerance` in every channel.
bool Near(Rgb a, Rgb b, int tolerance = 1);

// The desktop picture that the tests paint on the root before the program starts: white,
// with black squares of 64 pixels in a checkerboard, so that a shifted or scaled copy of
// it would not match.
Rgb DesktopColour(int x, int y);
// How the backdrop shows a desktop colour: 95/255 of it over the dark blue (0, 0, 60).
Rgb Dimmed(Rgb desktop);

// Of the screen's rows `rows` and columns `columns` (each across the whole `width` or
// `height`), the pixels outside the inclusive rectangle `left`, `top`, `right`, `bottom`
// that `pixel` does not give as the dimmed desktop right below them: their number, with
// the first few described in `first`.
int BackdropMismatches(const std::function<Rgb(int, int)>& pixel, int width, int height,
    const std::vector<int>& rows, const std::vector<int>& columns, int left, int top, int right,
    int bottom, std::string* first);

// On-screen places and colours of the dialog.
constexpr int kFrameLeft = 350;
constexpr int kFrameTop = 200;
constexpr int kFrameRight = 759;
constexpr int kFrameBottom = 440;
struct Point {
    int x;
    int y;
};
// The centre of a rectangle given in the dialog's window coordinates, on the screen.
constexpr Point InDialog(int left, int top, int right, int bottom)
{
    return Point { kFrameLeft + (left + right) / 2, kFrameTop + (top + bottom) / 2 };
}
constexpr Point kOkButton = InDialog(240, 207, 320, 232);
constexpr Point kCancelButton = InDialog(324, 207, 407, 232);
constexpr Point kMenuField = InDialog(85, 135, 325, 155);
// A place of the panel with nothing on it, left of the buttons and below the icon.
constexpr Point kBarePanel = { kFrameLeft + 20, kFrameTop + 190 };
constexpr Rgb kPanelGrey = { 216, 216, 216 };
constexpr Rgb kTabYellow = { 255, 203, 0 };

} // namespace e2e
