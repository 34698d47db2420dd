#pragma once
// 24-bit image -> Palm bitmap of fewer bits. Grey levels are inverted (0 is
// the lightest): g = (blue >> 2) + (green >> 1) + (red >> 3), 0..221;
// 2 bits: 3 - (g >> 6); 4 bits: 15 - (g >> 4); 8 bits: system palette index.
// Each allocates the freshly constructed bitmap itself; the image is only read.

#include "image/pixel_image.h"
#include "palm/palm_bitmap.h"

namespace tavrel {

// False when the bitmap cannot be allocated (or, for 8 bits, the system palette read).
bool ConvertTo2Bit(const CPixelImage& image, CPalmBitmap& bitmap);
bool ConvertTo4Bit(const CPixelImage& image, CPalmBitmap& bitmap);
bool ConvertTo8Bit(const CPixelImage& image, CPalmBitmap& bitmap);

}  // namespace tavrel
