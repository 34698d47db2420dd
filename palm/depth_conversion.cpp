#include "palm/depth_conversion.h"

#include "color/dither.h"
#include "color/system_palette.h"

namespace tavrel {

namespace {
// A Palm bitmap's width and height are signed 16-bit fields.
constexpr std::int32_t kMaxBitmapSide = 32767;
constexpr std::int32_t kBytesPerPixel = 3;  // blue, green, red

// Inverted grey weights: blue a quarter, green a half, red an eighth, each
// term truncated on its own. 0 (black) to 221 (white).
std::uint32_t GreyOf(const std::uint8_t* pixel) {
  return std::uint32_t(pixel[0] >> 2) + std::uint32_t(pixel[1] >> 1) + std::uint32_t(pixel[2] >> 3);
}

// Sizes and allocates the bitmap for the image; false when the image is not a
// created 24-bit image, is too large for a bitmap, or memory runs out.
bool AllocateFor(const CPixelImage& image, std::uint8_t depth, CPalmBitmap& bitmap) {
  if (!image.IsCreated() || image.width > kMaxBitmapSide || image.height > kMaxBitmapSide) return false;
  return bitmap.Create(static_cast<std::int16_t>(image.width), static_cast<std::int16_t>(image.height), depth).ok();
}

// Calls fill(source row, destination row) for every output row, top row of
// the picture first: the image is stored bottom-up, the bitmap top-down.
template <typename FillRow>
void ForEachRowTopDown(const CPixelImage& image, CPalmBitmap& bitmap, FillRow fill) {
  std::uint8_t* bits = bitmap.GetBits();
  const std::uint16_t rowBytes = bitmap.GetRowBytes();
  for (std::int32_t y = 0; y < image.height; ++y) fill(image.Row(image.height - 1 - y), bits + std::size_t(y) * rowBytes);
}

// Packs inverted grey levels of `bits` bits, leftmost pixel in the high bits.
// A last, incomplete group of pixels in a row packs only the pixels that
// exist: the reads never pass the end of the row, and the missing pixels'
// bits stay 0 after the inversion, as in the bytes of a row that hold no
// pixel at all (0 is the lightest level, so the padding reads as white).
void PutLevel(std::uint8_t* row, std::int32_t x, std::uint8_t bits, std::uint32_t level) {
  const std::int32_t pixelsPerByte = 8 / bits;
  const std::uint32_t shift = 8 - bits * (1 + x % pixelsPerByte);
  row[x / pixelsPerByte] = static_cast<std::uint8_t>(row[x / pixelsPerByte] | (level << shift));
}

bool ConvertToGrey(const CPixelImage& image, std::uint8_t bits, CPalmBitmap& bitmap) {
  if (!AllocateFor(image, bits, bitmap)) return false;
  const std::uint32_t darkest = (1u << bits) - 1;
  const std::uint32_t greyShift = 8 - bits;
  ForEachRowTopDown(image, bitmap, [&](const std::uint8_t* source, std::uint8_t* dest) {
    for (std::int32_t x = 0; x < image.width; ++x)
      PutLevel(dest, x, bits, darkest - (GreyOf(source + kBytesPerPixel * x) >> greyShift));
  });
  return true;
}

bool ConvertToGreyDithered(const CPixelImage& image, std::uint8_t bits, CPalmBitmap& bitmap) {
  if (!AllocateFor(image, bits, bitmap)) return false;
  const int lightest = (1 << bits) - 1;
  std::uint8_t* rows = bitmap.GetBits();
  const std::uint16_t rowBytes = bitmap.GetRowBytes();
  DiffuseErrors<1>(
      image.width, image.height,
      [&](std::int32_t x, std::int32_t top, std::array<int, 1>& value) {
        const std::uint8_t* pixel = image.Row(image.height - 1 - top) + kBytesPerPixel * x;
        value[0] = (2 * pixel[0] + 4 * pixel[1] + pixel[2] + 3) / 7;
      },
      [&](std::int32_t x, std::int32_t top, std::array<int, 1>& value) {
        const int level = (value[0] * lightest + 127) / 255;  // 0 black .. lightest white
        PutLevel(rows + std::size_t(top) * rowBytes, x, bits, static_cast<std::uint32_t>(lightest - level));
        value[0] = level * 255 / lightest;
      });
  return true;
}
}  // namespace

bool ConvertTo2Bit(const CPixelImage& image, CPalmBitmap& bitmap) { return ConvertToGrey(image, 2, bitmap); }

bool ConvertTo4Bit(const CPixelImage& image, CPalmBitmap& bitmap) { return ConvertToGrey(image, 4, bitmap); }

bool ConvertTo2BitDithered(const CPixelImage& image, CPalmBitmap& bitmap) {
  return ConvertToGreyDithered(image, 2, bitmap);
}

bool ConvertTo4BitDithered(const CPixelImage& image, CPalmBitmap& bitmap) {
  return ConvertToGreyDithered(image, 4, bitmap);
}

bool ConvertTo8Bit(const CPixelImage& image, CPalmBitmap& bitmap) {
  return ConvertToIndexed(image, SystemPalette(), bitmap);
}

bool ConvertToIndexed(const CPixelImage& image, const CColorPalette& palette, CPalmBitmap& bitmap) {
  if (!AllocateFor(image, 8, bitmap)) return false;
  // The pictures indexed here were snapped to the palette already.
  const CPaletteIndexer indexer(palette);
  ForEachRowTopDown(image, bitmap, [&](const std::uint8_t* source, std::uint8_t* dest) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      const std::uint8_t* pixel = source + kBytesPerPixel * x;
      // A palette of more than 256 entries would not fit a byte; every
      // palette here has 240 or 256.
      dest[x] = static_cast<std::uint8_t>(indexer.FindNearest(pixel[2], pixel[1], pixel[0]));
    }
  });
  return true;
}

}  // namespace tavrel
