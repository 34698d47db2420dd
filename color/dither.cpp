/*
 * Supplies the error diffusion template with two callbacks that read and overwrite the image in
 * place, converting between its blue, green, red bytes and the red, green, blue order used for
 * matching.
 */
#include "color/dither.h"

namespace tavrel {

void DitherToPalette(CPixelImage& image, const CColorPalette& palette) {
  if (!image.Pixels() || palette.EntryCount() == 0) return;
  // Rows are stored bottom first: at height 10, top 0 is Row(9).
  const auto pixelAt = [&](std::int32_t x, std::int32_t top) { return image.Row(image.height - 1 - top) + 3 * x; };
  CNearestMemo memo(palette);
  DiffuseErrors<3>(
      image.width, image.height,
      [&](std::int32_t x, std::int32_t top, std::array<int, 3>& value) {
        const std::uint8_t* pixel = pixelAt(x, top);
        value = {pixel[2], pixel[1], pixel[0]};
      },
      [&](std::int32_t x, std::int32_t top, std::array<int, 3>& value) {
        std::uint8_t red = static_cast<std::uint8_t>(value[0]), green = static_cast<std::uint8_t>(value[1]),
                     blue = static_cast<std::uint8_t>(value[2]);
        palette.GetEntry(memo.FindNearest(red, green, blue), red, green, blue);
        std::uint8_t* pixel = pixelAt(x, top);
        pixel[0] = blue, pixel[1] = green, pixel[2] = red;
        // The palette colour goes back so the caller can compute the error to spread.
        value = {red, green, blue};
      });
}

}  // namespace tavrel
