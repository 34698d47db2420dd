#pragma once
// TIFF files libtiff compresses with LZW, in tiles or one strip, for the
// tests that hold the decoder's bands and its reading in pieces.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/image/photo_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {

// `picture` as 8-bit RGB compressed with LZW, with an Orientation tag: in
// tiles of `tileSide` pixels (a multiple of 16), or with no tile side in
// one strip. With `opaqueAlpha`, each pixel carries a fourth sample,
// unassociated alpha, of 255.
inline std::vector<std::uint8_t> EncodeLzwTiff(const RgbPicture& picture, int orientation, std::uint32_t tileSide, bool opaqueAlpha = false) {
  CTempFolder folder;
  const std::string path = (folder / "lzw.tif").string();
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) throw std::runtime_error("libtiff cannot write " + path);
  const auto width = static_cast<std::uint32_t>(picture.width), height = static_cast<std::uint32_t>(picture.height);
  const int samples = opaqueAlpha ? 4 : 3;
  SetRgbFields(tiff, picture, orientation, opaqueAlpha);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  const auto sample = [&](std::uint32_t x, std::uint32_t y, int c) {
    return c == 3 ? std::uint8_t{255} : picture.rgb[3 * (y * width + x) + c];
  };
  if (tileSide == 0) {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<std::uint8_t> strip;
    for (std::uint32_t y = 0; y < height; ++y)
      for (std::uint32_t x = 0; x < width; ++x)
        for (int c = 0; c < samples; ++c) strip.push_back(sample(x, y, c));
    TIFFWriteEncodedStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  } else {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, tileSide);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, tileSide);
    std::vector<std::uint8_t> tile(samples * std::size_t{tileSide} * tileSide);
    for (std::uint32_t top = 0; top < height; top += tileSide)
      for (std::uint32_t left = 0; left < width; left += tileSide) {
        std::fill(tile.begin(), tile.end(), 0);
        for (std::uint32_t y = 0; y < tileSide && top + y < height; ++y)
          for (std::uint32_t x = 0; x < tileSide && left + x < width; ++x)
            for (int c = 0; c < samples; ++c) tile[samples * (y * tileSide + x) + c] = sample(left + x, top + y, c);
        TIFFWriteTile(tiff, tile.data(), left, top, 0, 0);
      }
  }
  TIFFClose(tiff);
  return ReadFileBytes(path);
}

// `picture` in one LZW strip as libtiff compresses it, in a file laid out
// by hand with its directory first, so that cutting the file cuts the
// strip and leaves the directory whole.
inline std::vector<std::uint8_t> LzwStripAfterItsDirectory(const RgbPicture& picture) {
  CTempFolder folder;
  WriteFileBytes(folder / "lzw.tif", EncodeLzwTiff(picture, 1, 0));
  TIFF* tiff = TIFFOpen((folder / "lzw.tif").c_str(), "r");
  if (!tiff) throw std::runtime_error("libtiff cannot read its own file");
  std::vector<std::uint8_t> strip(static_cast<std::size_t>(TIFFRawStripSize(tiff, 0)));
  TIFFReadRawStrip(tiff, 0, strip.data(), static_cast<tmsize_t>(strip.size()));
  TIFFClose(tiff);
  std::vector<std::uint8_t> file = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<std::uint8_t>(value >> 8 * i));
  };
  constexpr std::uint32_t kEntries = 10, kBitsAt = 8 + 2 + 12 * kEntries + 4, kStripAt = kBitsAt + 6;
  const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t value) {
    put(tag, 2);
    put(type, 2);
    put(count, 4);
    put(value, 4);  // a short value stands in the low bytes
  };
  const auto width = static_cast<std::uint32_t>(picture.width), height = static_cast<std::uint32_t>(picture.height);
  put(kEntries, 2);
  entry(TIFFTAG_IMAGEWIDTH, TIFF_LONG, 1, width);
  entry(TIFFTAG_IMAGELENGTH, TIFF_LONG, 1, height);
  entry(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, 3, kBitsAt);
  entry(TIFFTAG_COMPRESSION, TIFF_SHORT, 1, COMPRESSION_LZW);
  entry(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, 1, PHOTOMETRIC_RGB);
  entry(TIFFTAG_STRIPOFFSETS, TIFF_LONG, 1, kStripAt);
  entry(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, 1, 3);
  entry(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, 1, height);
  entry(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, 1, static_cast<std::uint32_t>(strip.size()));
  entry(TIFFTAG_PLANARCONFIG, TIFF_SHORT, 1, PLANARCONFIG_CONTIG);
  put(0, 4);  // no next directory
  for (int sample = 0; sample < 3; ++sample) put(8, 2);
  file.insert(file.end(), strip.begin(), strip.end());
  return file;
}

}  // namespace tavrel::test
