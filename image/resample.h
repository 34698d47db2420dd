#pragma once
// Crop and box filter: the full-size picture becomes the 160 x 140 preview,
// the preview's centre square the 40 x 40 thumbnail.
//
// Box filter in 16.16 fixed point: step = crop side * 65536 / target side,
// box = integer part of the step + 1 samples, each output channel the
// truncated mean of the box's samples that lie inside the source image.

#include <cstdint>
#include <memory>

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

class CBoxFilter;  // one crop into one destination, row by row (resample.cpp)

// MakePreview while the picture is being drawn: given to the drawing as its
// listener, it makes each preview row as soon as the picture rows it
// averages are finished, while they are still in the processor's cache,
// instead of reading the whole picture again afterwards. Finish makes the
// rows not made yet. The preview comes out exactly as MakePreview makes it.
class CPreviewMaker final : public CRowsDrawnListener {
 public:
  // Both are borrowed; the picture may still be uncreated (the drawing
  // creates it). The preview must be created.
  CPreviewMaker(const CPixelImage& picture, CPixelImage& preview);
  ~CPreviewMaker() override;
  CPreviewMaker(const CPreviewMaker&) = delete;
  CPreviewMaker& operator=(const CPreviewMaker&) = delete;

  void RowsDrawn(std::int32_t first, std::int32_t end) override;
  // Call once the whole picture is drawn.
  void Finish();

 private:
  // Sets up the filter once the picture exists; false while it does not.
  bool Start();

  const CPixelImage& m_picture;
  CPixelImage& m_preview;
  std::unique_ptr<CBoxFilter> m_filter;
  std::int32_t m_drawnBegin = 0, m_drawnEnd = 0;  // the band of finished picture rows
  std::int32_t m_nextFromBottom = 0, m_nextFromTop = -1;  // preview rows not made yet lie between
};
// Crops the preview's centre square and resamples it into the created 40 x 40 thumbnail.
void MakeThumbnail(const CPixelImage& preview, CPixelImage& thumbnail);

}  // namespace tavrel
