#pragma once
// Crop and box filter: the full-size picture becomes the 160 x 140 preview,
// the preview's centre square the 40 x 40 thumbnail.
//
// Box filter in 16.16 fixed point: step = crop side * 65536 / target side,
// box = integer part of the step + 1 samples, each output channel the
// truncated mean of the box's samples that lie inside the source image.

#include <cstdint>

#include "image/pixel_image.h"

namespace tavrel {

constexpr std::int32_t kPreviewWidth = 160;
constexpr std::int32_t kPreviewHeight = 140;
constexpr std::int32_t kThumbnailSide = 40;

struct CropRect {
  std::int32_t x;  // source column
  std::int32_t y;  // source memory row, counted from the bottom
  std::int32_t width;
  std::int32_t height;
};

// Writes every pixel of `dest` (size already set and created) from the crop
// of `source`; the crop may reach outside the source, and a box with no
// sample inside the source comes out black. Cannot fail; a `dest` without
// pixels is left alone.
void Resample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest);

// The centred 8:7 crop of a w x h picture (never wider or higher than it).
CropRect PreviewCrop(std::int32_t width, std::int32_t height);
// The centred square of a w x h preview.
CropRect ThumbnailCrop(std::int32_t width, std::int32_t height);

// Crops and resamples the picture into the created 160 x 140 preview.
void MakePreview(const CPixelImage& picture, CPixelImage& preview);
// Crops the preview's centre square and resamples it into the created 40 x 40 thumbnail.
void MakeThumbnail(const CPixelImage& preview, CPixelImage& thumbnail);

}  // namespace tavrel
