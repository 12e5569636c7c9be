// SPDX-License-Identifier: MIT
// Pictures for people: the icons enlarged, and a mock of the dialog with the art in place.
#pragma once

#include <cstdint>
#include <vector>

struct Picture {
    int width;
    int height;
    std::vector<uint8_t> rgb;
};

// The icon enlarged by the given factor over a light checkerboard that shows its
// transparent pixels.
Picture IconPreview(const std::vector<uint8_t>& indices, int size, int scale);

// The dialog's content area with the banner and the large icon where the dialog puts them,
// and plain blocks in place of its text and controls; enlarged by the given factor.
Picture DialogMock(const std::vector<uint8_t>& banner, const std::vector<uint8_t>& icon, int scale);
