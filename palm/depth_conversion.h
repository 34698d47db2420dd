#pragma once
// 24-bit image -> Palm bitmap of fewer bits. Grey levels are inverted (0 is
// the lightest): g = (blue >> 2) + (green >> 1) + (red >> 3), 0..221;
// 2 bits: 3 - (g >> 6); 4 bits: 15 - (g >> 4); 8 bits: system palette index.
// Each allocates the freshly constructed bitmap itself; the image is only read.

#include "color/palette.h"
#include "image/pixel_image.h"
#include "palm/palm_bitmap.h"

namespace tavrel {

// Each returns false, leaving the bitmap without a block, when the bitmap
// cannot be allocated, or the image is not a created 24-bit image or is wider
// or higher than 32767.
bool ConvertTo2Bit(const CPixelImage& image, CPalmBitmap& bitmap);
bool ConvertTo4Bit(const CPixelImage& image, CPalmBitmap& bitmap);
bool ConvertTo8Bit(const CPixelImage& image, CPalmBitmap& bitmap);

// ConvertTo2Bit and ConvertTo4Bit with the errors spread (color/dither.h),
// for a picture in full colour: each pixel's lightness, (2 blue + 4 green +
// red) / 7 on 0..255 (the proportions of the grey above), goes to the
// nearest of the 2^bits evenly spaced levels from black to white, stored
// inverted as above. Fails as above.
bool ConvertTo2BitDithered(const CPixelImage& image, CPalmBitmap& bitmap);
bool ConvertTo4BitDithered(const CPixelImage& image, CPalmBitmap& bitmap);

// 8 bits per pixel, each the index of the pixel's nearest colour in `palette`
// (the lowest index among equally near entries). Fails as above.
bool ConvertToIndexed(const CPixelImage& image, const CColorPalette& palette, CPalmBitmap& bitmap);

}  // namespace tavrel
