// SPDX-License-Identifier: MIT
/* Sharper twins of pictures the program carries as data. A program that fills a bitmap
   with SetBits from an array it ships at one pixel a point can ship the same picture drawn
   at two or three times the size beside it; once registered here, a bitmap filled from the
   array is drawn from the twin that suits the display's scale, so the picture is as sharp
   as the text around it. Callable from C, so that a picture's own data file (or a
   constructor function beside it) can register its twins. */
#ifndef BE_BITMAP_TWINS_H
#define BE_BITMAP_TWINS_H

#ifdef __cplusplus
extern "C" {
#endif

/* `twin` shows the picture of `data` (width x height pixels of red, green and blue bytes,
   rows from the top) at `density` times its size: (width * density) x (height * density)
   pixels of the same layout. Both arrays must live as long as the process. */
void be_register_bitmap_twin(
    const void* data, int width, int height, const void* twin, int density);

#ifdef __cplusplus
}

#include <vector>

namespace BPrivate {

struct BitmapTwin {
    const unsigned char* pixels;
    int density;
};

/* The twins registered for `data` with that size, smallest first; empty when it has none. */
std::vector<BitmapTwin> bitmap_twins(const void* data, int width, int height);

} /* namespace BPrivate */
#endif

#endif
