#pragma once
// A regular file's bytes, read where a decoder asks for them instead of
// whole: a decoder that reads its format front to back in pieces (through
// its library's own input callbacks) holds a buffer, not the file, and
// skips what it need not read (a long run of metadata) without reading it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/status.h"

namespace tavrel {

// ReadFully's offset for reading from where the descriptor stands.
constexpr std::int64_t kAtPosition = -1;

// Reads from `fd` into `out` until `length` bytes came or the file ended,
// from `offset` on (the descriptor's position left alone) or, for
// kAtPosition, from its position, retrying each read a signal interrupted.
// The bytes read; the system's failure only when it came before any byte
// (a failure after some comes again with the next call).
Result<std::size_t> ReadFully(int fd, void* out, std::size_t length, std::int64_t offset = kAtPosition);

class CFileBytes {
 public:
  // Takes over `fd`, open for reading on a regular file of `size` bytes;
  // it is closed with the object.
  CFileBytes(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
  ~CFileBytes();
  CFileBytes(const CFileBytes&) = delete;
  CFileBytes& operator=(const CFileBytes&) = delete;

  // The size the file had when it was opened; it may shrink while it is read.
  std::uint64_t Size() const { return m_size; }

  // Copies up to `length` bytes from `offset` on into `out` and returns how
  // many: fewer at the end of the file (or of Size()), and none past it or
  // when reading fails, which a decoder takes for the end of the file.
  // Safe to call from several threads.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const;

 private:
  int m_fd;
  std::uint64_t m_size;
};

// A picture's bytes, in memory or in a file read in pieces, for a decoder
// that takes either: it reads both by offset, and the bytes in memory
// straight where it can.
class CPictureBytes {
 public:
  explicit CPictureBytes(std::span<const std::uint8_t> memory) : m_memory(memory) {}
  explicit CPictureBytes(const CFileBytes& file) : m_file(&file) {}

  std::uint64_t Size() const { return m_file ? m_file->Size() : m_memory.size(); }
  // As CFileBytes::ReadAt, for either.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const;
  // The bytes, when they are in memory; empty for a file.
  std::span<const std::uint8_t> Memory() const { return m_memory; }
  bool InMemory() const { return m_file == nullptr; }

 private:
  std::span<const std::uint8_t> m_memory;
  const CFileBytes* m_file = nullptr;
};

}  // namespace tavrel
