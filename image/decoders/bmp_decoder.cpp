// Windows and OS/2 bitmaps, read by our own code. All numbers little-endian.
//
//   file header (14 bytes)
//     0  'B' 'M'
//     2  u32  file size                 (ignored: often wrong)
//     6  u16 u16 reserved
//    10  u32  offset of the pixel data from the start of the file
//   info header at 14, its size in its first u32:
//     12        OS/2 1.x:  18 u16 width, 20 u16 height, 22 u16 planes, 24 u16 bits
//     40        Windows:   18 s32 width, 22 s32 height (negative: rows top-down),
//                          26 u16 planes, 28 u16 bits, 30 u32 compression,
//                          34 u32 image size, 38 s32 s32 pixels per metre (ignored),
//                          46 u32 colours used, 50 u32 colours important
//     52 / 56   + 54 u32 red, 58 green, 62 blue mask / + 66 u32 alpha mask
//     108 / 124 + colour space, gamma, intent, profile (ignored: no colour management)
//     16..64    OS/2 2.x: the 40-byte layout cut short or extended to 64
//   after a 40-byte header: 3 u32 masks for BITFIELDS, 4 for ALPHABITFIELDS
//   colour table: entries blue, green, red (+ 1 unused byte except OS/2 1.x)
//   pixels at the offset: rows bottom-up unless the height is negative, each
//   row padded to a multiple of 4 bytes; or a run-length stream (RLE8/RLE4):
//     n > 0, v        n pixels of v (RLE4: the two nibbles of v by turns)
//     0, 0            end of row          0, 1     end of picture
//     0, 2, dx, dy    move right dx, up dy
//     0, n >= 3, ...  n literal pixels (RLE8 bytes, RLE4 nibbles), padded to 16 bits
//
// Pixels a run-length stream never reaches stay white; runs and moves past
// the right or top edge are clipped, as encoders that pad RLE4 pairs of odd
// widths rely on.
//
// Rows go to the sink one at a time: plain rows converted into the sink's
// memory row when it has one, a run-length stream's rows built in one row
// buffer and put as the stream leaves them. The bytes are read by offset,
// from memory or from a file in pieces (image/decoders/private/byte_window.h).

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "image/byte_order.h"
#include "image/decoders/format_table.h"
#include "image/decoders/private/byte_window.h"
#include "image/memory.h"

namespace tavrel {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
// Enough of the start for the longest headers, masks and palette.
constexpr std::size_t kHeadBytes = 2048;
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kOs2MinHeaderSize = 16;
constexpr std::uint32_t kOs2MaxHeaderSize = 64;
constexpr std::uint32_t kV2HeaderSize = 52;
constexpr std::uint32_t kV3HeaderSize = 56;
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kV5HeaderSize = 124;

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,  // OS/2 2.x: Huffman 1D
  kJpeg = 4,       // OS/2 2.x: RLE24
  kPng = 5,
  kAlphaBitfields = 6,
};

// A mask of a bit-field pixel, ready to turn its bits into 0..255.
class CChannelMask {
 public:
  CChannelMask() = default;
  explicit CChannelMask(std::uint32_t mask)
      : m_mask(mask), m_shift(mask ? std::countr_zero(mask) : 0), m_max(mask ? mask >> m_shift : 0) {}
  bool Present() const { return m_mask != 0; }
  // The channel scaled to 0..255 and rounded; 0 for an absent channel.
  std::uint8_t Extract(std::uint32_t pixel) const {
    if (!m_max) return 0;
    const std::uint32_t value = (pixel & m_mask) >> m_shift;
    if (m_max == 255) return static_cast<std::uint8_t>(value);
    return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + m_max / 2) / m_max);
  }

 private:
  std::uint32_t m_mask = 0;
  int m_shift = 0;
  std::uint32_t m_max = 0;
};

struct BmpLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool topDown = false;
  std::uint16_t bits = 0;
  std::uint32_t compression = kRgb;
  CChannelMask red, green, blue, alpha;
  std::size_t dataOffset = 0;
  // Blue, green, red per entry; entries the file lacks stay black.
  std::array<std::uint8_t, 3 * 256> palette{};
};

class CBmpDecoder final : public CPictureDecoder {
 public:
  explicit CBmpDecoder(CPictureBytes bytes) : m_bytes(bytes) {}
  Result<PictureSize> ReadHeader() override;
  Status Draw(CPictureSink& sink) override;

 private:
  // `head` is the start of the file, kHeadBytes of it or the whole when shorter.
  Status ReadMasks(const std::uint8_t* head, std::uint32_t headerSize, bool os2);
  Status ReadPalette(const std::uint8_t* head, std::size_t paletteStart, std::uint32_t headerSize,
                     std::uint32_t colorsUsed);
  Status MeasureRows();
  Status DrawRows(CPictureSink& sink) const;
  void ConvertRow(const std::uint8_t* source, std::uint8_t* dest) const;
  // Follows the run-length stream, putting its rows into `sink`; with no
  // sink only checks that the stream holds the picture.
  Status WalkRunLengths(CPictureSink* sink) const;

  CPictureBytes m_bytes;
  BmpLayout m_layout;
  std::size_t m_rowBytes = 0;
};

Result<PictureSize> CBmpDecoder::ReadHeader() {
  m_layout = BmpLayout();
  const std::uint64_t fileSize = m_bytes.Size();
  if (fileSize < kFileHeaderSize + 4) return Status::Truncated();
  CByteWindow window(m_bytes);
  const std::uint8_t* file = window.At(0, static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kHeadBytes)));
  if (!file) return Status::Truncated();
  const std::uint32_t headerSize = ReadLittle32(file + 14);
  const bool core = headerSize == kCoreHeaderSize;
  const bool windows = headerSize == kInfoHeaderSize || headerSize == kV2HeaderSize ||
                       headerSize == kV3HeaderSize || headerSize == kV4HeaderSize || headerSize == kV5HeaderSize;
  const bool os2 = !windows && headerSize >= kOs2MinHeaderSize && headerSize <= kOs2MaxHeaderSize && headerSize % 4 == 0;
  if (!core && !windows && !os2) return Status::Unsupported("BMP header of " + std::to_string(headerSize) + " bytes");
  if (fileSize < kFileHeaderSize + headerSize) return Status::Truncated();

  // The fields of the 40-byte layout that a shorter OS/2 2.x header leaves out are 0.
  std::array<std::uint8_t, kInfoHeaderSize> info{};
  std::int64_t width, height;
  std::uint16_t planes;
  if (core) {
    width = ReadLittle16(file + 18);
    height = ReadLittle16(file + 20);
    planes = ReadLittle16(file + 22);
    m_layout.bits = ReadLittle16(file + 24);
  } else {
    std::memcpy(info.data(), file + 14, std::min<std::size_t>(headerSize, info.size()));
    width = static_cast<std::int32_t>(ReadLittle32(&info[4]));
    height = static_cast<std::int32_t>(ReadLittle32(&info[8]));
    planes = ReadLittle16(&info[12]);
    m_layout.bits = ReadLittle16(&info[14]);
    m_layout.compression = ReadLittle32(&info[16]);
  }
  if (width < 0) return Status::Corrupt("BMP width is negative (" + std::to_string(width) + ")");
  m_layout.topDown = height < 0;
  height = height < 0 ? -height : height;
  if (Status fits = CheckPictureSize(width, height); !fits) return fits;
  m_layout.width = static_cast<std::int32_t>(width);
  m_layout.height = static_cast<std::int32_t>(height);
  if (planes != 1) return Status::Corrupt("BMP with " + std::to_string(planes) + " colour planes");

  const std::uint16_t bits = m_layout.bits;
  switch (m_layout.compression) {
    case kRgb:
      if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Status::Corrupt("BMP with " + std::to_string(bits) + " bits per pixel");
      break;
    case kRle8:
    case kRle4:
      if (bits != (m_layout.compression == kRle8 ? 8 : 4))
        return Status::Corrupt("run-length BMP with " + std::to_string(bits) + " bits per pixel");
      if (m_layout.topDown) return Status::Corrupt("run-length BMP stored top-down");
      break;
    case kBitfields:
      if (os2) return Status::Unsupported("OS/2 BMP with Huffman compression");
      [[fallthrough]];
    case kAlphaBitfields:
      if (bits != 16 && bits != 32)
        return Status::Corrupt("bit-field BMP with " + std::to_string(bits) + " bits per pixel");
      break;
    case kJpeg:
      return Status::Unsupported(os2 ? "OS/2 BMP with 24-bit run-length compression" : "BMP holding a JPEG");
    case kPng:
      return Status::Unsupported("BMP holding a PNG");
    default:
      return Status::Unsupported("BMP compression " + std::to_string(m_layout.compression));
  }

  if (Status masks = ReadMasks(file, headerSize, os2); !masks) return masks;
  const std::size_t maskBytes =
      headerSize == kInfoHeaderSize && m_layout.compression == kBitfields        ? 12
      : headerSize == kInfoHeaderSize && m_layout.compression == kAlphaBitfields ? 16
                                                                                  : 0;
  m_layout.dataOffset = ReadLittle32(file + 10);
  const std::size_t paletteStart = kFileHeaderSize + headerSize + maskBytes;
  if (m_layout.dataOffset < paletteStart) return Status::Corrupt("BMP pixel data starts inside its header");
  if (Status palette = ReadPalette(file, paletteStart, headerSize, core ? 0 : ReadLittle32(&info[32])); !palette)
    return palette;
  if (m_layout.dataOffset >= fileSize) return Status::Truncated();
  if (Status fit = MeasureRows(); !fit) return fit;
  return PictureSize{m_layout.width, m_layout.height};
}

Status CBmpDecoder::ReadMasks(const std::uint8_t* head, std::uint32_t headerSize, bool os2) {
  const std::uint32_t compression = m_layout.compression;
  if (compression == kBitfields || compression == kAlphaBitfields) {
    const std::uint8_t* masks = head + kFileHeaderSize + kInfoHeaderSize;
    const std::size_t count = compression == kAlphaBitfields ? 4 : 3;
    if (m_bytes.Size() < kFileHeaderSize + kInfoHeaderSize + 4 * count) return Status::Truncated();
    m_layout.red = CChannelMask(ReadLittle32(masks));
    m_layout.green = CChannelMask(ReadLittle32(masks + 4));
    m_layout.blue = CChannelMask(ReadLittle32(masks + 8));
    // The alpha mask: the fourth of ALPHABITFIELDS, or the field of a V3 and later header.
    if (count == 4 || (!os2 && headerSize >= kV3HeaderSize)) m_layout.alpha = CChannelMask(ReadLittle32(masks + 12));
    if (!m_layout.red.Present() && !m_layout.green.Present() && !m_layout.blue.Present())
      return Status::Corrupt("bit-field BMP whose colour masks are all zero");
  } else if (m_layout.bits == 16) {
    m_layout.red = CChannelMask(0x7C00);
    m_layout.green = CChannelMask(0x03E0);
    m_layout.blue = CChannelMask(0x001F);
  } else if (m_layout.bits == 32) {
    m_layout.red = CChannelMask(0xFF0000);
    m_layout.green = CChannelMask(0x00FF00);
    m_layout.blue = CChannelMask(0x0000FF);
  }
  return Status::Ok();
}

Status CBmpDecoder::ReadPalette(const std::uint8_t* head, std::size_t paletteStart, std::uint32_t headerSize,
                                std::uint32_t colorsUsed) {
  if (m_layout.bits > 8) return Status::Ok();  // a table beside true colour is only a display hint
  const std::size_t entrySize = headerSize == kCoreHeaderSize ? 3 : 4;
  const std::size_t maxEntries = std::size_t{1} << m_layout.bits;
  // A count beyond what the depth can index is a table with entries to
  // spare, if the bytes before the pixels hold it all; else it is wrong.
  if (colorsUsed > maxEntries && std::uint64_t{colorsUsed} * entrySize > m_layout.dataOffset - paletteStart)
    return Status::Corrupt("BMP palette of " + std::to_string(colorsUsed) + " colours does not fit before its pixels");
  std::size_t entries = colorsUsed == 0 ? maxEntries : std::min<std::size_t>(colorsUsed, maxEntries);
  // A table cut short by the pixel data or by the end of the file keeps what it has.
  const std::size_t tableEnd = static_cast<std::size_t>(std::min<std::uint64_t>(m_layout.dataOffset, m_bytes.Size()));
  entries = std::min(entries, tableEnd > paletteStart ? (tableEnd - paletteStart) / entrySize : 0);
  for (std::size_t i = 0; i < entries; ++i)
    std::memcpy(&m_layout.palette[3 * i], head + paletteStart + i * entrySize, 3);
  return Status::Ok();
}

// Checks that the rows the header claims lie inside the file, so that a few
// bytes cannot claim a picture of hundreds of megabytes.
Status CBmpDecoder::MeasureRows() {
  // A run-length stream is walked once without drawing: its work is bounded
  // by its bytes, and a stream cut short is refused before the image is made.
  if (m_layout.compression == kRle8 || m_layout.compression == kRle4) return WalkRunLengths(nullptr);
  const std::uint64_t rowBits = std::uint64_t{static_cast<std::uint32_t>(m_layout.width)} * m_layout.bits;
  const std::uint64_t rowBytes = (rowBits + 31) / 32 * 4;
  // The last row may lack its padding: some writers stop at its last pixel.
  const std::uint64_t needed = (static_cast<std::uint64_t>(m_layout.height) - 1) * rowBytes + (rowBits + 7) / 8;
  if (needed > m_bytes.Size() - m_layout.dataOffset) return Status::Truncated();
  m_rowBytes = static_cast<std::size_t>(rowBytes);
  return Status::Ok();
}

Status CBmpDecoder::Draw(CPictureSink& sink) {
  if (m_layout.compression == kRle8 || m_layout.compression == kRle4) return WalkRunLengths(&sink);
  return DrawRows(sink);
}

Status CBmpDecoder::DrawRows(CPictureSink& sink) const {
  const std::int32_t height = m_layout.height;
  const std::size_t pixelBytes = (static_cast<std::size_t>(m_layout.width) * m_layout.bits + 7) / 8;
  CByteWindow window(m_bytes);
  CMemoryBlock buffer;
  for (std::int32_t fileRow = 0; fileRow < height; ++fileRow) {
    // Bottom-up files share the memory order of the picture.
    const std::int32_t memoryRow = m_layout.topDown ? height - 1 - fileRow : fileRow;
    std::uint8_t* dest = sink.RowMemory(memoryRow);
    if (!dest) {
      if (!buffer.Data() && !buffer.Allocate(3 * static_cast<std::size_t>(m_layout.width))) return Status::OutOfMemory();
      dest = buffer.Data();
    }
    const std::uint8_t* stored = window.At(m_layout.dataOffset + std::uint64_t{static_cast<std::uint32_t>(fileRow)} * m_rowBytes, pixelBytes);
    if (!stored) return Status::Truncated();  // the file shrank, or no buffer for the row
    ConvertRow(stored, dest);
    sink.PutRow(memoryRow, dest);
  }
  return Status::Ok();
}

void CBmpDecoder::ConvertRow(const std::uint8_t* source, std::uint8_t* dest) const {
  const std::int32_t width = m_layout.width;
  const int bits = m_layout.bits;
  if (bits <= 8) {
    const int perByte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (std::int32_t x = 0; x < width; ++x) {
      const int shift = 8 - bits * (x % perByte + 1);
      const unsigned index = (source[x / perByte] >> shift) & mask;
      std::memcpy(dest + 3 * x, &m_layout.palette[3 * index], 3);
    }
    return;
  }
  if (bits == 24) {
    std::memcpy(dest, source, 3 * static_cast<std::size_t>(width));
    return;
  }
  const int pixelBytes = bits / 8;
  for (std::int32_t x = 0; x < width; ++x) {
    const std::uint8_t* p = source + static_cast<std::size_t>(pixelBytes) * x;
    const std::uint32_t pixel = pixelBytes == 2 ? ReadLittle16(p) : ReadLittle32(p);
    std::uint8_t b = m_layout.blue.Extract(pixel), g = m_layout.green.Extract(pixel), r = m_layout.red.Extract(pixel);
    if (m_layout.alpha.Present()) {
      const std::uint8_t a = m_layout.alpha.Extract(pixel);
      b = BlendOntoWhite(b, a);
      g = BlendOntoWhite(g, a);
      r = BlendOntoWhite(r, a);
    }
    dest[3 * x + 0] = b;
    dest[3 * x + 1] = g;
    dest[3 * x + 2] = r;
  }
}

Status CBmpDecoder::WalkRunLengths(CPictureSink* sink) const {
  const bool rle4 = m_layout.compression == kRle4;
  const std::int64_t width = m_layout.width;
  const std::int64_t height = m_layout.height;
  CByteWindow window(m_bytes);
  std::uint64_t at = m_layout.dataOffset;  // of the stream's next byte
  // x and y grow to the right and upward from the bottom-left corner, which
  // is also memory order; both may pass the edges, where nothing is drawn.
  std::int64_t x = 0, y = 0;
  // The row the stream is in, white until drawn; it goes to the sink when
  // the stream leaves it, and so does every row it moves past, white.
  CMemoryBlock row;
  if (sink) {
    if (!row.Allocate(3 * static_cast<std::size_t>(width))) return Status::OutOfMemory();
    FillWhite(row.Data(), static_cast<std::size_t>(width));
  }
  std::int64_t rowsPut = 0;
  auto leaveRows = [&](std::int64_t rows) {
    if (!sink) return;
    for (const std::int64_t last = std::min(y + rows, height); rowsPut < last; ++rowsPut) {
      sink->PutRow(static_cast<std::int32_t>(rowsPut), row.Data());
      if (rowsPut == y) FillWhite(row.Data(), static_cast<std::size_t>(width));
    }
  };
  // Draws `count` pixels from x on; `colourAt(i)` gives the palette index of the i-th.
  auto draw = [&](std::int64_t count, auto colorAt) {
    if (sink && y < height)
      for (std::int64_t i = 0, last = std::min(count, width - x); i < last; ++i)
        std::memcpy(row.Data() + 3 * (x + i), &m_layout.palette[3 * colorAt(i)], 3);
    x += count;
  };
  while (y < height) {
    const std::uint8_t* p = window.At(at, 2);
    if (!p) return Status::Truncated();
    const std::uint8_t count = p[0], value = p[1];
    at += 2;
    if (count > 0) {
      const std::uint8_t high = value >> 4, low = value & 0x0F;
      if (rle4)
        draw(count, [&](std::int64_t i) { return i % 2 ? low : high; });
      else
        draw(count, [&](std::int64_t) { return value; });
      continue;
    }
    if (value == 0) {  // end of row
      leaveRows(1);
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // move
      const std::uint8_t* move = window.At(at, 2);
      if (!move) return Status::Truncated();
      leaveRows(move[1]);
      x += move[0];
      y += move[1];
      at += 2;
    } else {  // literal pixels, padded to a whole number of 16-bit words
      const std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
      const std::size_t padded = (bytes + 1) & ~std::size_t{1};
      const std::uint8_t* literal = window.At(at, bytes);
      if (!literal) return Status::Truncated();
      if (rle4)
        draw(value, [&](std::int64_t i) { return i % 2 ? literal[i / 2] & 0x0F : literal[i / 2] >> 4; });
      else
        draw(value, [&](std::int64_t i) { return literal[i]; });
      at += std::min<std::uint64_t>(padded, window.Size() - at);
    }
  }
  leaveRows(height);
  return Status::Ok();
}


bool LooksLikeBmp(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

std::unique_ptr<CPictureDecoder> MakeBmpDecoder(const CPictureBytes& bytes) { return std::make_unique<CBmpDecoder>(bytes); }

constexpr std::string_view kBmpExtensions[] = {"bmp"};
constexpr std::string_view kBmpMimeTypes[] = {"image/bmp"};

}  // namespace

extern constinit const PictureFormat kBmpFormat{
    .name = "BMP", .key = "bmp", .filterTitle = "Bitmap Files", .extensions = kBmpExtensions,
    .mimeTypes = kBmpMimeTypes, .looksLike = LooksLikeBmp, .makeDecoder = MakeBmpDecoder,
    .libraryVersion = ReadByOwnCode};

}  // namespace tavrel
