#pragma once
// Floyd-Steinberg error diffusion in serpentine order. Each pixel in turn
// is given its own value plus the error spread to it so far, kept within
// 0..255; it chooses what it shows, and the difference (wanted - shown)
// goes to the neighbours not yet visited:
//
//        .   X  7/16          rows from the top of the picture, even rows (0, 2, ...)
//      3/16 5/16 1/16          left to right, odd rows right to left (the weights mirrored)
//
// The shares are kept in sixteenths, so they are exact; a pixel adds what
// has reached it rounded to a whole value.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "color/palette.h"
#include "image/pixel_image.h"

namespace tavrel {

// Visits the pixels of a width x height picture in the order above.
//   read(x, top, value)    sets value[c] to the pixel's own value, 0..255
//   choose(x, top, value)  is given the wanted values, stores the pixel's
//                          choice and sets value to what it shows
// `top` counts rows from the top of the picture.
template <int kChannels, typename Read, typename Choose>
void DiffuseErrors(std::int32_t width, std::int32_t height, Read read, Choose choose) {
  if (width < 1 || height < 1) return;
  using Value = std::array<int, kChannels>;
  // One spare entry at each end takes the shares that fall off the picture.
  std::vector<Value> here(static_cast<std::size_t>(width) + 2, Value{});
  std::vector<Value> below(here.size(), Value{});
  for (std::int32_t top = 0; top < height; ++top) {
    const bool rightwards = top % 2 == 0;
    const int step = rightwards ? 1 : -1;
    for (std::int32_t i = 0; i < width; ++i) {
      const std::int32_t x = rightwards ? i : width - 1 - i;
      const std::size_t at = static_cast<std::size_t>(x) + 1;
      Value value;
      read(x, top, value);
      Value wanted;
      for (int c = 0; c < kChannels; ++c) wanted[c] = std::clamp(value[c] + ((here[at][c] + 8) >> 4), 0, 255);
      value = wanted;
      choose(x, top, value);
      for (int c = 0; c < kChannels; ++c) {
        const int error = wanted[c] - value[c];  // each share in sixteenths
        here[at + step][c] += 7 * error;
        below[at - step][c] += 3 * error;
        below[at][c] += 5 * error;
        below[at + step][c] += error;
      }
    }
    here.swap(below);
    std::fill(below.begin(), below.end(), Value{});
  }
}

// Replaces every pixel of `image` by a colour of `palette` (its nearest to
// the wanted colour, FindNearest's choice), spreading the errors as above.
// Leaves an image without pixels, or a palette without entries, alone.
void DitherToPalette(CPixelImage& image, const CColorPalette& palette);

}  // namespace tavrel
