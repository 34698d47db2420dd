/*
 * Cuts ranges and big-endian integers out of byte vectors, and turns a bitmap into such a vector
 * for checking.
 */
#pragma once
// Small byte helpers shared by the Palm format tests.

#include <cstdint>
#include <vector>

#include "palm/palm_bitmap.h"

namespace tavrel::test {

using Bytes = std::vector<std::uint8_t>;

// Requires at + count <= bytes.size().
inline Bytes Slice(const Bytes& bytes, std::size_t at, std::size_t count) {
  return Bytes(bytes.begin() + at, bytes.begin() + at + count);
}

// Widened before shifting, since a byte of 0x80 or more shifted by 24 overflows int.
inline std::uint32_t Big32(const Bytes& bytes, std::size_t at) {
  return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
         (std::uint32_t(bytes[at + 2]) << 8) | bytes[at + 3];
}

inline std::uint16_t Big16(const Bytes& bytes, std::size_t at) {
  return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// Sized from GetSize() first, because Serialize receives only a pointer and no length.
inline Bytes SerializeBitmap(const CPalmBitmap& bitmap) {
  Bytes out(bitmap.GetSize());
  bitmap.Serialize(out.data());
  return out;
}

inline bool AllocateBitmap(CPalmBitmap& bitmap, std::int16_t width, std::int16_t height, std::uint8_t depth) {
  return bitmap.Create(width, height, depth).ok();
}

}  // namespace tavrel::test
