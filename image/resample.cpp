#include "image/resample.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "image/memory.h"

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

struct Geometry {
  std::int64_t stepX, stepY;  // 16.16
  std::int64_t boxW, boxH;    // samples per box side, before clipping
  std::int64_t sourceW, sourceH;
};

// The truncated mean of each channel, or black for a box without samples
// (only a crop wholly outside the source leaves one).
void WriteMean(std::uint8_t* out, const std::uint64_t (&sum)[3], std::uint64_t count) {
  for (int c = 0; c < 3; ++c) out[c] = count ? static_cast<std::uint8_t>(sum[c] / count) : 0;
}

// Every sample read on its own: needs no memory, and is the way taken when
// the scratch row of the fast way cannot be obtained.
void ResampleBySamples(const CPixelImage& source, const CropRect& crop, const Geometry& g, CPixelImage& dest) {
  std::int64_t posY = std::int64_t{crop.y} * kFixedOne;
  for (std::int32_t i = 0; i < dest.height; ++i, posY += g.stepY) {
    const SampleRange rows = ClipRange(posY >> 16, g.boxH, g.sourceH);
    std::uint8_t* out = dest.Row(i);
    std::int64_t posX = std::int64_t{crop.x} * kFixedOne;
    for (std::int32_t j = 0; j < dest.width; ++j, posX += g.stepX, out += 3) {
      const SampleRange cols = ClipRange(posX >> 16, g.boxW, g.sourceW);
      std::uint64_t sum[3] = {0, 0, 0};
      for (std::int64_t y = rows.begin; y < rows.end; ++y) {
        const std::uint8_t* sample = source.Row(static_cast<std::int32_t>(y)) + 3 * static_cast<std::size_t>(cols.begin);
        for (std::int64_t x = cols.begin; x < cols.end; ++x, sample += 3) {
          sum[0] += sample[0];
          sum[1] += sample[1];
          sum[2] += sample[2];
        }
      }
      WriteMean(out, sum, static_cast<std::uint64_t>(rows.end - rows.begin) * static_cast<std::uint64_t>(cols.end - cols.begin));
    }
  }
}

// Per destination row, first the column sums: for every source byte of the
// columns the row's boxes touch, the sum over the box's rows. That pass runs
// along whole source rows and vectorises; each box is then the sum of boxW
// column sums. A column sum holds at most boxH * 255, which fits 32 bits for
// any box of a 32-bit picture.
void ResampleByColumnSums(const CPixelImage& source, const CropRect& crop, const Geometry& g,
                          const SampleRange& span, std::uint32_t* columnSums, CPixelImage& dest) {
  const std::size_t spanBytes = 3 * static_cast<std::size_t>(span.end - span.begin);
  std::int64_t posY = std::int64_t{crop.y} * kFixedOne;
  for (std::int32_t i = 0; i < dest.height; ++i, posY += g.stepY) {
    const SampleRange rows = ClipRange(posY >> 16, g.boxH, g.sourceH);
    std::uint8_t* out = dest.Row(i);
    if (rows.begin == rows.end) {
      FillBytes(out, 0, 3 * static_cast<std::size_t>(dest.width));
      continue;
    }
    const std::size_t first = 3 * static_cast<std::size_t>(span.begin);
    const std::uint8_t* bottom = source.Row(static_cast<std::int32_t>(rows.begin)) + first;
    for (std::size_t k = 0; k < spanBytes; ++k) columnSums[k] = bottom[k];
    for (std::int64_t y = rows.begin + 1; y < rows.end; ++y) {
      const std::uint8_t* row = source.Row(static_cast<std::int32_t>(y)) + first;
      for (std::size_t k = 0; k < spanBytes; ++k) columnSums[k] += row[k];
    }

    std::int64_t posX = std::int64_t{crop.x} * kFixedOne;
    for (std::int32_t j = 0; j < dest.width; ++j, posX += g.stepX, out += 3) {
      const SampleRange cols = ClipRange(posX >> 16, g.boxW, g.sourceW);
      std::uint64_t sum[3] = {0, 0, 0};
      const std::uint32_t* column = columnSums + 3 * static_cast<std::size_t>(cols.begin - span.begin);
      for (std::int64_t x = cols.begin; x < cols.end; ++x, column += 3) {
        sum[0] += column[0];
        sum[1] += column[1];
        sum[2] += column[2];
      }
      WriteMean(out, sum, static_cast<std::uint64_t>(rows.end - rows.begin) * static_cast<std::uint64_t>(cols.end - cols.begin));
    }
  }
}

}  // namespace

void Resample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest) {
  if (!dest.Pixels() || dest.width < 1 || dest.height < 1) return;
  Geometry g;
  g.stepX = std::int64_t{crop.width} * kFixedOne / dest.width;
  g.stepY = std::int64_t{crop.height} * kFixedOne / dest.height;
  g.boxW = (g.stepX >> 16) + 1;
  g.boxH = (g.stepY >> 16) + 1;
  // A source without pixels has no samples at all.
  g.sourceW = source.Pixels() ? source.width : 0;
  g.sourceH = source.Pixels() ? source.height : 0;

  // The source columns that any box of a row touches (a negative crop
  // width walks leftwards, but then every box is empty).
  const std::int64_t firstStart = crop.x;
  const std::int64_t lastStart = (std::int64_t{crop.x} * kFixedOne + (dest.width - 1) * g.stepX) >> 16;
  const std::int64_t spanStart = std::min(firstStart, lastStart);
  const SampleRange span = ClipRange(spanStart, std::max(firstStart, lastStart) + g.boxW - spanStart, g.sourceW);
  CMemoryBlock scratch;
  if (span.end > span.begin &&
      scratch.Allocate(3 * sizeof(std::uint32_t) * static_cast<std::size_t>(span.end - span.begin))) {
    ResampleByColumnSums(source, crop, g, span, reinterpret_cast<std::uint32_t*>(scratch.Data()), dest);
  } else {
    ResampleBySamples(source, crop, g, dest);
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
