/*
 * Snaps thumbnails in place to one shared palette, each pixel on its own with no error spreading.
 */
#include "color/system_palette.h"

namespace tavrel {

const CColorPalette& SystemPalette() {
  // Built on the first call; it borrows the constant table, which outlives it.
  static const CColorPalette palette(kSystemPaletteEntries);
  return palette;
}

void SnapThumbnail(CPixelImage& thumbnail) {
  const CColorPalette& palette = SystemPalette();
  for (std::int32_t y = 0; y < thumbnail.height; ++y) {
    std::uint8_t* p = thumbnail.Row(y);
    for (std::int32_t x = 0; x < thumbnail.width; ++x, p += 3) {
      std::uint8_t blue = p[0], green = p[1], red = p[2];
      palette.SnapColor(red, green, blue);
      p[0] = blue;
      p[1] = green;
      p[2] = red;
    }
  }
}

}  // namespace tavrel
