/*
 * Holds one Palm bitmap in a single heap block: a 16-byte header in host order, then the pixel
 * rows, then zero padding. Create has to succeed first; until then the accessors return null or 0
 * and the other calls do nothing. Callers then fill the rows through GetBits, may link a family
 * member with SetNextDepthOffset, and finally have Serialize write the big-endian record form.
 */
#include "palm/palm_bitmap.h"

#include <cstring>
#include <limits>
#include <string>

#include "image/byte_order.h"
#include "image/memory.h"

namespace tavrel {

namespace {
constexpr std::int32_t kHeaderBytes = 16;
// After the rows: the row area cut down to a multiple of 4, plus 4 bytes,
// so 2 or 4 zero bytes always follow the pixels.
constexpr std::int32_t kSizeOverHeader = 4;
// Bitmaps of 8 bits and more are version 2, smaller depths version 1.
constexpr std::uint8_t kVersion2Depth = 8;

// The header as it stands in host order at the front of the block.
struct BitmapHeader {
  std::int16_t width;
  std::int16_t height;
  std::uint16_t rowBytes;
  std::uint16_t flags;
  std::uint8_t pixelSize;
  std::uint8_t version;
  std::uint16_t nextDepthOffset;
  std::uint8_t transparentIndex;
  std::uint8_t compressionType;
  std::uint16_t reserved;
};
static_assert(sizeof(BitmapHeader) == kHeaderBytes, "the bitmap header is 16 bytes");

// Copying in and out with memcpy avoids viewing the byte block through a BitmapHeader pointer, so
// alignment does not matter.
BitmapHeader ReadHeader(const std::uint8_t* block) {
  BitmapHeader header;
  std::memcpy(&header, block, sizeof header);
  return header;
}

void WriteHeader(std::uint8_t* block, const BitmapHeader& header) { std::memcpy(block, &header, sizeof header); }

std::uint16_t RowBytesFor(std::uint8_t depth, std::int16_t width) {
  const std::uint32_t bits = std::uint32_t(depth) * std::uint16_t(width);
  // Rounds rows up to whole 16-bit words: 40 pixels at 2 bits are 80 bits, (80 + 15) >> 4 = 5
  // words, 10 bytes.
  return static_cast<std::uint16_t>(((bits + 15) >> 4) << 1);
}
}  // namespace

CPalmBitmap::~CPalmBitmap() { FreeBlock(m_block); }

Status CPalmBitmap::Create(std::int16_t width, std::int16_t height, std::uint8_t depth) {
  // A second Create is refused, so a live block is never overwritten and leaked.
  if (m_block) return Status::Failure("the bitmap was created before");
  if (height < 0) return Status::Empty("a bitmap of height " + std::to_string(height));
  const std::uint16_t rowBytes = RowBytesFor(depth, width);
  const std::int64_t pixelBytes = std::int64_t(rowBytes) * height;
  // 40 rows of 10 bytes give 400 + 16 + 4 = 420. The total is always a multiple of 4, which keeps
  // next-depth offsets, counted in 4-byte words, exact (420 / 4 = 105).
  const std::int64_t size = (pixelBytes & ~std::int64_t(3)) + kHeaderBytes + kSizeOverHeader;
  if (size > std::numeric_limits<std::int32_t>::max()) return Status::TooLarge("a bitmap over 2 GB");
  auto* block = static_cast<std::uint8_t*>(AllocBlock(static_cast<std::size_t>(size)));
  if (!block) return Status::OutOfMemory();
  // Members change only once the allocation has succeeded, so a failed Create leaves the object
  // empty.
  m_size = static_cast<std::int32_t>(size);
  m_block = block;
  FillBytes(m_block, 0, static_cast<std::size_t>(m_size));

  BitmapHeader header{};
  header.width = width;
  header.height = height;
  header.rowBytes = rowBytes;
  header.pixelSize = depth;
  header.version = depth < kVersion2Depth ? 1 : 2;
  WriteHeader(m_block, header);
  return Status::Ok();
}

std::uint8_t* CPalmBitmap::GetBits() { return m_block ? m_block + kHeaderBytes : nullptr; }

std::uint16_t CPalmBitmap::GetRowBytes() const { return m_block ? ReadHeader(m_block).rowBytes : 0; }

void CPalmBitmap::SetNextDepthOffset(std::uint16_t words) {
  if (!m_block) return;
  BitmapHeader header = ReadHeader(m_block);
  header.nextDepthOffset = words;
  WriteHeader(m_block, header);
}

bool CPalmBitmap::Serialize(std::uint8_t* out) const {
  if (!m_block) return true;
  // The caller's buffer must hold m_size bytes; this fill also clears the padding after the rows.
  FillBytes(out, 0, static_cast<std::size_t>(m_size));
  const BitmapHeader header = ReadHeader(m_block);
  WriteBig16(out + 0, static_cast<std::uint16_t>(header.width));
  WriteBig16(out + 2, static_cast<std::uint16_t>(header.height));
  WriteBig16(out + 4, header.rowBytes);
  WriteBig16(out + 6, header.flags);
  out[8] = header.pixelSize;
  out[9] = header.version;
  WriteBig16(out + 10, header.nextDepthOffset);
  out[12] = header.transparentIndex;
  out[13] = header.compressionType;
  // Bytes 14 and 15 (reserved) stay zero.
  MoveBytes(out + kHeaderBytes, m_block + kHeaderBytes, std::size_t(header.rowBytes) * std::size_t(header.height));
  return true;
}

}  // namespace tavrel
