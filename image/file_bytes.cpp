/*
 * Reads bytes by offset from a file or from memory, giving a short count at the end. CPictureBytes
 * passes a file's reads to CFileBytes, which cuts them to its size and leaves the system calls to
 * ReadFully.
 */
#include "image/file_bytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace tavrel {

Result<std::size_t> ReadFully(int fd, void* out, std::size_t length, std::int64_t offset) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  std::size_t done = 0;
  while (done < length) {
    // Each round asks only for the rest; pread leaves the descriptor's position alone, so its
    // offset must move on by done too.
    const ssize_t got = offset == kAtPosition ? read(fd, bytes + done, length - done)
                                              : pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && done == 0) return Status::SystemError(errno);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

CFileBytes::~CFileBytes() {
  if (m_fd >= 0) close(m_fd);
}

std::size_t CFileBytes::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
  if (offset >= m_size) return 0;
  // Subtracting cannot wrap, as offset is below m_size here, while offset + length could. Of 100
  // bytes, 50 asked for at 80 become 20.
  if (length > m_size - offset) length = static_cast<std::size_t>(m_size - offset);
  const Result<std::size_t> read = ReadFully(m_fd, out, length, static_cast<std::int64_t>(offset));
  return read ? *read : 0;
}

std::size_t CPictureBytes::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t length) const {
  if (m_file) return m_file->ReadAt(offset, out, length);
  // Nothing to copy may come with no buffer at all (an empty vector's data()).
  if (offset >= m_memory.size() || length == 0) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, m_memory.size() - offset));
  std::memcpy(out, m_memory.data() + offset, n);
  return n;
}

}  // namespace tavrel
