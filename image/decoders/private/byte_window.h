#pragma once
// Reading a picture's bytes (image/file_bytes.h) by offset through a small
// window: bytes in memory are handed out where they lie, a file's are read
// into a buffer that follows the reads, so that a decoder walking its
// format front to back holds a buffer of a few dozen kilobytes, not the file.

#include <cstddef>
#include <cstdint>

#include "image/file_bytes.h"
#include "image/memory.h"

namespace tavrel {

// What the window reads of a file at least at once.
constexpr std::size_t kByteWindowBytes = std::size_t{64} << 10;

class CByteWindow {
 public:
  explicit CByteWindow(const CPictureBytes& bytes);
  CByteWindow(const CByteWindow&) = delete;
  CByteWindow& operator=(const CByteWindow&) = delete;

  std::uint64_t Size() const { return m_bytes.Size(); }
  // The `count` bytes from `offset` on, valid until the next call; null when
  // the bytes end before them, or when a buffer for them cannot be had.
  const std::uint8_t* At(std::uint64_t offset, std::size_t count) {
    if (offset >= m_start && count <= m_filled && offset - m_start <= m_filled - count) return m_window + (offset - m_start);
    return Refill(offset, count);
  }
  // Copies up to `length` bytes from `offset` on into `out`; how many:
  // fewer where the bytes end.
  std::size_t Copy(std::uint64_t offset, std::uint8_t* out, std::size_t length);

 private:
  // Reads the file from `offset` on into the buffer, enough for `count` bytes.
  const std::uint8_t* Refill(std::uint64_t offset, std::size_t count);

  const CPictureBytes& m_bytes;
  CMemoryBlock m_buffer;
  const std::uint8_t* m_window = nullptr;  // the bytes in hand: all of those in memory, or the buffer's
  std::uint64_t m_start = 0;               // the offset of the first of them
  std::size_t m_filled = 0;                // and how many there are
};

}  // namespace tavrel
