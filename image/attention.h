#pragma once
// The attention crop: the centre crop's size, placed where the picture is
// most interesting. It works on a reduced copy of the picture, at most
// kAttentionSide pixels on its longer side, where each pixel's interest is
//
//   edges        |4 L - the four neighbours' L|, L = (77 red + 150 green + 29 blue) / 256
//   saturation   (max - min of red, green, blue) / 4, where that is at least kSaturationFloor
//   skin         kSkinInterest for a colour in the usual skin range:
//                red > 95, green > 40, blue > 20, max - min > 15, red - green > 15, red > blue
//
// and the crop goes where the window of its size holds the largest sum; a
// summed-area table gives each window's sum from four entries, so the
// search is one pass over the positions. Among equal sums the window
// nearest the centre wins, and when that is the most central window of
// all, the crop is exactly the centre crop: a picture without anything of
// interest, or with it all in the middle, is cut as without the choice.

#include <cstdint>

#include "image/crop_choice.h"
#include "image/pixel_image.h"

namespace tavrel {

// Fine enough to place a crop within a few pixels of a 6000-pixel photo,
// small enough that the search costs nothing beside the decode.
constexpr std::int32_t kAttentionSide = 256;
constexpr std::int32_t kSaturationFloor = 32;
constexpr std::uint32_t kSkinInterest = 48;

struct PixelSize {
  std::int32_t width;
  std::int32_t height;
};

// The size of the reduced copy of a w x h picture: the picture itself up
// to kAttentionSide on its longer side, else scaled down to that, at least
// one pixel on each side.
PixelSize AttentionCopySize(std::int32_t width, std::int32_t height);

// The crop of `centre` (the centre cut of a w x h picture) moved to where
// `reduced`, the picture box-filtered whole to AttentionCopySize, is most
// interesting; in source columns and memory rows, inside the picture.
// The centre crop when `reduced` has no pixels.
CropRect AttentionCrop(const CPixelImage& reduced, const PreviewCut& centre, std::int32_t width, std::int32_t height);

}  // namespace tavrel
