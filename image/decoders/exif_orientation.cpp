#include "image/decoders/exif_orientation.h"

#include <cstring>

namespace tavrel {

namespace {

constexpr std::uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntrySize = 12;

// Reads numbers of the TIFF block in its byte order; every read is checked
// against the block's end.
class CTiffReader {
 public:
  CTiffReader(std::span<const std::uint8_t> block, bool bigEndian) : m_block(block), m_bigEndian(bigEndian) {}
  bool Read16(std::size_t offset, std::uint16_t& value) const {
    if (offset > m_block.size() || m_block.size() - offset < 2) return false;
    const std::uint8_t* p = m_block.data() + offset;
    value = static_cast<std::uint16_t>(m_bigEndian ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8));
    return true;
  }
  bool Read32(std::size_t offset, std::uint32_t& value) const {
    std::uint16_t first, second;
    if (!Read16(offset, first) || !Read16(offset + 2, second)) return false;
    value = m_bigEndian ? (std::uint32_t{first} << 16) | second : (std::uint32_t{second} << 16) | first;
    return true;
  }

 private:
  std::span<const std::uint8_t> m_block;
  bool m_bigEndian;
};

}  // namespace

int ReadExifOrientation(std::span<const std::uint8_t> payload) {
  if (payload.size() < sizeof kExifSignature || std::memcmp(payload.data(), kExifSignature, sizeof kExifSignature))
    return kUpright;
  const auto tiff = payload.subspan(sizeof kExifSignature);
  if (tiff.size() < 8) return kUpright;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!little && !big) return kUpright;
  const CTiffReader reader(tiff, big);
  std::uint16_t magic, entries;
  std::uint32_t directory;
  if (!reader.Read16(2, magic) || magic != 42 || !reader.Read32(4, directory) || !reader.Read16(directory, entries))
    return kUpright;
  // At most as many entries as the block can hold, so the walk is bounded by its size.
  for (std::size_t i = 0; i < entries; ++i) {
    const std::size_t entry = std::size_t{directory} + 2 + i * kEntrySize;
    std::uint16_t tag, type, value;
    std::uint32_t count;
    if (!reader.Read16(entry, tag) || !reader.Read16(entry + 2, type) || !reader.Read32(entry + 4, count) ||
        !reader.Read16(entry + 8, value))
      return kUpright;
    if (tag != kOrientationTag) continue;
    if (type != kShortType || count != 1 || value < 1 || value > 8) return kUpright;
    return value;
  }
  return kUpright;
}

}  // namespace tavrel
