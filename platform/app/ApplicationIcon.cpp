// SPDX-License-Identifier: MIT
// Hands the running executable's own icons to the display, so that window managers and
// task bars show the program's icon on its windows.
#include "ApplicationIcon.h"

#include <cmath>
#include <vector>

#include "AppFileInfo.h"
#include "Bitmap.h"
#include "File.h"
#include "Display.h"

namespace BPrivate {

void load_application_icons()
{
    Display* display = Display::Get();
    BFile file("/proc/self/exe", B_READ_ONLY);
    if (!display || file.InitCheck() != B_OK)
        return;
    BAppFileInfo info(&file);
    for (icon_size size : { B_LARGE_ICON, B_MINI_ICON }) {
        BBitmap icon(BRect(0, 0, size - 1, size - 1), B_RGBA32);
        if (info.GetIcon(&icon, size) != B_OK)
            continue;
        // The bitmap holds blue, green, red, alpha in memory order: on a little-endian
        // machine that is the 0xAARRGGBB word the display wants.
        std::vector<uint32> argb(size_t(size) * size);
        for (int32 y = 0; y < size; y++) {
            const uint8* row = static_cast<const uint8*>(icon.Bits()) + y * icon.BytesPerRow();
            for (int32 x = 0; x < size; x++) {
                const uint8* p = row + 4 * x;
                argb[size_t(y) * size + x]
                    = uint32(p[3]) << 24 | uint32(p[2]) << 16 | uint32(p[1]) << 8 | p[0];
            }
        }
        display->SetWindowIcon(argb.data(), size, size);
        // On a screen of more device pixels a point, task bars show icons larger: the
        // large icon also comes enlarged by whole pixels, crisp as the pixel art it is,
        // rather than blurred by whoever would enlarge it otherwise.
        int32 factor = int32(std::ceil(display->Scale()));
        if (size == B_LARGE_ICON && factor > 1) {
            int32 large = size * factor;
            std::vector<uint32> enlarged(size_t(large) * size_t(large));
            for (int32 y = 0; y < large; y++) {
                for (int32 x = 0; x < large; x++)
                    enlarged[size_t(y) * size_t(large) + size_t(x)]
                        = argb[size_t(y / factor) * size_t(size) + size_t(x / factor)];
            }
            display->SetWindowIcon(enlarged.data(), large, large);
        }
    }
}

} // namespace BPrivate
