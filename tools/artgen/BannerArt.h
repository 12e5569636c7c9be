// SPDX-License-Identifier: MIT
// The banner across the top of the dialog: 250 x 106 pixels of red, green and blue on white.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kBannerWidth = 250;
constexpr int kBannerHeight = 106;
constexpr size_t kBannerBytes = size_t(kBannerWidth) * kBannerHeight * 3;
// The program's banner has exactly this many pure white pixels.
constexpr int kBannerWhitePixels = 15103;

struct BannerReport {
    // Pure white pixels as drawn, before the count was made exact.
    int drawnWhite = 0;
    // Pixels changed to make the count exact (white to near-white or the other way).
    int adjusted = 0;
};

// Draws the banner: rows from the top, 3 bytes per pixel (red, green, blue).
std::vector<uint8_t> DrawBanner(BannerReport* report = nullptr);

// The banner drawn for screens of 2 or 3 device pixels a point: (250 x scale) x (106 x scale)
// pixels of the same picture, drawn afresh at that size rather than enlarged. Only the 1x
// banner is held to the white-pixel rules; these are its sharper twins.
constexpr int kBannerScales[] = { 2, 3 };
std::vector<uint8_t> DrawScaledBanner(int scale);

// Returns an empty string when the data obeys the banner's rules (size, white count, white
// border), otherwise what is wrong.
std::string CheckBanner(const std::vector<uint8_t>& rgb);
