#pragma once
// Which part of the upright picture becomes the 160 x 140 preview.
//
//   centre     the usual rule (PreviewCrop): the largest 8:7 crop, centred   (the default)
//   top        that crop moved to the top edge      } top and bottom move the crop of a picture
//   bottom     ... to the bottom edge               } higher than 8:7, left and right that of a
//   left       ... to the left edge                 } wider one; the crop is then taken as the
//   right      ... to the right edge                } picture, as a box of its size there would be
//              (the centre's boxes may reach one pixel past the crop into the picture)
//   box        X,Y,W,H in picture pixels, wholly inside the picture; the box is treated as the
//              picture, so the usual rule applies within it and a box of exactly 8:7 is used whole
//   attention  the centre crop's size, placed where the picture is most interesting
//              (image/attention.h) and taken as the picture there, or the centre crop itself;
//              the picture must be drawn before the place is known
//   fit        no cropping: the picture on a white canvas of 8:7 shape just large enough to hold it,
//
//                 w * 7 >= h * 8 (wide):   canvas w x ceil(w * 7 / 8)
//                 otherwise (tall):        canvas ceil(h * 8 / 7) x h
//                 picture at floor((canvas - picture) / 2) on each axis
//
//              and the canvas converted by the usual rule
//
// Boxes are given and shown upright (x to the right, y down from the top-left
// corner); the box filter works in memory rows counted from the bottom, so
// each choice becomes a PreviewCut in those.

#include <cstdint>
#include <string>

#include "image/pixel_image.h"
#include "image/status.h"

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

// The centred 8:7 crop of a w x h picture (never wider or higher than it).
CropRect PreviewCrop(std::int32_t width, std::int32_t height);
// The centred square of a w x h preview.
CropRect ThumbnailCrop(std::int32_t width, std::int32_t height);

enum class CropPlacement { kCentre, kTop, kBottom, kLeft, kRight, kBox, kAttention, kFit };

struct CropChoice {
  CropPlacement placement = CropPlacement::kCentre;
  PixelRect box;  // kBox only: upright, in picture pixels

  bool operator==(const CropChoice& other) const {
    return placement == other.placement &&
           (placement != CropPlacement::kBox || (box.x == other.box.x && box.y == other.box.y &&
                                                 box.width == other.box.width && box.height == other.box.height));
  }
};

// What the box filter takes for the preview: `crop`, and `area`, the part of
// the source plane that stands for the picture. Boxes leave out samples
// outside the area; samples inside it but outside the picture's pixels (a
// fitted picture's canvas) are white. Both in source columns and memory rows.
struct PreviewCut {
  CropRect crop;
  CropRect area;
};

// The usual cut of a w x h picture: the centre crop, the picture as the area.
PreviewCut CentreCut(std::int32_t width, std::int32_t height);

// The cut `choice` makes of a w x h picture, or kFailed with the reason
// ("the crop box 10,10 500x500 reaches outside the 400 x 300 picture")
// for a box that is empty or not wholly inside. Attention gives the centre
// cut, for AttentionCrop to move.
Result<PreviewCut> PlanPreviewCut(const CropChoice& choice, std::int32_t width, std::int32_t height);

// The crop of a cut, upright in the coordinates of a picture `height` rows
// high (for a fitted picture it reaches past the picture onto the canvas).
PixelRect UprightCrop(const PreviewCut& cut, std::int32_t height);
// The area of a cut, upright likewise: a fitted picture's canvas.
PixelRect UprightArea(const PreviewCut& cut, std::int32_t height);

// The box that --crop X,Y,W,H takes to make this very cut, "crop 0,0,3024,4032"
// (the whole picture for the centre crop: the 8:7 part is found within
// it), or for a fitted picture "fit 1029x900, picture at 214,0".
std::string DescribeCut(const PreviewCut& cut, std::int32_t width, std::int32_t height);

}  // namespace tavrel
