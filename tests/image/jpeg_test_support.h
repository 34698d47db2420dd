#pragma once
// JPEG files made for the tests with libjpeg: any stored colour space,
// baseline or progressive, with an APP1 (EXIF) segment when asked.

#include <jpeglib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "tests/image/picture_test_support.h"

namespace tavrel::test {

struct JpegOptions {
  J_COLOR_SPACE space = JCS_RGB;  // what is stored: JCS_RGB (as YCbCr), JCS_GRAYSCALE, JCS_CMYK, JCS_YCCK
  bool adobeMarker = true;        // CMYK only: without it the values are plain ink amounts
  bool progressive = false;
  std::vector<std::uint8_t> app1;  // written as an APP1 segment when not empty
};

// Encodes `picture` with libjpeg at quality 100 without chroma subsampling,
// so that 8 x 8 blocks of one colour come back within a step or two. For
// CMYK the four values of a pixel come from `inks(x, y)` as 0xCCMMYYKK
// (stored inverted when the Adobe marker is written, as Adobe files are).
template <typename Inks = std::nullptr_t>
inline std::vector<std::uint8_t> EncodeJpeg(const RgbPicture& picture, const JpegOptions& options, Inks inks = nullptr) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  const bool cmyk = options.space == JCS_CMYK || options.space == JCS_YCCK;
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = cmyk ? 4 : options.space == JCS_GRAYSCALE ? 1 : 3;
  info.in_color_space = cmyk ? JCS_CMYK : options.space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  if (cmyk) {
    jpeg_set_colorspace(&info, options.space);
    info.write_Adobe_marker = options.adobeMarker;
  }
  for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  if (options.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (!options.app1.empty())
    jpeg_write_marker(&info, JPEG_APP0 + 1, options.app1.data(), static_cast<unsigned>(options.app1.size()));
  std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width) * 4);
  while (info.next_scanline < info.image_height) {
    const std::int32_t y = static_cast<std::int32_t>(info.next_scanline);
    for (std::int32_t x = 0; x < picture.width; ++x) {
      if constexpr (!std::is_same_v<Inks, std::nullptr_t>) {
        const std::uint32_t ink = inks(x, y);
        for (int c = 0; c < 4; ++c) {
          const std::uint8_t amount = static_cast<std::uint8_t>(ink >> (24 - 8 * c));
          row[4 * x + c] = options.adobeMarker ? 255 - amount : amount;
        }
      } else if (options.space == JCS_GRAYSCALE) {
        row[x] = static_cast<std::uint8_t>(picture.At(x, y));
      } else {
        for (int c = 0; c < 3; ++c) row[3 * x + c] = picture.rgb[3 * (static_cast<std::size_t>(y) * picture.width + x) + c];
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&info);
  return bytes;
}

// An EXIF block holding a camera make and then the orientation.
inline std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian) {
  std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](unsigned v) {
    if (bigEndian) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  auto put32 = [&](std::uint32_t v) {
    if (bigEndian) { put16(v >> 16); put16(v & 0xFFFF); }
    else { put16(v & 0xFFFF); put16(v >> 16); }
  };
  b.push_back(bigEndian ? 'M' : 'I');
  b.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);  // the directory follows the header
  put16(2);
  put16(0x010F), put16(2), put32(4), b.insert(b.end(), {'C', 'a', 'm', 0});  // make, ASCII, fits in place
  put16(0x0112), put16(3), put32(1), put16(static_cast<unsigned>(orientation)), put16(0);
  put32(0);  // no further directory
  return b;
}

}  // namespace tavrel::test
