#pragma once
// The fixed 256-colour palette of the handheld at 8 bits per pixel, made
// from its rule at compile time:
//
//   positions   0..214  the 6 x 6 x 6 cube of levels L = 255, 204, 153, 102, 51, 0
//                       without black: p = 108h + 18r + 6b + g is (L[r], L[g], L[3h + b])
//             215..224  greys 17, 34, 68, 85, 119, 136, 170, 187, 221, 238
//             225..229  (192,192,192) (128,0,0) (128,0,128) (0,128,0) (0,128,128)
//             230..255  black

#include <array>
#include <cstdint>

#include "color/palette.h"
#include "image/pixel_image.h"

namespace tavrel {

constexpr std::uint16_t kSystemPaletteSize = 256;

constexpr std::array<PaletteEntry, kSystemPaletteSize> MakeSystemPaletteEntries() {
  constexpr std::uint8_t kLevels[6] = {255, 204, 153, 102, 51, 0};
  constexpr std::uint8_t kGreys[10] = {17, 34, 68, 85, 119, 136, 170, 187, 221, 238};
  constexpr std::uint8_t kExtras[5][3] = {{192, 192, 192}, {128, 0, 0}, {128, 0, 128}, {0, 128, 0}, {0, 128, 128}};
  std::array<PaletteEntry, kSystemPaletteSize> entries{};
  for (int p = 0; p < kSystemPaletteSize; ++p) {
    PaletteEntry& entry = entries[p];
    entry.index = static_cast<std::uint8_t>(p);
    if (p < 215) {
      const int h = p / 108, r = (p % 108) / 18, b = (p % 18) / 6, g = p % 6;
      entry.red = kLevels[r], entry.green = kLevels[g], entry.blue = kLevels[3 * h + b];
    } else if (p < 225) {
      entry.red = entry.green = entry.blue = kGreys[p - 215];
    } else if (p < 230) {
      entry.red = kExtras[p - 225][0], entry.green = kExtras[p - 225][1], entry.blue = kExtras[p - 225][2];
    }
  }
  return entries;
}

inline constexpr std::array<PaletteEntry, kSystemPaletteSize> kSystemPaletteEntries = MakeSystemPaletteEntries();

// The system palette over kSystemPaletteEntries; it holds no memory of its
// own, so it cannot fail.
const CColorPalette& SystemPalette();

// Replaces every pixel of the 24-bit thumbnail by its nearest system-palette colour.
void SnapThumbnail(CPixelImage& thumbnail);

}  // namespace tavrel
