// SPDX-License-Identifier: MIT
#include "ScaledBanner.h"

#include <Bitmap.h>

void AddBannerLargerCopies(BBitmap* banner)
{
    banner->AddLargerCopy(2, beos_logo_2x_z, size_t(beos_logo_2x_z_end - beos_logo_2x_z));
    banner->AddLargerCopy(3, beos_logo_3x_z, size_t(beos_logo_3x_z_end - beos_logo_3x_z));
}
