#pragma once
// Plain fixed blocks of memory. Every raw block of the core (image headers,
// palette entries, octree nodes, Palm bitmaps, record copies, buffers) is
// taken and given back through these four functions, so that running out of
// memory has one place to happen and one place to be simulated in tests.

#include <cstddef>
#include <cstdint>

namespace tavrel {

// A new block of `size` bytes, not cleared; null when memory is exhausted
// (or when a CAllocationFailure scope says so).
void* AllocBlock(std::size_t size);
// Gives a block from AllocBlock back; null is ignored.
void FreeBlock(void* block);
// Sets `count` bytes at `dest` to the low byte of `value`.
void FillBytes(void* dest, int value, std::size_t count);
// Copies `count` bytes; the ranges may overlap.
void MoveBytes(void* dest, const void* source, std::size_t count);

// A raw byte block that owns one fixed block and knows its size.
class CMemoryBlock {
 public:
  CMemoryBlock() = default;
  // Calls Allocate(size); whether that worked shows only in Data().
  explicit CMemoryBlock(std::size_t size);
  ~CMemoryBlock();
  CMemoryBlock(const CMemoryBlock&) = delete;
  CMemoryBlock& operator=(const CMemoryBlock&) = delete;

  // False, changing nothing, when the block already holds memory; otherwise
  // takes `size` bytes (not cleared) and returns whether they were obtained.
  bool Allocate(std::size_t size);
  // Gives the memory back; Data() is then null and Size() 0.
  void Free();

  std::uint8_t* Data() { return m_data; }
  const std::uint8_t* Data() const { return m_data; }
  std::size_t Size() const { return m_data ? m_size : 0; }

 private:
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
};

// For tests: while alive, on this thread, AllocBlock succeeds `allowed` more
// times and then returns null. Scopes nest; the innermost one counts.
class CAllocationFailure {
 public:
  explicit CAllocationFailure(long allowed);
  ~CAllocationFailure();
  CAllocationFailure(const CAllocationFailure&) = delete;
  CAllocationFailure& operator=(const CAllocationFailure&) = delete;

 private:
  long m_previous;
};

}  // namespace tavrel
