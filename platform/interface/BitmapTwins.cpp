// SPDX-License-Identifier: MIT
#include "BitmapTwins.h"

#include <algorithm>
#include <mutex>

namespace {

// Keeps a process-wide list of denser versions of pictures, keyed by the address and size of the
// plain picture's data. Registration appends under the lock, and BBitmap::SetBits later looks up
// its source pointer here. Only pointers are stored, so the twin pixels must outlive their use.
struct Entry {
    const void* data;
    int width;
    int height;
    BPrivate::BitmapTwin twin;
};

struct Registry {
    std::mutex lock;
    std::vector<Entry> entries;
};

Registry& registry()
{
    // Made on first use: pictures register from constructor functions, which may run
    // before this file's own static objects would have been built.
    static Registry* instance = new Registry;
    return *instance;
}

} // namespace

extern "C" void be_register_bitmap_twin(
    const void* data, int width, int height, const void* twin, int density)
{
    if (!data || !twin || width <= 0 || height <= 0 || density < 2 || density > 8)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.entries.push_back(
        Entry { data, width, height, { static_cast<const unsigned char*>(twin), density } });
}

namespace BPrivate {

std::vector<BitmapTwin> bitmap_twins(const void* data, int width, int height)
{
    Registry& r = registry();
    std::vector<BitmapTwin> twins;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        for (const Entry& entry : r.entries) {
            // Addresses are compared, not contents: an equal picture copied elsewhere finds no
            // twins.
            if (entry.data == data && entry.width == width && entry.height == height)
                twins.push_back(entry.twin);
        }
    }
    // BBitmap::_ImageFor needs rising density: with twins of 2 and 4, scale 1.5 takes 2, scale 3
    // takes 4, and scale 5 falls back to the last, 4.
    std::sort(twins.begin(), twins.end(),
        [](const BitmapTwin& a, const BitmapTwin& b) { return a.density < b.density; });
    return twins;
}

} // namespace BPrivate
