#include "image/resample.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// One destination pixel of the box filter, in 16.16 fixed point:
//
//   stepX = crop width * 65536 / dest width      (truncated)
//   boxW  = (stepX >> 16) + 1                    columns per box
//   posX  = crop x * 65536 + column * stepX      box starts at posX >> 16
//
//        posX >> 16      + boxW - 1
//            |<---- box ---->|
//   row posY >> 16 ... + boxH - 1
//
// Boxes may overlap their neighbours by one column or row and may reach past
// the crop; samples past the crop but inside the source are averaged in,
// samples outside the source are skipped. All positions are 64-bit so that
// crops of 32768 pixels and more, and offsets past 32767, do not wrap.

namespace tavrel {

namespace {

constexpr std::int64_t kFixedOne = 65536;  // 16.16 fixed point

// The half-open range [first, first + length) cut to [0, limit).
struct SampleRange {
  std::int64_t begin;
  std::int64_t end;
};

SampleRange ClipRange(std::int64_t first, std::int64_t length, std::int64_t limit) {
  const std::int64_t begin = std::max<std::int64_t>(first, 0);
  const std::int64_t end = std::min<std::int64_t>(first + length, limit);
  return {begin, std::max(begin, end)};
}

}  // namespace

void Resample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest) {
  if (!dest.Pixels() || dest.width < 1 || dest.height < 1) return;
  const std::int64_t stepX = std::int64_t{crop.width} * kFixedOne / dest.width;
  const std::int64_t stepY = std::int64_t{crop.height} * kFixedOne / dest.height;
  const std::int64_t boxW = (stepX >> 16) + 1;
  const std::int64_t boxH = (stepY >> 16) + 1;
  // A source without pixels has no samples at all.
  const std::int64_t sourceW = source.Pixels() ? source.width : 0;
  const std::int64_t sourceH = source.Pixels() ? source.height : 0;

  std::int64_t posY = std::int64_t{crop.y} * kFixedOne;
  for (std::int32_t i = 0; i < dest.height; ++i, posY += stepY) {
    const SampleRange rows = ClipRange(posY >> 16, boxH, sourceH);
    std::uint8_t* out = dest.Row(i);
    std::int64_t posX = std::int64_t{crop.x} * kFixedOne;
    for (std::int32_t j = 0; j < dest.width; ++j, posX += stepX, out += 3) {
      const SampleRange cols = ClipRange(posX >> 16, boxW, sourceW);
      const std::uint64_t count =
          static_cast<std::uint64_t>(rows.end - rows.begin) * static_cast<std::uint64_t>(cols.end - cols.begin);
      // 64-bit sums: a 32-bit one would only wrap for boxes of millions of
      // samples, but there is no reason to allow it.
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::int64_t y = rows.begin; y < rows.end; ++y) {
        const std::uint8_t* sample = source.Row(static_cast<std::int32_t>(y)) + 3 * static_cast<std::size_t>(cols.begin);
        for (std::int64_t x = cols.begin; x < cols.end; ++x, sample += 3) {
          sum[0] += sample[0];
          sum[1] += sample[1];
          sum[2] += sample[2];
        }
      }
      // Only a crop that lies wholly outside the source leaves a box empty;
      // such a box is black.
      for (int c = 0; c < 3; ++c) out[c] = count ? static_cast<std::uint8_t>(sum[c] / count) : 0;
    }
  }
}

CropRect PreviewCrop(std::int32_t width, std::int32_t height) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  // Wider than 8:7 keeps the full height and cuts the sides; otherwise the
  // full width is kept and top and bottom are cut. Either way the crop stays
  // inside the picture. An odd margin leaves the extra column on the right
  // and the extra row at the top (rows count from the bottom).
  if (w * kPreviewHeight > h * kPreviewWidth) {
    const auto cropW = static_cast<std::int32_t>(h * kPreviewWidth / kPreviewHeight);
    return {(width - cropW) / 2, 0, cropW, height};
  }
  const auto cropH = static_cast<std::int32_t>(w * kPreviewHeight / kPreviewWidth);
  return {0, (height - cropH) / 2, width, cropH};
}

CropRect ThumbnailCrop(std::int32_t width, std::int32_t height) {
  const std::int32_t side = std::min(width, height);
  return {(width - side) / 2, (height - side) / 2, side, side};
}

void MakePreview(const CPixelImage& picture, CPixelImage& preview) {
  Resample(picture, PreviewCrop(picture.width, picture.height), preview);
}

void MakeThumbnail(const CPixelImage& preview, CPixelImage& thumbnail) {
  Resample(preview, ThumbnailCrop(preview.width, preview.height), thumbnail);
}

}  // namespace tavrel
