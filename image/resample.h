#pragma once
// Crop and box filter: the full-size picture becomes the 160 x 140 preview,
// the preview's centre square the 40 x 40 thumbnail, both through one
// summing sink that a decoder, or a picture already in memory, puts the
// pixels into (image/picture_sink.h).
//
// Box filter in 16.16 fixed point: step = crop side * 65536 / target side,
// box = integer part of the step + 1 samples, each output channel the
// truncated mean of the box's samples that lie inside the source image.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "image/crop_choice.h"
#include "image/picture_sink.h"
#include "image/pixel_image.h"

namespace tavrel {

// What the box filters share: the summing sink here and the reference over
// a whole picture that the tests hold it against.
constexpr std::int64_t kFixedOne = 65536;  // 16.16 fixed point

// The half-open range [begin, end) of sample positions.
struct SampleRange {
  std::int64_t begin;
  std::int64_t end;
};

// The half-open range [first, first + length) cut to `limit`.
inline SampleRange ClipRange(std::int64_t first, std::int64_t length, const SampleRange& limit) {
  const std::int64_t begin = std::max(first, limit.begin);
  const std::int64_t end = std::min(first + length, limit.end);
  return {begin, std::max(begin, end)};
}

// What samples inside a cut's area but outside the picture stand for: the
// canvas of a fitted picture.
constexpr std::uint8_t kCanvasWhite = 255;

// The box filter fed by a decoder (image/picture_sink.h), so that the
// picture itself need not be kept: each pixel put is added to the column
// sums of the destination rows whose boxes hold it, and a destination row
// is written as soon as every pixel of its boxes is in. The destination
// comes out the same whatever the order of the puts: the sums are integers.
//
// It holds the column sums of the destination rows still gathering (two or
// three for a picture drawn top to bottom; all of them for one drawn a
// column at a time or interlaced), each 2 or 4 bytes a sample of the
// columns the boxes touch; past kMaxColumnSumBytes a row's pixels are
// summed box by box instead, slower and in a fixed 540 KB.
class CBoxSumSink final : public CPictureSink {
 public:
  static constexpr std::size_t kMaxColumnSumBytes = std::size_t{8} << 20;

  // For a width x height picture cut by `cut` into `dest` (created,
  // borrowed); the rows of `dest` are written as they are ready.
  CBoxSumSink(std::int32_t width, std::int32_t height, const PreviewCut& cut, CPixelImage& dest);
  ~CBoxSumSink() override;

  void PutPixels(std::int32_t y, std::int32_t x, std::int32_t count, std::int32_t step,
                 const std::uint8_t* bgr) override;
  // Writes the rows not written yet (those whose boxes hold no pixel of the
  // picture, or lack some when a decode failed). kOutOfMemory when memory
  // for the sums ran out on the way, the destination then unspecified.
  Status Finish();

 private:
  class CSums;  // resample.cpp
  std::unique_ptr<CSums> m_sums;
};

// The preview of a width x height picture by a crop choice: `draw` puts
// the whole picture into the sink it is given, once, or twice for an
// attention crop (first into the reduced copy the crop is placed on, then
// into the preview). The cut the preview (created) was made with; else
// PlanPreviewCut's failure (before anything is drawn), the drawing's, or
// kOutOfMemory, the preview then unspecified.
Result<PreviewCut> StreamPreview(std::int32_t width, std::int32_t height, const CropChoice& choice,
                                 const std::function<Status(CPictureSink&)>& draw, CPixelImage& preview);

// Crops the preview's centre square and resamples it into the created 40 x
// 40 thumbnail. kOutOfMemory when the sums found no memory.
Status MakeThumbnail(const CPixelImage& preview, CPixelImage& thumbnail);

}  // namespace tavrel
