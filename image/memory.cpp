#include "image/memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

namespace tavrel {

namespace {
// Allocations left before AllocBlock fails on this thread; negative: no limit.
thread_local long t_allocationsLeft = -1;

// A full-size picture is tens of megabytes that the decoder writes once from
// end to end, and a photo's file several that are read in once. Taking the
// first touch page by 4 kB page costs the kernel a fault each (a fifth of the
// decode for a 24-megapixel photo); blocks this large are therefore laid on
// 2 MB boundaries and offered as huge pages, which takes one fault per 2 MB.
// The last huge page may be partly unused: at most a third of a block this
// size.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

void* AllocLargeBlock(std::size_t size) {
  if (size > SIZE_MAX - kHugePage) return nullptr;
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* block = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
  // Only advice: without huge pages the block works the same.
  if (block) madvise(block, rounded, MADV_HUGEPAGE);
#endif
  return block;
}
}  // namespace

void* AllocBlock(std::size_t size) {
  if (t_allocationsLeft == 0) return nullptr;
  if (t_allocationsLeft > 0) --t_allocationsLeft;
  if (size >= kLargeBlock) return AllocLargeBlock(size);
  // malloc(0) may return null or a unique pointer; ask for one byte so that
  // a zero-sized block is still a block.
  return std::malloc(size == 0 ? 1 : size);
}

void FreeBlock(void* block) { std::free(block); }

void FillBytes(void* dest, int value, std::size_t count) {
  if (count) std::memset(dest, value & 0xFF, count);
}

void MoveBytes(void* dest, const void* source, std::size_t count) {
  if (count) std::memmove(dest, source, count);
}

CMemoryBlock::CMemoryBlock(std::size_t size) { Allocate(size); }

CMemoryBlock::~CMemoryBlock() { Free(); }

bool CMemoryBlock::Allocate(std::size_t size) {
  if (m_data) return false;
  m_data = static_cast<std::uint8_t*>(AllocBlock(size));
  m_size = m_data ? size : 0;
  return m_data != nullptr;
}

void CMemoryBlock::Free() {
  FreeBlock(m_data);
  m_data = nullptr;
  m_size = 0;
}

CAllocationFailure::CAllocationFailure(long allowed) : m_previous(t_allocationsLeft) {
  t_allocationsLeft = allowed < 0 ? 0 : allowed;
}

CAllocationFailure::~CAllocationFailure() { t_allocationsLeft = m_previous; }

}  // namespace tavrel
