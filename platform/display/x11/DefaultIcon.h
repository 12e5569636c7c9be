// The program's icon as window managers want it (_NET_WM_ICON): one or more sizes of
// 32-bit pixels, alpha in the top byte, then red, green and blue (unpremultiplied ARGB).
#pragma once

#include <cstdint>
#include <vector>

namespace BPrivate {

// Sets the picture of one size of the icon that every window shown afterwards carries;
// call once for each size (32 × 32 and 16 × 16, say). A second call with the same size
// replaces that size; null pixels remove it. The pixels are copied.
void set_default_icon(const uint32_t* argb, int width, int height);

// The _NET_WM_ICON property value of the icon set so far: width, height and the pixels
// of each size, one after the other, largest first. Empty when there is none.
std::vector<uint32_t> default_icon_property();

} // namespace BPrivate
