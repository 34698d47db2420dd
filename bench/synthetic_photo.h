#pragma once
// Deterministic photo-like pictures for the benchmarks: smooth areas, edges,
// texture and grain, so that a JPEG of one compresses like a camera picture
// (a few bits per pixel at quality 90) rather than like a flat test card.

#include <cstdint>

#include "image/pixel_image.h"

namespace tavrel::bench {

// Fills `rgb` (3 * width bytes, red first) with row `top` (0 = top row) of
// the width x height picture for `seed`. The same arguments always give the
// same bytes.
void SyntheticPhotoRow(std::uint32_t seed, std::int32_t width, std::int32_t height, std::int32_t top,
                       std::uint8_t* rgb);

// Makes and creates `image` (24-bit, bottom-up) holding the whole picture.
// False when the image cannot be created.
bool MakeSyntheticPhoto(std::uint32_t seed, std::int32_t width, std::int32_t height, CPixelImage& image);

}  // namespace tavrel::bench
