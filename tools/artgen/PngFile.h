// Writes 8-bit red-green-blue pictures as PNG files, for people to look at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Returns false (and fills error) when the file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
    std::string& error);
