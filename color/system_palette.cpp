/*
 * Snaps thumbnails to one shared palette over the constant table.
 */
#include "color/system_palette.h"

namespace tavrel {

const CColorPalette& SystemPalette() {
  // Built once, on first call.
  static const CColorPalette palette(kSystemPaletteEntries);
  return palette;
}

void SnapThumbnail(CPixelImage& thumbnail) { SnapImage(thumbnail, SystemPalette()); }

}  // namespace tavrel
