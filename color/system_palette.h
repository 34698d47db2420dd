#pragma once
// The fixed 256-colour palette of the handheld at 8 bits per pixel, read from
// the built-in resource "PALETTE" 130 through a logical palette record:
//
//   offset 0  u16 version 0x300
//   offset 2  u16 entry count n
//   offset 4  n x (red, green, blue, flags 0)

#include <cstdint>
#include <span>

#include "color/palette.h"
#include "image/pixel_image.h"

namespace tavrel {

constexpr std::uint16_t kSystemPaletteResource = 130;

struct LogPaletteEntry {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::uint8_t flags;
};

struct LogPalette {
  std::uint16_t version;
  std::uint16_t entryCount;
  LogPaletteEntry entries[1];  // entryCount of them; the block is 4 + 4n bytes
};

// A logical palette of n entries (n taken as 16-bit) from the resource's
// bytes, in one block the caller gives back with FreeBlock; null when the
// resource holds fewer than 3n bytes or memory runs out.
LogPalette* BuildLogPalette(std::span<const std::uint8_t> resource, std::uint32_t n);

class CSystemPalette : public CColorPalette {
 public:
  // Fills the palette from resource "PALETTE" id (low 16 bits); false when it
  // is missing, shorter than 3 bytes, or memory runs out.
  virtual bool LoadFromResource(std::uint32_t id);
  // Sizes, allocates and fills the palette; false when the logical palette is
  // empty or memory runs out. The caller keeps the logical palette.
  virtual bool SetFromLogPalette(const LogPalette* logPalette);
  void CopyFromLogPalette(const LogPalette* logPalette);
};

// Replaces every pixel of the 24-bit thumbnail by its nearest system-palette
// colour. Leaves the thumbnail as it was when the resource cannot be read.
void SnapThumbnail(CPixelImage& thumbnail);

}  // namespace tavrel
