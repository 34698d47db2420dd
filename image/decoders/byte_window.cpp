#include "image/decoders/private/byte_window.h"

#include <algorithm>
#include <cstring>

namespace tavrel {

CByteWindow::CByteWindow(const CPictureBytes& bytes) : m_bytes(bytes) {
  if (!bytes.InMemory()) return;
  m_window = bytes.Memory().data();
  m_filled = bytes.Memory().size();
}

const std::uint8_t* CByteWindow::Refill(std::uint64_t offset, std::size_t count) {
  const std::uint64_t size = m_bytes.Size();
  if (m_bytes.InMemory() || offset > size || count > size - offset) return nullptr;
  // A request larger than the buffer (a long row) takes a buffer of its size.
  if (m_buffer.Size() < std::max(count, kByteWindowBytes)) {
    m_buffer.Free();
    m_window = nullptr;
    m_filled = 0;
    if (!m_buffer.Allocate(std::max(count, kByteWindowBytes))) return nullptr;
  }
  m_window = m_buffer.Data();
  m_start = offset;
  m_filled = m_bytes.ReadAt(offset, m_buffer.Data(), m_buffer.Size());
  return m_filled >= count ? m_window : nullptr;
}

std::size_t CByteWindow::Copy(std::uint64_t offset, std::uint8_t* out, std::size_t length) {
  const std::uint64_t size = m_bytes.Size();
  if (offset >= size) return 0;
  length = static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
  // Large reads go straight to `out`; small ones through the window.
  if (!m_bytes.InMemory() && length >= kByteWindowBytes) return m_bytes.ReadAt(offset, out, length);
  const std::uint8_t* bytes = At(offset, length);
  if (!bytes) return m_bytes.ReadAt(offset, out, length);  // the file shrank, or no buffer
  std::memcpy(out, bytes, length);
  return length;
}

}  // namespace tavrel
