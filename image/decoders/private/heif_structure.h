#pragma once
// What a HEIF (HEIC, AVIF) file's own boxes say about its images, read
// here before libheif parses the file, so that a file whose structure
// costs far more than its pixels is refused in its first milliseconds, in
// this program's words, and libheif never sees it.
//
//   "meta": "pitm" the primary item, "iinf" each item's type, "iref" the
//   images a derived image is made of ("dimg"), "iprp" the properties
//   ("ispe" size, "hvcC" / "av1C" with the coded frame size) and which item
//   has which ("ipma"), "iloc" where each item's bytes are
//
// What libheif 1.15 does not bound itself: a derived image ("grid", "iovl",
// "iden") made of derived images, which it parses in quadratic time and
// memory along the chain, and a grid of many tiles, each of which costs a
// decoder of its own however small it is. And the sizes it would work at:
// the canvas a grid or an overlay declares in its own few bytes, which it
// allocates whole however few tiles the file holds, and the frame size of
// the coded images' parameter sets, by which the HEVC and AV1 decoders make
// their frames whatever the item declares.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "image/decoders/picture_decoder.h"
#include "image/file_bytes.h"
#include "image/status.h"

namespace tavrel {

// A box's or an item's four-letter type as the file holds it.
constexpr std::uint32_t FourCc(const char (&type)[5]) {
  return std::uint32_t{std::uint8_t(type[0])} << 24 | std::uint32_t{std::uint8_t(type[1])} << 16 |
         std::uint32_t{std::uint8_t(type[2])} << 8 | std::uint8_t(type[3]);
}

// A phone writes a grid in tiles of 512 x 512 pixels: a picture at the
// pixel limit has about 800 of them. Each tile costs a decoder of its own
// (about a millisecond however small the tile).
constexpr std::size_t kMaxHeifTiles = 1024;
// The pixels the tiles of one derived image hold, a tile counted once for
// each time it is used: twice the pixel limit, as the edge tiles of a grid
// may reach past its canvas.
constexpr std::uint64_t kMaxHeifTilePixels = 2 * static_cast<std::uint64_t>(kMaxPicturePixels);

class CHeifStructure {
 public:
  // Reads the boxes of `bytes`; boxes that cannot be read leave the
  // structure empty, and libheif then refuses the file itself.
  static CHeifStructure Read(const CPictureBytes& bytes);

  // Ok, or why the file is refused before libheif reads it: kUnsupported
  // for a derived image made of derived images, kTooLarge for more than
  // kMaxHeifTiles tiles or kMaxHeifTilePixels of tiles in one derived image,
  // or a canvas or a coded frame beyond CheckPictureSize.
  Status Check() const;

  // The largest canvas or coded frame of any image (by pixels); 0 x 0
  // when there is none.
  PictureSize LargestCanvas() const { return m_largest; }

  struct Extent {
    std::uint64_t offset;  // in the file
    std::uint64_t length;
  };
  struct Item {
    std::uint32_t type = 0;
    std::vector<std::uint32_t> parts;       // "dimg" references, in order
    std::vector<std::uint16_t> properties;  // 1-based indices into the properties, in order
    std::vector<Extent> extents;
    std::uint32_t auxiliaryOf = 0;          // the one image an "auxl" reference names, or 0
    std::uint64_t framePixels = 0;          // the largest frame it decodes to
  };
  struct Property {
    std::uint32_t type;
    std::span<const std::uint8_t> payload;  // after the box's size and type
  };

  // The primary item ("pitm"), 0 when none is named.
  std::uint32_t PrimaryItem() const { return m_primary; }
  // The item numbered `id`, or null.
  const Item* FindItem(std::uint32_t id) const;
  // The property at 1-based `index`, or null.
  const Property* PropertyAt(std::uint16_t index) const;
  // The items' numbers, ascending.
  const std::vector<std::uint32_t>& ItemNumbers() const { return m_order; }
  // The item's bytes, its extents one after the other, up to `limit` bytes.
  std::vector<std::uint8_t> ItemBytes(const Item& item, std::size_t limit) const;
  // The bytes its extents add up to, each of them counted.
  static std::uint64_t ItemLength(const Item& item);
  std::uint64_t FileSize() const { return m_bytes.Size(); }

 private:
  explicit CHeifStructure(const CPictureBytes& bytes) : m_bytes(bytes) {}

  void ReadMeta(std::span<const std::uint8_t> boxes, std::uint64_t metaOffset);
  void ReadPrimary(std::span<const std::uint8_t> pitm);
  void ReadItemTypes(std::span<const std::uint8_t> iinf);
  void ReadReferences(std::span<const std::uint8_t> iref);
  void ReadProperties(std::span<const std::uint8_t> iprp);
  void ReadLocations(std::span<const std::uint8_t> iloc, std::uint64_t idatOffset, std::uint64_t idatSize);
  void MeasureFrames();
  void Declare(PictureSize canvas);
  Status CheckParts(const Item& derived) const;

  const CPictureBytes& m_bytes;
  std::unordered_map<std::uint32_t, Item> m_items;
  std::vector<std::uint32_t> m_order;  // the items' numbers, ascending
  std::uint32_t m_primary = 0;
  std::vector<Property> m_properties;
  std::vector<std::uint8_t> m_meta;  // the "meta" box of a file not in memory
  std::uint64_t m_scanBudget = 0;    // bytes of item data still to be read for frame sizes
  PictureSize m_largest;
  Status m_sizeFailure = Status::Ok();  // the first canvas or frame beyond the limits
};

}  // namespace tavrel
