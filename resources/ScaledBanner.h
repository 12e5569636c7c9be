// SPDX-License-Identifier: MIT
/* The banner drawn afresh for screens of 2 and 3 device pixels a point: the same picture as
   beos_logo at 500 x 212 and 750 x 318 pixels, rows from the top, 3 bytes per pixel (red,
   green, blue), each compressed with zlib (its bytes from beos_logo_2x_z up to
   beos_logo_2x_z_end), so that the program carries them at a fraction of their size and
   a screen of one pixel a point never touches them. */
#ifndef CALVENTIDE_SCALED_BANNER_H
#define CALVENTIDE_SCALED_BANNER_H

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char beos_logo_2x_z[];
extern const unsigned char beos_logo_2x_z_end[];
extern const unsigned char beos_logo_3x_z[];
extern const unsigned char beos_logo_3x_z_end[];

#ifdef __cplusplus
}

class BBitmap;

/* Gives a bitmap filled with beos_logo (SetBits) the banner's larger copies, which the kits
   draw it from on screens of those scales (BBitmap::AddLargerCopy). */
void AddBannerLargerCopies(BBitmap* banner);
#endif

#endif
