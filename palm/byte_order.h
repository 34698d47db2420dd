#pragma once
// Every multi-byte number written for the handheld is big-endian. The swaps
// are unconditional: the core runs on little-endian processors only.

#include <cstdint>

namespace tavrel {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the Palm writers assume a little-endian host");

constexpr std::uint16_t SwapBytes16(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

constexpr std::uint32_t SwapBytes32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) | (value << 24);
}

// Stores a value big-endian at `at` (through the swaps above).
void PutBig16(std::uint8_t* at, std::uint16_t value);
void PutBig32(std::uint8_t* at, std::uint32_t value);

}  // namespace tavrel
