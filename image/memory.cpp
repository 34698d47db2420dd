#include "image/memory.h"

#include <cstdlib>
#include <cstring>

namespace tavrel {

namespace {
// Allocations left before AllocBlock fails on this thread; negative: no limit.
thread_local long t_allocationsLeft = -1;
}  // namespace

void* AllocBlock(std::size_t size) {
  if (t_allocationsLeft == 0) return nullptr;
  if (t_allocationsLeft > 0) --t_allocationsLeft;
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
