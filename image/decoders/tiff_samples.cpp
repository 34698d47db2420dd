/*
 * Turns what libtiff decodes, whether strips, tiles or single scanlines, into rows of 8-bit
 * samples interleaved by channel. The constructor takes the layout from the tags and settles the
 * chunk and band sizes; Allocate then makes the one chunk buffer that the three readers share, so
 * it must succeed before Read. Read picks the reader for the layout, which decodes into that
 * buffer and lets Unpack scale its rows into the caller's pixels.
 */
#include "image/decoders/private/tiff_samples.h"

#include <algorithm>
#include <cstring>

#include "image/decoders/private/tiff_library.h"

namespace tavrel {

namespace {

// Sample `index` of a stored row: 8 bits a byte; 16 bits in the host's
// order (libtiff swaps them as it decodes); other depths packed, the first
// sample in the highest bits of the first byte.
std::uint32_t SampleAt(const std::uint8_t* row, std::uint64_t index, int bits) {
  if (bits == 8) return row[index];
  if (bits == 16) {
    std::uint16_t sample;
    std::memcpy(&sample, row + 2 * index, 2);
    return sample;
  }
  // A packed sample may straddle bytes, so the bytes it touches are gathered into one word first.
  // Sample 1 at 12 bits starts at bit 12: byte 1, skip 4, count 2, shift 16 - 4 - 12 = 0, and the
  // mask drops the 4 bits of sample 0.
  const std::uint64_t bit = index * static_cast<std::uint64_t>(bits);
  const std::uint8_t* bytes = row + bit / 8;
  const int skip = static_cast<int>(bit % 8);
  const int count = (skip + bits + 7) / 8;
  std::uint32_t word = 0;
  for (int i = 0; i < count; ++i) word = word << 8 | bytes[i];
  return word >> (8 * count - skip - bits) & ((1u << bits) - 1);
}

// Adding half of `max` rounds to the nearest: 512 of 1023 gives 131071 / 1023 = 128, where plain
// division would give 127.
std::uint8_t ToEightBits(std::uint32_t sample, std::uint32_t max) {
  return static_cast<std::uint8_t>((sample * 255 + max / 2) / max);
}

}  // namespace

CTiffSamples::CTiffSamples(TIFF* tiff, int channels) : m_tiff(tiff), m_channels(channels) {
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  Tiff().GetField(tiff, TIFFTAG_IMAGEWIDTH, &m_width);
  Tiff().GetField(tiff, TIFFTAG_IMAGELENGTH, &m_height);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &m_bits);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &m_perPixel);
  Tiff().GetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  // With one sample a pixel both planar layouts are the same, so it is read as contiguous.
  m_planes = planar == PLANARCONFIG_SEPARATE && m_perPixel > 1;
  m_tiled = Tiff().IsTiled(tiff) != 0;
  // The clamp keeps the shift in range and m_max at least 1, since ToEightBits divides by it.
  m_max = (1u << std::clamp<std::uint16_t>(m_bits, 1, 16)) - 1;
  m_chunkWidth = m_width;
  m_chunkRows = m_height;
  if (m_tiled) {
    Tiff().GetField(tiff, TIFFTAG_TILEWIDTH, &m_chunkWidth);
    Tiff().GetField(tiff, TIFFTAG_TILELENGTH, &m_chunkRows);
  } else {
    Tiff().GetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &m_chunkRows);
  }
  m_chunkWidth = std::max<std::uint32_t>(m_chunkWidth, 1);
  // The default for a missing ROWSPERSTRIP is a huge number meaning one strip for the whole
  // picture; the clamp brings it down to the height.
  m_chunkRows = std::clamp<std::uint32_t>(m_chunkRows, 1, std::max<std::uint32_t>(m_height, 1));
  // Tall strips are read a scanline at a time, so the buffer holds one row instead of a strip.
  // ReadScanlines asks for plane 0 only, hence no separate planes here.
  m_byRows = !m_tiled && !m_planes && m_chunkRows > kScanlineBatchRows;
  m_bandRows = m_byRows ? kScanlineBatchRows : m_chunkRows;
  // Rounds a small band up to whole chunks, so that no chunk is decoded for two bands: were the
  // minimum 64, chunks of 10 rows would give 7 * 10 = 70.
  if (m_bandRows < kMinBandRows) m_bandRows *= (kMinBandRows + m_bandRows - 1) / m_bandRows;
  m_bandRows = std::clamp<std::uint32_t>(m_bandRows, 1, std::max<std::uint32_t>(m_height, 1));
}

std::uint64_t CTiffSamples::ChunkBytes() const {
  if (m_byRows) return static_cast<std::uint64_t>(Tiff().ScanlineSize64(m_tiff));
  return static_cast<std::uint64_t>(m_tiled ? Tiff().TileSize64(m_tiff) : Tiff().StripSize64(m_tiff));
}

bool CTiffSamples::Allocate() {
  const std::uint64_t bytes = ChunkBytes();
  return bytes > 0 && bytes <= SIZE_MAX && m_chunk.Allocate(static_cast<std::size_t>(bytes));
}

// For strips and tiles `first` must be a multiple of m_chunkRows, because row 0 of the decoded
// chunk is put at `first`. On false, rows before the failing chunk are already written.
bool CTiffSamples::Read(std::uint32_t first, std::uint32_t count, std::uint8_t* pixels) {
  if (m_byRows) return ReadScanlines(first, count, pixels);
  return m_tiled ? ReadTiles(first, count, pixels) : ReadStrips(first, count, pixels);
}

void CTiffSamples::Unpack(const std::uint8_t* row, std::uint32_t columns, int plane, std::uint8_t* pixels) const {
  const int channels = m_channels;
  // A row of a separate plane holds one channel, so a pixel is complete only after a call for each
  // plane.
  if (m_planes) {
    for (std::uint32_t x = 0; x < columns; ++x)
      pixels[std::size_t{x} * channels + plane] = ToEightBits(SampleAt(row, x, m_bits), m_max);
    return;
  }
  for (std::uint32_t x = 0; x < columns; ++x)
    for (int c = 0; c < channels; ++c)
      pixels[std::size_t{x} * channels + c] =
          ToEightBits(SampleAt(row, std::uint64_t{x} * m_perPixel + static_cast<std::uint64_t>(c), m_bits), m_max);
}

bool CTiffSamples::ReadStrips(std::uint32_t first, std::uint32_t count, std::uint8_t* pixels) {
  const std::size_t rowBytes = static_cast<std::size_t>(Tiff().ScanlineSize64(m_tiff));
  const std::size_t pixelRowBytes = std::size_t{m_width} * m_channels;
  // Strips are numbered plane after plane: 100 rows in strips of 16 make 7 a plane, so row 32 of
  // plane 1 is in strip 7 + 2 = 9.
  const std::uint32_t stripsPerPlane = (m_height + m_chunkRows - 1) / m_chunkRows;
  for (std::uint32_t top = first; top < first + count; top += m_chunkRows) {
    const std::uint32_t rows = std::min(m_chunkRows, first + count - top);
    for (int plane = 0; plane < (m_planes ? m_channels : 1); ++plane) {
      // What a codec leaves unwritten reads as 0, the same every time.
      FillBytes(m_chunk.Data(), 0, m_chunk.Size());
      const std::uint32_t strip = static_cast<std::uint32_t>(plane) * stripsPerPlane + top / m_chunkRows;
      if (Tiff().ReadEncodedStrip(m_tiff, strip, m_chunk.Data(), static_cast<tmsize_t>(m_chunk.Size())) < 0) return false;
      for (std::uint32_t y = 0; y < rows; ++y)
        Unpack(m_chunk.Data() + rowBytes * y, m_width, plane, pixels + pixelRowBytes * (top - first + y));
    }
  }
  return true;
}

bool CTiffSamples::ReadScanlines(std::uint32_t first, std::uint32_t count, std::uint8_t* pixels) {
  const std::size_t pixelRowBytes = std::size_t{m_width} * m_channels;
  for (std::uint32_t y = 0; y < count; ++y) {
    FillBytes(m_chunk.Data(), 0, m_chunk.Size());
    if (Tiff().ReadScanline(m_tiff, m_chunk.Data(), first + y, 0) < 0) return false;
    Unpack(m_chunk.Data(), m_width, 0, pixels + pixelRowBytes * y);
  }
  return true;
}

bool CTiffSamples::ReadTiles(std::uint32_t first, std::uint32_t count, std::uint8_t* pixels) {
  const std::size_t rowBytes = static_cast<std::size_t>(Tiff().TileRowSize64(m_tiff));
  const std::size_t pixelRowBytes = std::size_t{m_width} * m_channels;
  for (std::uint32_t top = first; top < first + count; top += m_chunkRows) {
    const std::uint32_t rows = std::min(m_chunkRows, first + count - top);
    for (std::uint32_t left = 0; left < m_width; left += m_chunkWidth) {
      // Tiles at the right edge are stored at full width; only the columns inside the picture are
      // unpacked.
      const std::uint32_t columns = std::min(m_chunkWidth, m_width - left);
      for (int plane = 0; plane < (m_planes ? m_channels : 1); ++plane) {
        FillBytes(m_chunk.Data(), 0, m_chunk.Size());
        if (Tiff().ReadTile(m_tiff, m_chunk.Data(), left, top, 0, static_cast<std::uint16_t>(plane)) < 0) return false;
        for (std::uint32_t y = 0; y < rows; ++y)
          Unpack(m_chunk.Data() + rowBytes * y, columns, plane,
                 pixels + pixelRowBytes * (top - first + y) + std::size_t{left} * m_channels);
      }
    }
  }
  return true;
}

}  // namespace tavrel
