// SPDX-License-Identifier: MIT
// The owner of a pixman image: one reference, let go when the owner goes.
#pragma once

#include <pixman.h>

#include <memory>

namespace BPrivate {

struct UnrefPixmanImage {
    void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};

using PixmanImage = std::unique_ptr<pixman_image_t, UnrefPixmanImage>;

} // namespace BPrivate
