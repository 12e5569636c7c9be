// SPDX-License-Identifier: MIT
// The program's icons: a power button, as colour-map indices of the platform's B_CMAP8
// bitmaps, one byte per pixel, row after row, with the transparent index around the shape.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The background that partly covered edge pixels are blended against: the dialog's panel.
constexpr uint8_t kPanelGrey = 216;

// Draws the icon of the given size (32 or 16 pixels square).
std::vector<uint8_t> DrawIcon(int size);

// Returns an empty string when the data is a plausible icon of that size (the right number
// of bytes, transparent corners, a visible shape), otherwise what is wrong.
std::string CheckIcon(const std::vector<uint8_t>& indices, int size);
