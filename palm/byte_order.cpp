/*
 * Stores swapped numbers through memcpy, so `at` needs no alignment, only room for 2 or 4 bytes.
 */
#include "palm/byte_order.h"

#include <cstring>

namespace tavrel {

void PutBig16(std::uint8_t* at, std::uint16_t value) {
  const std::uint16_t swapped = SwapBytes16(value);
  std::memcpy(at, &swapped, 2);
}

void PutBig32(std::uint8_t* at, std::uint32_t value) {
  const std::uint32_t swapped = SwapBytes32(value);
  std::memcpy(at, &swapped, 4);
}

}  // namespace tavrel
