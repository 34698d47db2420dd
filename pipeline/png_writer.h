#pragma once
// PNG files: of the pictures a drawing document holds (8-bit RGB), and,
// for the tests and the benchmarks, of any layout the format has. No
// timestamp or other chunk that would make two runs differ.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/pixel_image.h"
#include "image/status.h"
#include "palm/document_reader.h"

namespace tavrel {

// The colour types, by their numbers in the file.
enum class PngColor : int { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgbAlpha = 6 };

// How the rows of a PNG are laid out, and the chunks beside them.
struct PngLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PngColor color = PngColor::kRgb;
  int depth = 8;  // bits per sample
  bool interlaced = false;
  std::vector<std::array<std::uint8_t, 3>> palette;  // PLTE, red green blue
  std::vector<std::uint8_t> paletteAlpha;            // tRNS of a palette picture
  std::vector<std::uint8_t> iccProfile;              // iCCP, when not empty
  int compressionLevel = -1;                          // zlib's 0 to 9; -1 its default
};

// The 24-bit image (bottom-up, blue green red) as top-down RGB.
RgbRaster RasterFromImage(const CPixelImage& image);

// The whole PNG file of `raster` in `png`; the encoder's reason on failure.
Status EncodePng(const RgbRaster& raster, std::vector<std::uint8_t>& png);
// The same of rows packed as `layout` says, top row first (16-bit samples
// big-endian), one pointer a row.
Status EncodePng(const PngLayout& layout, std::span<const std::uint8_t* const> rows, std::vector<std::uint8_t>& png);

}  // namespace tavrel
