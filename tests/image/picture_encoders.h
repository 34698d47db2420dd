#pragma once
// Pictures encoded by the real libraries, for the decoder tests and the
// tests of claimed sizes.

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <type_traits>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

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

struct PngOptions {
  int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> paletteAlpha;  // tRNS of a palette image
};

// Encodes rows of samples (already packed for the type and depth, 16-bit
// samples big-endian) with libpng.
inline std::vector<std::uint8_t> EncodePng(std::int32_t width, std::int32_t height, const PngOptions& options,
                                    const std::vector<std::vector<std::uint8_t>>& rows) {
  std::vector<std::uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, png_size_t size) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), options.depth,
               options.colourType, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!options.palette.empty())
    png_set_PLTE(png, info, options.palette.data(), static_cast<int>(options.palette.size()));
  if (!options.paletteAlpha.empty())
    png_set_tRNS(png, info, options.paletteAlpha.data(), static_cast<int>(options.paletteAlpha.size()), nullptr);
  png_write_info(png, info);
  std::vector<png_bytep> pointers;
  for (const auto& row : rows) pointers.push_back(const_cast<png_bytep>(row.data()));
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// A chunk with its length and CRC, for building files by hand.
inline std::vector<std::uint8_t> PngChunk(const char* type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> chunk;
  auto put32 = [&](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  put32(static_cast<std::uint32_t>(data.size()));
  for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<std::uint8_t>(type[i]));
  for (std::uint8_t byte : data) chunk.push_back(byte);
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 4; i < chunk.size(); ++i) {
    crc ^= chunk[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  put32(crc ^ 0xFFFFFFFF);
  return chunk;
}

// Takes the encoder's buffer over into a vector.
inline std::vector<std::uint8_t> Encoded(std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  WebPFree(data);
  return bytes;
}

inline std::vector<std::uint8_t> EncodeLossless(std::int32_t width, std::int32_t height,
                                                const std::vector<std::uint8_t>& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, 4 * width, &out);
  return Encoded(out, size);
}

inline std::vector<std::uint8_t> EncodeLossy(std::int32_t width, std::int32_t height,
                                             const std::vector<std::uint8_t>& rgba) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGBA(rgba.data(), width, height, 4 * width, 90, &out);
  return Encoded(out, size);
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
