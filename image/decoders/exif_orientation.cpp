/*
 * Finds the orientation value in an Exif payload by walking the entries of the first TIFF
 * directory. ReadExifOrientation checks the signature, takes the byte order from the TIFF header
 * and hands the block to a CTiffReader, through which the later reads go. Whatever is missing, cut
 * short or out of range gives kUpright, so callers get no separate error.
 */
#include "image/decoders/private/exif_orientation.h"

#include <cstring>

#include "image/byte_order.h"

namespace tavrel {

namespace {

constexpr std::uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;
constexpr std::size_t kEntrySize = 12;

// Reads numbers of the TIFF block in its byte order; every read is checked
// against the block's end.
class CTiffReader {
 public:
  CTiffReader(std::span<const std::uint8_t> block, bool bigEndian) : m_block(block), m_bigEndian(bigEndian) {}
  bool Read16(std::size_t offset, std::uint16_t& value) const {
    // The first test keeps the unsigned subtraction from wrapping when the offset, which may come
    // from the file, lies past the end.
    if (offset > m_block.size() || m_block.size() - offset < 2) return false;
    const std::uint8_t* p = m_block.data() + offset;
    value = m_bigEndian ? ReadBig16(p) : ReadLittle16(p);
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
  // Offsets in the block count from the byte order mark, so the signature is cut off first.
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
    // The entries follow the directory's 2-byte count: with the directory at 8, entry 1 starts at
    // 8 + 2 + 12 = 22.
    const std::size_t entry = std::size_t{directory} + 2 + i * kEntrySize;
    std::uint16_t tag, type;
    std::uint32_t count;
    if (!reader.Read16(entry, tag) || !reader.Read16(entry + 2, type) || !reader.Read32(entry + 4, count))
      return kUpright;
    if (tag != kOrientationTag) continue;
    if ((type != kShortType && type != kLongType) || count < 1) return kUpright;
    // The values sit in the entry when they fit its 4 bytes, else where it points.
    const std::uint64_t valueBytes = std::uint64_t{count} * (type == kShortType ? 2 : 4);
    std::size_t at = entry + 8;
    // One short takes 2 bytes and is read in place; three take 6, so the field holds their offset
    // instead.
    if (valueBytes > 4) {
      std::uint32_t offset;
      if (!reader.Read32(entry + 8, offset)) return kUpright;
      at = offset;
    }
    std::uint32_t value = 0;
    std::uint16_t shortValue = 0;
    // A short fills only the first 2 bytes of the field: a big-endian 6 read as 32 bits would give
    // 393216.
    if (type == kShortType ? !reader.Read16(at, shortValue) : !reader.Read32(at, value)) return kUpright;
    if (type == kShortType) value = shortValue;
    if (value < 1 || value > 8) return kUpright;
    return static_cast<int>(value);
  }
  return kUpright;
}

}  // namespace tavrel
