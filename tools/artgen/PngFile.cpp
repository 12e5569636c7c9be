/*
 * Refuses a buffer that does not hold exactly three bytes per pixel, then passes it to libpng's
 * simplified write call, copying libpng's own message into the caller's error when that fails.
 */
#include "PngFile.h"

#include <png.h>

bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
    std::string& error)
{
    if (rgb.size() != size_t(width) * size_t(height) * 3) {
        error = "picture data does not match its size";
        return false;
    }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}
