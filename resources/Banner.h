// SPDX-License-Identifier: MIT
/* The banner across the top of the dialog: 250 x 106 pixels, rows from the top, 3 bytes per
   pixel (red, green, blue), drawn on white. Its bytes come from resources/banner.rgb, which
   artgen draws at build time. */
#ifndef CALVENTIDE_BANNER_H
#define CALVENTIDE_BANNER_H

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char beos_logo[79500];

#ifdef __cplusplus
}
#endif

#endif
