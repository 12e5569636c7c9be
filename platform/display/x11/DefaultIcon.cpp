/*
 * Keeps one process-wide list of icon pictures, one entry per size, and flattens it into a single
 * array of 32-bit words on request. Both functions hold the same lock throughout, so a reader gets
 * the list as it stood before or after a change.
 */
#include "DefaultIcon.h"

#include <algorithm>
#include <mutex>

namespace BPrivate {

namespace {

    struct IconSize {
        int width;
        int height;
        std::vector<uint32_t> pixels;
    };

    // Never destroyed: windows may be created while static objects go away at exit.
    std::mutex& icon_lock()
    {
        static std::mutex* lock = new std::mutex;
        return *lock;
    }

    std::vector<IconSize>& icon_sizes()
    {
        static std::vector<IconSize>* sizes = new std::vector<IconSize>;
        return *sizes;
    }

} // namespace

void set_default_icon(const uint32_t* argb, int width, int height)
{
    std::lock_guard<std::mutex> guard(icon_lock());
    std::vector<IconSize>& sizes = icon_sizes();
    // Comes before the checks below, so that null pixels still delete the size they name.
    sizes.erase(std::remove_if(sizes.begin(), sizes.end(),
                    [&](const IconSize& s) { return s.width == width && s.height == height; }),
        sizes.end());
    // With at most 1024 a side, the areas compared in the sort stay within 1048576, well inside an
    // int.
    if (!argb || width <= 0 || height <= 0 || width > 1024 || height > 1024)
        return;
    sizes.push_back(IconSize {
        width, height, std::vector<uint32_t>(argb, argb + size_t(width) * size_t(height)) });
    std::sort(sizes.begin(), sizes.end(), [](const IconSize& a, const IconSize& b) {
        return a.width * a.height > b.width * b.height;
    });
}

std::vector<uint32_t> default_icon_property()
{
    std::lock_guard<std::mutex> guard(icon_lock());
    std::vector<uint32_t> property;
    for (const IconSize& size : icon_sizes()) {
        // A 16 × 16 picture adds 2 + 256 = 258 words.
        property.push_back(uint32_t(size.width));
        property.push_back(uint32_t(size.height));
        property.insert(property.end(), size.pixels.begin(), size.pixels.end());
    }
    return property;
}

} // namespace BPrivate
