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

#include "pipeline/png_writer.h"
#include "tests/image/picture_test_support.h"

namespace tavrel::test {

struct JpegOptions {
  J_COLOR_SPACE space = JCS_RGB;  // what is stored: JCS_RGB (as YCbCr), JCS_GRAYSCALE, JCS_CMYK, JCS_YCCK
  bool adobeMarker = true;        // CMYK only: without it the values are plain ink amounts
  bool progressive = false;
  bool scanPerComponent = false;  // sequential, one scan for each component
  bool arithmetic = false;        // arithmetic coding in place of Huffman's
  int lumaColumns = 1, lumaRows = 1;  // the first component's sampling factors: 2 and 2 for 4:2:0
  std::vector<std::uint8_t> app1;  // written as an APP1 segment when not empty
  std::vector<std::uint8_t> iccProfile;  // written as APP2 chunks when not empty
};

// Encodes `picture` with libjpeg at quality 100, by default without chroma
// subsampling, so that 8 x 8 blocks of one colour come back within a step
// or two. For CMYK the four values of a pixel come from `inks(x, y)` as 0xCCMMYYKK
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
  info.comp_info[0].h_samp_factor = options.lumaColumns;
  info.comp_info[0].v_samp_factor = options.lumaRows;
  info.arith_code = options.arithmetic;
  if (options.progressive) jpeg_simple_progression(&info);
  jpeg_scan_info scans[MAX_COMPONENTS];
  if (options.scanPerComponent) {
    for (int c = 0; c < info.num_components; ++c) scans[c] = {1, {c}, 0, 63, 0, 0};
    info.scan_info = scans;
    info.num_scans = info.num_components;
  }
  jpeg_start_compress(&info, TRUE);
  if (!options.app1.empty())
    jpeg_write_marker(&info, JPEG_APP0 + 1, options.app1.data(), static_cast<unsigned>(options.app1.size()));
  if (!options.iccProfile.empty())
    jpeg_write_icc_profile(&info, options.iccProfile.data(), static_cast<unsigned>(options.iccProfile.size()));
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

// The layout of a PNG as the tests spell it, in libpng's numbers.
struct PngOptions {
  int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  int depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<std::uint8_t> paletteAlpha;  // tRNS of a palette image
};

// Encodes rows of samples (already packed for the type and depth, 16-bit
// samples big-endian) with the program's own encoder; with an iCCP chunk
// when `iccProfile` is not empty (libpng checks its header).
inline std::vector<std::uint8_t> EncodePng(std::int32_t width, std::int32_t height, const PngOptions& options,
                                           const std::vector<std::vector<std::uint8_t>>& rows,
                                           const std::vector<std::uint8_t>& iccProfile = {}) {
  PngLayout layout;
  layout.width = static_cast<std::uint32_t>(width);
  layout.height = static_cast<std::uint32_t>(height);
  layout.color = static_cast<PngColor>(options.colorType);
  layout.depth = options.depth;
  layout.interlaced = options.interlaced;
  for (const png_color& entry : options.palette) layout.palette.push_back({entry.red, entry.green, entry.blue});
  layout.paletteAlpha = options.paletteAlpha;
  layout.iccProfile = iccProfile;
  std::vector<const std::uint8_t*> pointers;
  for (const auto& row : rows) pointers.push_back(row.data());
  std::vector<std::uint8_t> bytes;
  const Status encoded = tavrel::EncodePng(layout, pointers, bytes);
  EXPECT_TRUE(encoded) << encoded.reason();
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

// A bitmap file put together field by field.
struct BmpSpec {
  std::uint32_t headerSize = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: top-down
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks;    // in the header (52 and up) or after a 40-byte one
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB
  std::vector<std::uint8_t> pixels;
};

inline std::vector<std::uint8_t> MakeBmp(const BmpSpec& spec) {
  std::vector<std::uint8_t> b;
  auto put16 = [&](std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
  auto put32 = [&](std::uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  const bool masksInHeader = spec.headerSize >= 52;
  const std::size_t maskBytes = masksInHeader ? 0 : 4 * spec.masks.size();
  const std::uint32_t offset = static_cast<std::uint32_t>(14 + spec.headerSize + maskBytes + 4 * spec.palette.size());
  b.insert(b.end(), {'B', 'M'});
  put32(offset + static_cast<std::uint32_t>(spec.pixels.size()));
  put32(0);
  put32(offset);
  put32(spec.headerSize);
  put32(static_cast<std::uint32_t>(spec.width));
  put32(static_cast<std::uint32_t>(spec.height));
  put16(1);
  put16(spec.bits);
  put32(spec.compression);
  put32(static_cast<std::uint32_t>(spec.pixels.size()));
  put32(2835), put32(2835);
  put32(static_cast<std::uint32_t>(spec.palette.size()));
  put32(0);
  for (std::size_t i = 0; masksInHeader && i < 4; ++i) put32(i < spec.masks.size() ? spec.masks[i] : 0);
  b.resize(14 + spec.headerSize, 0);
  for (std::uint32_t mask : masksInHeader ? std::vector<std::uint32_t>{} : spec.masks) put32(mask);
  for (std::uint32_t color : spec.palette) put32(color);
  b.insert(b.end(), spec.pixels.begin(), spec.pixels.end());
  return b;
}

// A simple WebP file (one "VP8 " or "VP8L" chunk) of a width x height
// picture rewritten as an extended one whose ICCP chunk holds `profile`.
inline std::vector<std::uint8_t> WebpWithProfile(const std::vector<std::uint8_t>& simple, std::int32_t width,
                                                 std::int32_t height, const std::vector<std::uint8_t>& profile) {
  std::vector<std::uint8_t> body = {'W', 'E', 'B', 'P'};
  auto put24 = [&](std::uint32_t v) {
    for (int shift = 0; shift < 24; shift += 8) body.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  auto chunk = [&](const char* type, const std::uint8_t* data, std::size_t size) {
    body.insert(body.end(), type, type + 4);
    put24(static_cast<std::uint32_t>(size));
    body.push_back(static_cast<std::uint8_t>(size >> 24));
    body.insert(body.end(), data, data + size);
    if (size % 2) body.push_back(0);
  };
  std::vector<std::uint8_t> header = {0x20, 0, 0, 0};  // flags: ICC profile
  auto putHeader24 = [&](std::uint32_t v) {
    for (int shift = 0; shift < 24; shift += 8) header.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  putHeader24(static_cast<std::uint32_t>(width - 1));
  putHeader24(static_cast<std::uint32_t>(height - 1));
  chunk("VP8X", header.data(), header.size());
  chunk("ICCP", profile.data(), profile.size());
  body.insert(body.end(), simple.begin() + 12, simple.end());  // the bitstream chunk as it was
  std::vector<std::uint8_t> file = {'R', 'I', 'F', 'F'};
  for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<std::uint8_t>(body.size() >> shift));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// An EXIF block holding a camera make and then the orientation: `count`
// values of `type` (3 SHORT, 4 LONG), the first the orientation and the
// rest 1, in the entry when they fit its 4 bytes, else after the directory.
inline std::vector<std::uint8_t> ExifWithOrientation(int orientation, bool bigEndian, std::uint16_t type = 3,
                                                     std::uint32_t count = 1) {
  std::vector<std::uint8_t> b = {'E', 'x', 'i', 'f', 0, 0};
  auto put16 = [&](unsigned v) {
    if (bigEndian) b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else b.insert(b.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
  };
  auto put32 = [&](std::uint32_t v) {
    if (bigEndian) { put16(v >> 16); put16(v & 0xFFFF); }
    else { put16(v & 0xFFFF); put16(v >> 16); }
  };
  auto putValue = [&](std::uint32_t v) { type == 3 ? put16(v) : put32(v); };
  const std::uint32_t valueBytes = count * (type == 3 ? 2 : 4);
  b.push_back(bigEndian ? 'M' : 'I');
  b.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);  // the directory follows the header
  put16(2);
  put16(0x010F), put16(2), put32(4), b.insert(b.end(), {'C', 'a', 'm', 0});  // make, ASCII, fits in place
  put16(0x0112), put16(type), put32(count);
  if (valueBytes <= 4) {
    for (std::uint32_t i = 0; i < count; ++i) putValue(i == 0 ? static_cast<std::uint32_t>(orientation) : 1);
    b.resize(b.size() + 4 - valueBytes, 0);
  } else {
    put32(8 + 2 + 2 * 12 + 4);  // just after the directory
  }
  put32(0);  // no further directory
  for (std::uint32_t i = 0; valueBytes > 4 && i < count; ++i) putValue(i == 0 ? static_cast<std::uint32_t>(orientation) : 1);
  return b;
}

}  // namespace tavrel::test
