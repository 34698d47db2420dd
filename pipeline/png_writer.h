#pragma once
// PNG files of the pictures a drawing document holds: 8-bit RGB, no
// timestamp or other chunk that would make two runs differ.

#include <cstdint>
#include <vector>

#include "image/pixel_image.h"
#include "image/status.h"
#include "palm/document_reader.h"

namespace tavrel {

// The 24-bit image (bottom-up, blue green red) as top-down RGB.
RgbRaster RasterFromImage(const CPixelImage& image);

// The whole PNG file in `png`; the encoder's reason on failure.
Status EncodePng(const RgbRaster& raster, std::vector<std::uint8_t>& png);

}  // namespace tavrel
