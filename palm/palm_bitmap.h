#pragma once
// One Palm OS bitmap (versions 1 and 2), uncompressed, without colour table.
//
//   offset  size  field (big-endian when serialised)
//        0     2  width             2  2  height
//        4     2  row bytes         6  2  flags 0
//        8     1  pixel size        9  1  version: 1 below 8 bits, 2 at 8
//       10     2  next-depth offset in 4-byte words
//       12     1  transparent index 0   13  1  compression 0   14  2  reserved 0
//       16        rows, top row first, leftmost pixel in the high bits
//                 then 2 or 4 zero bytes
//
// row bytes = ((depth * width + 15) >> 4) << 1
// size      = ((row bytes * height) & ~3) + 20

#include <cstdint>

#include "image/status.h"

namespace tavrel {

class CPalmBitmap {
 public:
  CPalmBitmap() = default;
  ~CPalmBitmap();
  CPalmBitmap(const CPalmBitmap&) = delete;
  CPalmBitmap& operator=(const CPalmBitmap&) = delete;

  // Lays out and allocates the zeroed block of a width x height bitmap of
  // `depth` bits and fills in the header. kEmpty for a negative height,
  // kTooLarge when the size does not fit 32 bits, kOutOfMemory, kFailed when
  // the bitmap already has a block.
  Status Create(std::int16_t width, std::int16_t height, std::uint8_t depth);
  // First pixel row (block + 16); null before Create.
  std::uint8_t* GetBits();
  // 0 before Create.
  std::uint16_t GetRowBytes() const;
  std::int32_t GetSize() const { return m_size; }
  void SetNextDepthOffset(std::uint16_t words);
  // Writes GetSize() bytes at `out` (nothing before Create). Always true.
  bool Serialize(std::uint8_t* out) const;

 private:
  std::int32_t m_size = 0;
  std::uint8_t* m_block = nullptr;  // 16-byte host-order header, rows, zero tail
};

}  // namespace tavrel
