// SPDX-License-Identifier: MIT
// icon2png: turns one of the program's colour-mapped icons (a square of B_CMAP8 indices, row
// after row, as the executable carries them) into a PNG with alpha for the desktop's icon
// theme, scaled up with nearest neighbour so that the pixel art stays crisp.
//
// usage: icon2png INPUT.cmap8 SIZE OUTPUT.png
#include "GraphicsDefs.h"
#include "PngWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr const char* kName = "icon2png";
// Desktop icon sizes run up to 512 pixels; anything bigger is a mistyped argument.
constexpr long kLargestSize = 1024;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
    return 1;
}

// The side of a square icon holding `bytes` one-byte pixels, or 0 when it is not a square.
int SquareSide(size_t bytes)
{
    for (size_t side = 1; side * side <= bytes; side++) {
        if (side * side == bytes)
            return int(side);
    }
    return 0;
}

// Nearest-neighbour scaling: output pixel (x, y) takes the source pixel whose area holds the
// output pixel's top-left corner, so a whole-number factor repeats each source pixel exactly.
std::vector<uint8> ToRgba(const std::vector<uint8>& indices, int side, int size)
{
    const color_map* map = system_colors();
    std::vector<uint8> rgba(size_t(size) * size * 4);
    for (int y = 0; y < size; y++) {
        int sourceY = y * side / size;
        for (int x = 0; x < size; x++) {
            int sourceX = x * side / size;
            uint8 index = indices[size_t(sourceY) * side + sourceX];
            // A transparent pixel carries no colour, so that a theme that filters the icon
            // without premultiplying cannot bleed the transparent entry's grey into edges.
            rgb_color c = index == B_TRANSPARENT_MAGIC_CMAP8 ? rgb_color { 0, 0, 0, 0 }
                                                             : map->color_list[index];
            uint8* out = &rgba[(size_t(y) * size + x) * 4];
            out[0] = c.red;
            out[1] = c.green;
            out[2] = c.blue;
            out[3] = c.alpha;
        }
    }
    return rgba;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INPUT.cmap8 SIZE OUTPUT.png\n", kName);
        return 2;
    }
    const std::string input = argv[1];
    const std::string output = argv[3];

    char* end = nullptr;
    errno = 0;
    long size = std::strtol(argv[2], &end, 10);
    if (errno != 0 || end == argv[2] || *end != '\0' || size < 1 || size > kLargestSize) {
        return Fail("size \"" + std::string(argv[2]) + "\" is not a whole number from 1 to "
            + std::to_string(kLargestSize));
    }

    std::ifstream file(input, std::ios::binary);
    if (!file)
        return Fail("cannot open " + input + ": " + std::strerror(errno));
    std::vector<uint8> indices { std::istreambuf_iterator<char>(file),
        std::istreambuf_iterator<char>() };
    if (file.bad())
        return Fail("cannot read " + input);
    int side = SquareSide(indices.size());
    if (side == 0) {
        return Fail(input + " holds " + std::to_string(indices.size())
            + " bytes, which is not a square icon of one colour-map index a pixel");
    }

    std::vector<uint8> rgba = ToRgba(indices, side, int(size));

    // Written beside the target and renamed over it, so that a failure never leaves a
    // half-written icon where the previous one was.
    const std::string partial = output + ".partial";
    std::string why;
    if (!png_writer::write(partial, int(size), int(size), png_writer::Pixels::kRgba, rgba.data(),
            size_t(size) * 4, &why)) {
        std::remove(partial.c_str());
        return Fail("cannot write " + output + ": " + why);
    }
    if (std::rename(partial.c_str(), output.c_str()) != 0) {
        std::string why = std::strerror(errno);
        std::remove(partial.c_str());
        return Fail("cannot write " + output + ": " + why);
    }
    return 0;
}
