#pragma once
// TIFF files written by libtiff: LZW in tiles or one strip, for the tests
// that hold the decoder's bands and its reading in pieces; and any layout
// of samples, for the tests of the kinds the decoder reads or refuses.

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// How a TIFF lays its samples out. Sample values are below 2^bits.
struct TiffLayout {
  std::uint32_t width = 21, height = 19;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t bits = 8;
  std::uint16_t samples = 1;   // a pixel's
  int extraSample = -1;        // the kind of the last sample (EXTRASAMPLE_...) when it is an extra one
  bool planes = false;         // each sample in a plane of its own
  std::uint32_t tileWidth = 0, tileLength = 0;  // tiles (multiples of 16), or strips of rowsPerStrip rows
  std::uint32_t rowsPerStrip = 4;
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  std::uint16_t subsampling[2] = {1, 1};  // of YCbCr
  bool bigEndian = false;
  std::vector<std::uint8_t> iccProfile;  // none when empty
};

// Samples of one row of a strip or tile, packed as TIFF packs them: 16 bits
// in the host's order (libtiff writes the file's), other depths from the
// highest bit of each byte on, each row starting on a byte.
class CSamplePacker {
 public:
  explicit CSamplePacker(int bits) : m_bits(bits) {}
  void Put(std::uint32_t value) {
    if (m_bits == 16) {
      const auto sample = static_cast<std::uint16_t>(value);
      std::uint8_t bytes[2];
      std::memcpy(bytes, &sample, 2);
      m_bytes.insert(m_bytes.end(), bytes, bytes + 2);
      return;
    }
    m_word = m_word << m_bits | value;
    for (m_count += m_bits; m_count >= 8; m_count -= 8) m_bytes.push_back(static_cast<std::uint8_t>(m_word >> (m_count - 8)));
    m_word &= (1u << m_count) - 1;
  }
  void EndRow() {
    if (m_count > 0) m_bytes.push_back(static_cast<std::uint8_t>(m_word << (8 - m_count)));
    m_word = 0;
    m_count = 0;
  }
  std::vector<std::uint8_t>& Bytes() { return m_bytes; }

 private:
  int m_bits;
  std::uint32_t m_word = 0;
  int m_count = 0;
  std::vector<std::uint8_t> m_bytes;
};

// A TIFF of `layout` whose sample c of pixel (x, y) is sample(x, y, c),
// written by libtiff through a temporary file. A palette gets a ramp: entry
// i is red i, green max - i, blue max / 2, of max = 2^bits - 1.
template <typename Sample>
std::vector<std::uint8_t> EncodeTiffLayout(const TiffLayout& layout, Sample sample) {
  CTempFolder folder;
  const std::string path = (folder / "layout.tif").string();
  TIFF* tiff = TIFFOpen(path.c_str(), layout.bigEndian ? "wb" : "wl");
  if (!tiff) throw std::runtime_error("libtiff cannot write " + path);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
  if (layout.extraSample >= 0) {
    const std::uint16_t extra[] = {static_cast<std::uint16_t>(layout.extraSample)};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!layout.iccProfile.empty())
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(layout.iccProfile.size()), layout.iccProfile.data());
  if (layout.photometric == PHOTOMETRIC_YCBCR)
    TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, layout.subsampling[0], layout.subsampling[1]);
  const std::uint32_t max = (1u << layout.bits) - 1;
  if (layout.photometric == PHOTOMETRIC_PALETTE) {
    std::vector<std::uint16_t> red(max + 1), green(max + 1), blue(max + 1);
    for (std::uint32_t i = 0; i <= max; ++i) {
      red[i] = static_cast<std::uint16_t>(i * 65535 / max);
      green[i] = static_cast<std::uint16_t>(65535 - red[i]);
      blue[i] = 32767;
    }
    TIFFSetField(tiff, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
  }
  const bool tiled = layout.tileWidth > 0;
  if (tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tileWidth);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tileLength);
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
  }
  const std::uint32_t chunkWidth = tiled ? layout.tileWidth : layout.width;
  const std::uint32_t chunkRows = tiled ? layout.tileLength : layout.rowsPerStrip;
  const int planes = layout.planes ? layout.samples : 1;
  // The samples of the chunk at (left, top) of one plane; 0 outside the picture.
  const auto chunk = [&](std::uint32_t left, std::uint32_t top, int plane, std::uint32_t rows) {
    CSamplePacker packer(layout.bits);
    for (std::uint32_t y = top; y < top + rows; ++y) {
      for (std::uint32_t x = left; x < left + chunkWidth; ++x)
        for (int c = layout.planes ? plane : 0; c < (layout.planes ? plane + 1 : layout.samples); ++c)
          packer.Put(x < layout.width && y < layout.height ? static_cast<std::uint32_t>(sample(x, y, c)) & max : 0);
      packer.EndRow();
    }
    return std::move(packer.Bytes());
  };
  bool written = true;
  for (int plane = 0; plane < planes; ++plane)
    for (std::uint32_t top = 0, strip = 0; top < layout.height; top += chunkRows)
      if (tiled) {
        for (std::uint32_t left = 0; left < layout.width; left += chunkWidth) {
          std::vector<std::uint8_t> bytes = chunk(left, top, plane, chunkRows);
          bytes.resize(static_cast<std::size_t>(TIFFTileSize(tiff)));
          written &= TIFFWriteTile(tiff, bytes.data(), left, top, 0, static_cast<std::uint16_t>(plane)) >= 0;
        }
      } else {
        const std::uint32_t rows = std::min(chunkRows, layout.height - top);
        std::vector<std::uint8_t> bytes = chunk(0, top, plane, rows);
        bytes.resize(static_cast<std::size_t>(TIFFVStripSize(tiff, rows)));
        const std::uint32_t index = static_cast<std::uint32_t>(plane) * TIFFNumberOfStrips(tiff) / planes + strip++;
        written &= TIFFWriteEncodedStrip(tiff, index, bytes.data(), static_cast<tmsize_t>(bytes.size())) >= 0;
      }
  TIFFClose(tiff);
  if (!written) throw std::runtime_error("libtiff cannot write the layout");
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  SaveFuzzSeed(bytes);
  return bytes;
}

// `tiff` (little-endian, as libtiff writes on this machine) with the value
// of the short `tag` of its first directory set to `value`: a field libtiff
// would not write, such as a compression it does not know.
inline std::vector<std::uint8_t> WithShortField(std::vector<std::uint8_t> tiff, std::uint16_t tag, std::uint16_t value) {
  const auto read = [&](std::size_t at, int bytes) {
    std::uint32_t number = 0;
    for (int i = bytes - 1; i >= 0; --i) number = number << 8 | tiff.at(at + i);
    return number;
  };
  const std::size_t directory = read(4, 4);
  for (std::size_t entry = directory + 2; entry < directory + 2 + 12 * read(directory, 2); entry += 12)
    if (read(entry, 2) == tag) {
      tiff.at(entry + 8) = static_cast<std::uint8_t>(value);
      tiff.at(entry + 9) = static_cast<std::uint8_t>(value >> 8);
      return tiff;
    }
  throw std::runtime_error("no such field");
}

}  // namespace tavrel::test
