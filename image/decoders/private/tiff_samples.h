#pragma once
// The samples of a TIFF directory as libtiff decodes them, for the kinds
// its RGBA reader refuses or draws wrongly (grey of 3 to 15 bits, grey
// with alpha, CMYK of 16 bits): any depth from 1 to 16 bits, any
// compression libtiff has, in strips or tiles, the samples of a pixel
// together or in planes. Read a band of stored rows at a time, each
// pixel's first few samples rounded to 8 bits as every deep format is:
// (v * 255 + max / 2) / max, max = 2^bits - 1.

#include <cstdint>

#include <tiffio.h>

#include "image/memory.h"

namespace tavrel {

// Strips of samples together taller than this many rows are decoded in
// order, this many rows at a time, not whole.
constexpr std::uint32_t kScanlineBatchRows = 64;
// A band is at least this many rows when the strips or tiles are shorter,
// so that the cost of each band stays small.
constexpr std::uint32_t kMinBandRows = 16;

class CTiffSamples {
 public:
  // The first `channels` samples of each pixel of the open directory, whose
  // BitsPerSample is 1 to 16.
  CTiffSamples(TIFF* tiff, int channels);

  // The rows of a band: a strip's or a row of tiles' (several when they are
  // short), or a batch of rows of a tall strip of samples together, which
  // is decoded in order without being held whole.
  std::uint32_t BandRows() const { return m_bandRows; }
  std::uint32_t Width() const { return m_width; }
  // What the reading holds beside the band it fills: the decoded strip,
  // tile or row of one plane.
  std::uint64_t ChunkBytes() const;
  bool Allocate();

  // Stored rows first .. first + count - 1, first a multiple of BandRows(),
  // each pixel as `channels` bytes, into `pixels`. False when libtiff fails.
  bool Read(std::uint32_t first, std::uint32_t count, std::uint8_t* pixels);

 private:
  bool ReadStrips(std::uint32_t first, std::uint32_t count, std::uint8_t* pixels);
  bool ReadScanlines(std::uint32_t first, std::uint32_t count, std::uint8_t* pixels);
  bool ReadTiles(std::uint32_t first, std::uint32_t count, std::uint8_t* pixels);
  // Samples of `columns` pixels of one stored row of a chunk of plane
  // `plane` (all the samples when they are together) into `pixels`.
  void Unpack(const std::uint8_t* row, std::uint32_t columns, int plane, std::uint8_t* pixels) const;

  TIFF* m_tiff;
  int m_channels;
  std::uint32_t m_width = 0, m_height = 0;
  std::uint16_t m_bits = 8, m_perPixel = 1;
  bool m_planes = false;    // each sample in a plane of its own
  bool m_tiled = false;
  bool m_byRows = false;    // a tall strip of samples together, read through the scanline reader
  std::uint32_t m_chunkWidth = 0, m_chunkRows = 0;  // of a tile, or a strip's rows
  std::uint32_t m_bandRows = 1;
  std::uint32_t m_max = 255;
  CMemoryBlock m_chunk;
};

}  // namespace tavrel
