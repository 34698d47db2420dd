#pragma once
// Crop and box filter: the full-size picture becomes the 160 x 140 preview,
// the preview's centre square the 40 x 40 thumbnail.
//
// Box filter in 16.16 fixed point: step = crop side * 65536 / target side,
// box = integer part of the step + 1 samples, each output channel the
// truncated mean of the box's samples that lie inside the source image.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "image/crop_choice.h"
#include "image/picture_sink.h"
#include "image/pixel_image.h"

namespace tavrel {

// Writes every pixel of `dest` (size already set and created) from the crop
// of `source`; the crop may reach outside the source, and a box with no
// sample inside the source comes out black. Cannot fail; a `dest` without
// pixels is left alone.
void Resample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest);

// The same for a cut: samples outside its area are left out, those inside
// it but outside the source are white (crop_choice.h).
void ResampleCut(const CPixelImage& source, const PreviewCut& cut, CPixelImage& dest);

// Crops and resamples the picture into the created 160 x 140 preview.
void MakePreview(const CPixelImage& picture, CPixelImage& preview);

class CBoxFilter;  // one crop into one destination, row by row (resample.cpp)

// The preview of a picture by a crop choice, made while the picture is
// being drawn: given to the drawing as its listener, it makes each preview
// row as soon as the picture rows it averages are finished, while they are
// still in the processor's cache, instead of reading the whole picture
// again afterwards. Finish makes the rows not made yet. The preview comes
// out exactly as ResampleCut makes it with the cut of the choice.
//
// An attention crop is placed only once the whole picture is known: while
// the picture is drawn the maker makes its reduced copy instead, and Finish
// places the crop on that and makes the preview from the picture.
class CPreviewMaker final : public CRowsDrawnListener {
 public:
  // Both images are borrowed; the picture may still be uncreated (the
  // drawing creates it). The preview must be created.
  CPreviewMaker(const CPixelImage& picture, CPixelImage& preview, const CropChoice& choice = {});
  ~CPreviewMaker() override;
  CPreviewMaker(const CPreviewMaker&) = delete;
  CPreviewMaker& operator=(const CPreviewMaker&) = delete;

  void RowsDrawn(std::int32_t first, std::int32_t end) override;
  // Call once the whole picture is drawn. PlanPreviewCut's failure for a
  // crop box outside the picture (the preview is then left alone),
  // kOutOfMemory when an attention crop finds no memory for its reduced copy.
  Status Finish();
  // The cut the preview was made with, once Finish succeeded.
  const PreviewCut& Cut() const { return m_cut; }

 private:
  class CStreamedFilter;  // one box filter fed by the drawing (resample.cpp)

  // Sets up the filter once the picture exists; false while it does not.
  bool Start();

  const CPixelImage& m_picture;
  CPixelImage& m_preview;
  const CropChoice m_choice;
  Status m_planned = Status::Ok();
  PreviewCut m_cut{};
  CPixelImage m_reduced;  // attention only
  std::unique_ptr<CStreamedFilter> m_filter;
};
// The box filter fed by a decoder (image/picture_sink.h), so that the
// picture itself is never kept: each pixel put is added to the column sums
// of the destination rows whose boxes hold it, and a destination row is
// written as soon as every pixel of its boxes is in. The destination comes
// out exactly as ResampleCut makes it from the whole picture, whatever the
// order of the puts: the sums are integers.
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

// The preview of a width x height picture by a crop choice, made without
// keeping the picture: `draw` puts the whole picture into the sink it is
// given, once, or twice for an attention crop (first into the reduced copy
// the crop is placed on, then into the preview). The preview (created)
// comes out as CPreviewMaker makes it; `cut` is the cut it was made with.
// Fails with PlanPreviewCut's failure (before anything is drawn), the
// drawing's, or kOutOfMemory; the preview is then unspecified.
Status StreamPreview(std::int32_t width, std::int32_t height, const CropChoice& choice,
                     const std::function<Status(CPictureSink&)>& draw, CPixelImage& preview, PreviewCut& cut);

// Crops the preview's centre square and resamples it into the created 40 x 40 thumbnail.
void MakeThumbnail(const CPixelImage& preview, CPixelImage& thumbnail);

}  // namespace tavrel
