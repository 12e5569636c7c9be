// SPDX-License-Identifier: MIT
#include "DeskPicture.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace e2e {

namespace {

    constexpr Rgb kWhite = { 255, 255, 255 };
    constexpr Rgb kBlack = { 0, 0, 0 };
    constexpr Rgb kBackdropBlue = { 0, 0, 60 };
    // Out of 255. White shows as (95, 95, 133) and black as (0, 0, 38): the blue is (95 * 255 +
    // 160 * 60) / 255 = 132.6 for white and 9600 / 255 = 37.6 for black.
    constexpr int kBackdropAlpha = 95;

} // namespace

std::ostream& operator<<(std::ostream& out, const Rgb& colour)
{
    return out << "(" << colour.r << ", " << colour.g << ", " << colour.b << ")";
}

bool Near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance
        && std::abs(a.b - b.b) <= tolerance;
}

Rgb DesktopColour(int x, int y)
{
    // An odd sum of the square's column and row is black: (70, 10) lies in 1 + 0, so black; (64,
    // 64) in 1 + 1, so white.
    return ((x / 64 + y / 64) % 2) ? kBlack : kWhite;
}

Rgb Dimmed(Rgb desktop)
{
    auto channel = [](int top, int below) {
        return int(std::lround((kBackdropAlpha * top + (255 - kBackdropAlpha) * below) / 255.0));
    };
    return Rgb { channel(desktop.r, kBackdropBlue.r), channel(desktop.g, kBackdropBlue.g),
        channel(desktop.b, kBackdropBlue.b) };
}

int BackdropMismatches(const std::function<Rgb(int, int)>& pixel, int width, int height,
    const std::vector<int>& rows, const std::vector<int>& columns, int left, int top, int right,
    int bottom, std::string* first)
{
    int wrong = 0;
    std::ostringstream text;
    auto check = [&](int x, int y) {
        if (x >= left && x <= right && y >= top && y <= bottom)
            return;
        Rgb expected = Dimmed(DesktopColour(x, y));
        Rgb seen = pixel(x, y);
        // Near comes first, so only wrong pixels are counted; after five the count goes on without
        // text. A pixel where a listed row and column cross counts twice.
        if (!Near(seen, expected) && wrong++ < 5)
            text << " (" << x << ", " << y << ") is " << seen << ", not " << expected;
    };
    for (int y : rows) {
        for (int x = 0; x < width; x++)
            check(x, y);
    }
    for (int x : columns) {
        for (int y = 0; y < height; y++)
            check(x, y);
    }
    *first = text.str();
    return wrong;
}

} // namespace e2e
