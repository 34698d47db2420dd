#pragma once
// The value of convert's --crop: where the preview is cut from each picture.
//
//   centre (or center), top, bottom, left, right, attention
//   X,Y,W,H    a box in picture pixels, x right and y down from the top-left
//              corner: four whole numbers, W and H at least 1
//
// Whether a box lies inside a picture is known only once the picture is
// read: that is the picture's failure, not a usage error.

#include <string>

#include "image/crop_choice.h"

namespace tavrel::cli {

// The words --crop takes besides a box, for the help and the usage error.
constexpr char kCropWords[] = "centre, top, bottom, left, right, attention";

// False with the usage error ("--crop takes centre, ... or X,Y,W,H, not 'middle'").
bool ParseCropOption(const std::string& text, CropChoice& choice, std::string& error);

}  // namespace tavrel::cli
