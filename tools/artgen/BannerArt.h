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

// Returns an empty string when the data obeys the banner's rules (size, white count, white
// border), otherwise what is wrong.
std::string CheckBanner(const std::vector<uint8_t>& rgb);
