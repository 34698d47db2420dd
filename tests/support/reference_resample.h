#pragma once
// The box filter over a picture held whole, destination row by destination
// row: the reference the core's summing sink (image/resample.h) is held
// against, and what the benchmarks time it by.
//
// Box filter in 16.16 fixed point: step = crop side * 65536 / target side,
// box = integer part of the step + 1 samples, each output channel the
// truncated mean of the box's samples that lie inside the source image.

#include "image/crop_choice.h"
#include "image/pixel_image.h"

namespace tavrel::test {

// Writes every pixel of `dest` (size already set and created) from the crop
// of `source`; the crop may reach outside the source, and a box with no
// sample inside the source comes out black. Cannot fail; a `dest` without
// pixels is left alone.
void Resample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest);

// The same for a cut: samples outside its area are left out, those inside
// it but outside the source are white (image/crop_choice.h).
void ResampleCut(const CPixelImage& source, const PreviewCut& cut, CPixelImage& dest);

// Crops and resamples the picture into the created 160 x 140 preview.
void MakePreview(const CPixelImage& picture, CPixelImage& preview);

}  // namespace tavrel::test
