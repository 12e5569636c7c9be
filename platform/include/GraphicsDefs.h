// SPDX-License-Identifier: MIT
// Colours, colour spaces and drawing modes.
#pragma once

#include "SupportDefs.h"

struct rgb_color {
    uint8 red;
    uint8 green;
    uint8 blue;
    uint8 alpha;

    bool operator==(const rgb_color& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
    bool operator!=(const rgb_color& o) const { return !(*this == o); }
};

constexpr rgb_color make_color(uint8 r, uint8 g, uint8 b, uint8 a = 255)
{
    return rgb_color { r, g, b, a };
}

// The colour a view colour takes to mean "do not fill this view before drawing it".
constexpr rgb_color B_TRANSPARENT_COLOR = { 0x77, 0x74, 0x77, 0x00 };
// The colour-map index of a transparent pixel in B_CMAP8 data.
constexpr uint8 B_TRANSPARENT_MAGIC_CMAP8 = 0xff;

enum color_space : uint32 {
    B_NO_COLOR_SPACE = 0x0000,
    B_CMAP8 = 0x0004,
    B_RGB32 = 0x0008,
    B_RGBA32 = 0x2008,
    B_RGB24 = 0x0003,
};

enum drawing_mode : uint32 {
    B_OP_COPY = 0,
    B_OP_OVER = 1,
    B_OP_ERASE = 2,
    B_OP_INVERT = 3,
    B_OP_ADD = 4,
    B_OP_SUBTRACT = 5,
    B_OP_BLEND = 6,
    B_OP_MIN = 7,
    B_OP_MAX = 8,
    B_OP_SELECT = 9,
    B_OP_ALPHA = 10,
};

enum source_alpha : uint32 {
    B_PIXEL_ALPHA = 0,
    B_CONSTANT_ALPHA = 1,
};

enum alpha_function : uint32 {
    B_ALPHA_OVERLAY = 0,
    B_ALPHA_COMPOSITE = 1,
};

struct pattern {
    uint8 data[8];
};

constexpr pattern B_SOLID_HIGH = { { 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff } };
constexpr pattern B_SOLID_LOW = { { 0, 0, 0, 0, 0, 0, 0, 0 } };
constexpr pattern B_MIXED_COLORS = { { 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55 } };

// The fixed 256-entry colour map of B_CMAP8 bitmaps. Index 255 is transparent.
struct color_map {
    rgb_color color_list[256];
};

const color_map* system_colors();
// The index whose colour lies nearest to (r, g, b); never the transparent index.
uint8 index_for_color(uint8 r, uint8 g, uint8 b);
