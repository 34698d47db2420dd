#include "image/crop_choice.h"

#include <algorithm>
#include <string>

namespace tavrel {

namespace {

std::string BoxText(const PixelRect& box) {
  return std::to_string(box.x) + "," + std::to_string(box.y) + " " + std::to_string(box.width) + "x" +
         std::to_string(box.height);
}

// The picture of `width` x `height` placed on its white 8:7 canvas: the
// canvas as an area of the source plane (memory rows, from the bottom).
CropRect FitCanvas(std::int32_t width, std::int32_t height) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  std::int64_t canvasW = w;
  std::int64_t canvasH = h;
  if (w * 7 >= h * 8)
    canvasH = (w * 7 + 7) / 8;
  else
    canvasW = (h * 8 + 6) / 7;
  const std::int64_t left = (canvasW - w) / 2;
  const std::int64_t top = (canvasH - h) / 2;
  const std::int64_t below = canvasH - h - top;  // canvas rows under the picture
  return {static_cast<std::int32_t>(-left), static_cast<std::int32_t>(-below), static_cast<std::int32_t>(canvasW),
          static_cast<std::int32_t>(canvasH)};
}

// The usual crop of `area`, placed in it.
PreviewCut CutOfArea(const CropRect& area) {
  const CropRect crop = PreviewCrop(area.width, area.height);
  return {{area.x + crop.x, area.y + crop.y, crop.width, crop.height}, area};
}

}  // namespace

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

PreviewCut CentreCut(std::int32_t width, std::int32_t height) { return CutOfArea({0, 0, width, height}); }

Result<PreviewCut> PlanPreviewCut(const CropChoice& choice, std::int32_t width, std::int32_t height) {
  PreviewCut cut = CentreCut(width, height);
  CropRect& crop = cut.crop;
  switch (choice.placement) {
    case CropPlacement::kCentre:
    case CropPlacement::kAttention: break;
    case CropPlacement::kTop: crop.y = height - crop.height; break;
    case CropPlacement::kBottom: crop.y = 0; break;
    case CropPlacement::kLeft: crop.x = 0; break;
    case CropPlacement::kRight: crop.x = width - crop.width; break;
    case CropPlacement::kFit: cut = CutOfArea(FitCanvas(width, height)); break;
    case CropPlacement::kBox: {
      const PixelRect& box = choice.box;
      const bool inside = box.width > 0 && box.height > 0 && box.x >= 0 && box.y >= 0 &&
                          std::int64_t{box.x} + box.width <= width && std::int64_t{box.y} + box.height <= height;
      if (!inside)
        return Status::Failure("the crop box " + BoxText(box) + " reaches outside the " + std::to_string(width) +
                               " x " + std::to_string(height) + " picture");
      cut = CutOfArea({box.x, height - box.y - box.height, box.width, box.height});
      break;
    }
  }
  // A crop moved to an edge is taken as the picture, as a box of its size
  // there would be: its boxes do not reach past it. An edge along the side
  // the crop spans whole leaves the centre cut as it is.
  const CropPlacement p = choice.placement;
  const bool vertical = p == CropPlacement::kTop || p == CropPlacement::kBottom;
  const bool horizontal = p == CropPlacement::kLeft || p == CropPlacement::kRight;
  if ((vertical && crop.height < height) || (horizontal && crop.width < width)) cut.area = cut.crop;
  return cut;
}

PixelRect UprightCrop(const PreviewCut& cut, std::int32_t height) {
  return {cut.crop.x, height - cut.crop.y - cut.crop.height, cut.crop.width, cut.crop.height};
}

PixelRect UprightArea(const PreviewCut& cut, std::int32_t height) {
  return {cut.area.x, height - cut.area.y - cut.area.height, cut.area.width, cut.area.height};
}

std::string DescribeCut(const PreviewCut& cut, std::int32_t width, std::int32_t height) {
  const PixelRect area = UprightArea(cut, height);
  if (area.width > width || area.height > height)
    return "fit " + std::to_string(area.width) + "x" + std::to_string(area.height) + ", picture at " +
           std::to_string(-area.x) + "," + std::to_string(-area.y);
  // The area, not the 8:7 crop within it: the usual rule applied to the
  // crop again need not give the crop back (54 x 48 gives 54 x 47), and
  // the box filter may read a pixel past the crop, so only the area typed
  // back as a box makes this very cut.
  return "crop " + std::to_string(area.x) + "," + std::to_string(area.y) + "," + std::to_string(area.width) + "," +
         std::to_string(area.height);
}

}  // namespace tavrel
