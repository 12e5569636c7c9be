#include "DeskPicture.h"

#include <cmath>
#include <cstdlib>

namespace e2e {

namespace {

    constexpr Rgb kWhite = { 255, 255, 255 };
    constexpr Rgb kBlack = { 0, 0, 0 };
    constexpr Rgb kBackdropBlue = { 0, 0, 60 };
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

} // namespace e2e
