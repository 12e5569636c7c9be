// SPDX-License-Identifier: MIT
/* The banner drawn afresh for screens of 2 and 3 device pixels a point: the same picture as
   beos_logo at 500 x 212 and 750 x 318 pixels, rows from the top, 3 bytes per pixel (red,
   green, blue). The display picks the one that fits its scale when it draws the banner. */
#ifndef CALVENTIDE_SCALED_BANNER_H
#define CALVENTIDE_SCALED_BANNER_H

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char beos_logo_2x[318000];
extern const unsigned char beos_logo_3x[715500];

#ifdef __cplusplus
}
#endif

#endif
