#pragma once
// A JPEG made with libjpeg in memory, for the benchmarks' inputs.

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace tavrel::bench {

// The JPEG of a width x height picture of `components` samples a pixel in
// `space`: libjpeg's defaults, then `setUp` (quality, progression, ...);
// `fillRow(top, samples)` gives each row, the top one first; `iccProfile`,
// when not empty, is written as the file's colour profile.
std::vector<std::uint8_t> EncodeJpeg(std::int32_t width, std::int32_t height, int components, J_COLOR_SPACE space,
                                     const std::function<void(jpeg_compress_struct&)>& setUp,
                                     const std::function<void(std::int32_t, std::uint8_t*)>& fillRow,
                                     const std::vector<std::uint8_t>& iccProfile = {});

}  // namespace tavrel::bench
