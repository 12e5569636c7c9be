// Multiple clicks: presses of one button close together in time and place count up
// (double click, triple click); any other press starts again at one.
#pragma once

#include <cstdlib>

#include "SupportDefs.h"

namespace BPrivate {

class ClickCounter {
public:
    // Two presses closer than this in time (milliseconds) and space make a double click.
    static constexpr uint32 kInterval = 400;
    static constexpr int32 kDistance = 4;

    // Counts a press of `button` at `time` (milliseconds, any epoch) at (x, y); returns
    // the number of clicks it makes.
    int32 Press(uint32 button, uint32 time, int32 x, int32 y)
    {
        bool again = fClicks > 0 && button == fButton && time - fTime <= kInterval
            && std::abs(x - fX) <= kDistance && std::abs(y - fY) <= kDistance;
        fClicks = again ? fClicks + 1 : 1;
        fButton = button;
        fTime = time;
        fX = x;
        fY = y;
        return fClicks;
    }

private:
    int32 fClicks = 0;
    uint32 fButton = 0;
    uint32 fTime = 0;
    int32 fX = 0;
    int32 fY = 0;
};

} // namespace BPrivate
