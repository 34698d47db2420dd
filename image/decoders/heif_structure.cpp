#include "image/decoders/private/heif_structure.h"

#include <algorithm>
#include <climits>
#include <new>
#include <string>

namespace tavrel {

namespace {

constexpr std::uint64_t kSequenceParameterSet = 33;  // the HEVC unit type
constexpr std::uint64_t kAv1SequenceHeader = 1;      // the AV1 OBU type

// Images libheif 1.15 makes from other images of the file.
bool IsDerived(std::uint32_t type) { return type == FourCc("grid") || type == FourCc("iovl") || type == FourCc("iden"); }
bool IsHevc(std::uint32_t type) { return type == FourCc("hvc1"); }
bool IsAv1(std::uint32_t type) { return type == FourCc("av01"); }

struct Cursor {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool failed = false;
  std::uint64_t Read(std::size_t count) {  // big-endian, count 0 to 8
    if (count > bytes.size() - std::min(at, bytes.size())) {
      failed = true;
      at = bytes.size();
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes[at++];
    return value;
  }
  // A field of a size given in the file, read as libheif reads it: a size
  // other than 1, 2, 4 or 8 bytes reads nothing and gives 0.
  std::uint64_t ReadField(std::size_t count) {
    return count == 1 || count == 2 || count == 4 || count == 8 ? Read(count) : 0;
  }
};

// One box among `boxes` from `at` on: its type and payload, and where the
// next one starts; of type 0 when none can be read there.
struct Box {
  std::uint32_t type = 0;
  std::span<const std::uint8_t> payload;
  std::size_t end = 0;
};
Box BoxAt(std::span<const std::uint8_t> boxes, std::size_t at) {
  Cursor cursor{boxes, at};
  std::uint64_t size = cursor.Read(4);
  const auto type = static_cast<std::uint32_t>(cursor.Read(4));
  if (size == 1) size = cursor.Read(8);
  else if (size == 0) size = boxes.size() - std::min(at, boxes.size());
  const std::size_t header = cursor.at - at;
  if (cursor.failed || size < header || size > boxes.size() - at) return {};
  return {type, boxes.subspan(cursor.at, static_cast<std::size_t>(size - header)), at + static_cast<std::size_t>(size)};
}

// Calls `visit(box)` for each box among `boxes` from `from` on, up to the
// first that cannot be read.
template <typename Visit>
void ForEachBox(std::span<const std::uint8_t> boxes, std::size_t from, Visit visit) {
  for (Box box = BoxAt(boxes, from); box.type != 0; box = BoxAt(boxes, box.end)) visit(box);
}

// The payload of the first box of `type` among `boxes`; empty when none.
std::span<const std::uint8_t> FindBox(std::span<const std::uint8_t> boxes, std::uint32_t type) {
  for (Box box = BoxAt(boxes, 0); box.type != 0; box = BoxAt(boxes, box.end))
    if (box.type == type) return box.payload;
  return {};
}

struct FoundBox {
  std::uint64_t offset = 0;  // of the payload in the file
  std::uint64_t size = 0;
};
// The payload of the first box of `type` among the file's own, read the
// way BoxAt reads boxes; of size 0 when there is none.
FoundBox FindTopBox(const CPictureBytes& bytes, std::uint32_t type) {
  const std::uint64_t total = bytes.Size();
  for (std::uint64_t start = 0; start + 8 <= total;) {
    std::uint8_t header[16];
    const std::size_t got = bytes.ReadAt(start, header, sizeof header);
    Cursor cursor{{header, got}};
    std::uint64_t size = cursor.Read(4);
    const std::uint64_t kind = cursor.Read(4);
    if (size == 1) size = cursor.Read(8);
    else if (size == 0) size = total - start;
    const std::uint64_t headerSize = cursor.at;
    if (cursor.failed || size < headerSize || size > total - start) return {};
    if (kind == type) return {start + headerSize, size - headerSize};
    start += size;
  }
  return {};
}

// A side read from the file, kept within what PictureSize holds (the
// limits then refuse it).
std::int32_t ClampSide(std::uint64_t side) { return static_cast<std::int32_t>(std::min<std::uint64_t>(side, INT32_MAX)); }

std::uint64_t PixelsOf(PictureSize size) { return std::uint64_t(std::max(size.width, 0)) * std::uint64_t(std::max(size.height, 0)); }

void Widen(PictureSize& largest, PictureSize canvas) {
  if (PixelsOf(canvas) > PixelsOf(largest)) largest = canvas;
}

// Bits first from the high end of each byte, and exp-Golomb codes.
struct CBits {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;  // in bits
  bool failed = false;
  std::uint32_t Get(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++at) {
      if (at / 8 >= bytes.size()) {
        failed = true;
        return 0;
      }
      value = value << 1 | ((bytes[at / 8] >> (7 - at % 8)) & 1);
    }
    return value;
  }
  void Skip(std::size_t count) { at += count; }
  // AV1's uvlc(): leading zeros, then as many bits.
  void Uvlc() {
    int zeros = 0;
    while (!failed && Get(1) == 0)
      if (++zeros > 32) failed = true;
    if (zeros < 32) Get(zeros);
  }
  std::uint64_t Golomb() {
    int zeros = 0;
    while (!failed && Get(1) == 0)
      if (++zeros > 32) failed = true;
    if (failed) return 0;
    return (std::uint64_t{1} << zeros) - 1 + Get(zeros);
  }
};

// pic_width_in_luma_samples and pic_height_in_luma_samples of one HEVC
// sequence parameter set (H.265 7.3.2.2); 0 x 0 when it cannot be read.
PictureSize SequenceSize(std::span<const std::uint8_t> unit) {
  std::vector<std::uint8_t> payload;  // without the emulation prevention bytes
  for (std::size_t i = 2, zeros = 0; i < unit.size(); ++i) {
    if (zeros >= 2 && unit[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = unit[i] == 0 ? zeros + 1 : 0;
    payload.push_back(unit[i]);
  }
  CBits bits{payload};
  bits.Skip(4);  // video parameter set
  const std::uint32_t subLayers = bits.Get(3);
  bits.Skip(1 + 88 + 8);  // temporal nesting; the general profile, tier and level
  std::uint32_t profilePresent = 0, levelPresent = 0;
  for (std::uint32_t i = 0; i < subLayers; ++i) {
    profilePresent |= bits.Get(1) << i;
    levelPresent |= bits.Get(1) << i;
  }
  if (subLayers > 0) bits.Skip(2 * (8 - subLayers));
  for (std::uint32_t i = 0; i < subLayers; ++i)
    bits.Skip(((profilePresent >> i) & 1 ? 88 : 0) + ((levelPresent >> i) & 1 ? 8 : 0));
  bits.Golomb();  // sequence parameter set id
  if (bits.Golomb() == 3) bits.Skip(1);  // 4:4:4, with its separate colour planes flag
  const std::uint64_t width = bits.Golomb(), height = bits.Golomb();
  if (bits.failed) return {};
  return {ClampSide(width), ClampSide(height)};
}


// The largest picture any sequence parameter set of an "hvcC" declares:
// 22 bytes of configuration, a count of arrays, each a NAL unit type, a
// count and units of a 16-bit length each.
PictureSize LargestSequence(std::span<const std::uint8_t> hvcc) {
  PictureSize largest;
  Cursor cursor{hvcc, 22};
  const std::uint64_t arrays = cursor.Read(1);
  for (std::uint64_t a = 0; a < arrays && !cursor.failed; ++a) {
    const std::uint64_t type = cursor.Read(1) & 0x3F;
    const std::uint64_t units = cursor.Read(2);
    for (std::uint64_t u = 0; u < units && !cursor.failed; ++u) {
      const std::size_t length = static_cast<std::size_t>(cursor.Read(2));
      if (cursor.failed || length > hvcc.size() - cursor.at) return largest;
      if (type == kSequenceParameterSet) Widen(largest, SequenceSize(hvcc.subspan(cursor.at, length)));
      cursor.at += length;
    }
  }
  return largest;
}


// The largest picture a sequence parameter set among an HEVC image's own
// units declares (each unit after its 32-bit length, as libheif passes
// them to the decoder after those of the "hvcC").
PictureSize LargestSequenceInData(const std::vector<std::uint8_t>& data) {
  PictureSize largest;
  Cursor cursor{data};
  while (cursor.at + 4 <= data.size()) {
    const std::size_t length = static_cast<std::size_t>(cursor.Read(4));
    if (length > data.size() - cursor.at) break;
    if (length >= 2 && ((data[cursor.at] >> 1) & 0x3F) == kSequenceParameterSet)
      Widen(largest, SequenceSize(std::span(data).subspan(cursor.at, length)));
    cursor.at += length;
  }
  return largest;
}


// max_frame_width_minus_1 + 1 and max_frame_height_minus_1 + 1 of an AV1
// sequence header (AV1 5.5); 0 x 0 when it cannot be read.
PictureSize Av1SequenceSize(std::span<const std::uint8_t> payload) {
  CBits bits{payload};
  bits.Skip(4);  // profile, still picture
  if (bits.Get(1)) {  // reduced still picture header
    bits.Skip(5);
  } else {
    bool decoderModel = false;
    std::uint32_t delayBits = 0;
    if (bits.Get(1)) {  // timing info
      bits.Skip(64);
      if (bits.Get(1)) bits.Uvlc();  // equal picture interval
      decoderModel = bits.Get(1) != 0;
      if (decoderModel) {
        delayBits = bits.Get(5) + 1;
        bits.Skip(32 + 5 + 5);
      }
    }
    const bool displayDelay = bits.Get(1) != 0;
    const std::uint32_t points = bits.Get(5) + 1;
    for (std::uint32_t i = 0; i < points && !bits.failed; ++i) {
      bits.Skip(12);
      if (bits.Get(5) > 7) bits.Skip(1);
      if (decoderModel && bits.Get(1)) bits.Skip(2 * delayBits + 1);
      if (displayDelay && bits.Get(1)) bits.Skip(4);
    }
  }
  const int widthBits = static_cast<int>(bits.Get(4)) + 1, heightBits = static_cast<int>(bits.Get(4)) + 1;
  const std::uint64_t width = std::uint64_t{bits.Get(widthBits)} + 1, height = std::uint64_t{bits.Get(heightBits)} + 1;
  if (bits.failed) return {};
  return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}


// The largest frame an AV1 sequence header among `obus` allows: OBUs of a
// header byte (type in bits 6..3, extension in bit 2, size present in
// bit 1), an extension byte, and a LEB128 size.
PictureSize LargestAv1Sequence(std::span<const std::uint8_t> obus) {
  PictureSize largest;
  Cursor cursor{obus};
  while (cursor.at < obus.size()) {
    const std::uint64_t header = cursor.Read(1);
    if (header & 4) cursor.Read(1);
    if (!(header & 2)) {  // no size: the rest of the bytes
      if ((header >> 3 & 15) == kAv1SequenceHeader) Widen(largest, Av1SequenceSize(obus.subspan(cursor.at)));
      break;
    }
    std::uint64_t size = 0;
    for (int shift = 0; shift < 56 && !cursor.failed; shift += 7) {
      const std::uint64_t byte = cursor.Read(1);
      size |= (byte & 0x7F) << shift;
      if (!(byte & 0x80)) break;
    }
    if (cursor.failed || size > obus.size() - cursor.at) break;
    if ((header >> 3 & 15) == kAv1SequenceHeader)
      Widen(largest, Av1SequenceSize(obus.subspan(cursor.at, static_cast<std::size_t>(size))));
    cursor.at += static_cast<std::size_t>(size);
  }
  return largest;
}


// The longest descriptor up to its canvas size: an overlay's with 32-bit
// sides (version, flags, four 16-bit fill values, width, height).
constexpr std::size_t kDescriptorBytes = 18;

// The canvas a grid's or an overlay's descriptor declares.
PictureSize CanvasOf(std::uint32_t type, const std::vector<std::uint8_t>& descriptor) {
  Cursor cursor{descriptor};
  cursor.Read(1);  // version
  const bool wide = (cursor.Read(1) & 1) != 0;
  cursor.Read(type == FourCc("grid") ? 2 : 8);  // rows and columns, or the fill colour
  const std::uint64_t width = cursor.Read(wide ? 4 : 2), height = cursor.Read(wide ? 4 : 2);
  if (cursor.failed) return {};
  return {ClampSide(width), ClampSide(height)};
}

// Item data read to find frame sizes in, at most this much more than the
// file holds: many items may share one run of bytes, and each is read.
constexpr std::uint64_t kScanAllowance = std::uint64_t{16} << 20;

}  // namespace

CHeifStructure CHeifStructure::Read(const CPictureBytes& bytes) {
  CHeifStructure structure(bytes);
  // The "meta" box among the file's own, where the bytes lie or, of a
  // file, read (libheif reads it whole too).
  const FoundBox found = FindTopBox(bytes, FourCc("meta"));
  if (found.size < 4) return structure;
  std::span<const std::uint8_t> meta;
  if (bytes.InMemory()) {
    meta = bytes.Memory().subspan(static_cast<std::size_t>(found.offset), static_cast<std::size_t>(found.size));
  } else {
    try {
      structure.m_meta.resize(static_cast<std::size_t>(found.size));
    } catch (const std::bad_alloc&) {
      return structure;
    }
    if (bytes.ReadAt(found.offset, structure.m_meta.data(), structure.m_meta.size()) != structure.m_meta.size())
      return structure;
    meta = structure.m_meta;
  }
  structure.m_scanBudget = bytes.Size() + kScanAllowance;
  structure.ReadMeta(meta.subspan(4), found.offset + 4);  // after version and flags
  return structure;
}

void CHeifStructure::ReadMeta(std::span<const std::uint8_t> boxes, std::uint64_t boxesOffset) {
  ReadPrimary(FindBox(boxes, FourCc("pitm")));
  ReadItemTypes(FindBox(boxes, FourCc("iinf")));
  ReadReferences(FindBox(boxes, FourCc("iref")));
  ReadProperties(FindBox(boxes, FourCc("iprp")));
  // libheif reads an item in "idat" from the start of its data on, past
  // the box's end if the item says so; so the reading here does too.
  const std::span<const std::uint8_t> idat = FindBox(boxes, FourCc("idat"));
  const std::uint64_t idatOffset =
      idat.empty() ? 0 : boxesOffset + static_cast<std::uint64_t>(idat.data() - boxes.data());
  ReadLocations(FindBox(boxes, FourCc("iloc")), idatOffset, idat.empty() ? 0 : m_bytes.Size() - idatOffset);
  // In the order of the items' numbers, so that a file with several faults
  // is always refused for the same one.
  for (const auto& entry : m_items) m_order.push_back(entry.first);
  std::sort(m_order.begin(), m_order.end());
  MeasureFrames();
}

void CHeifStructure::ReadPrimary(std::span<const std::uint8_t> pitm) {
  Cursor cursor{pitm};
  const std::uint64_t version = cursor.Read(1);
  cursor.Read(3);
  const auto id = static_cast<std::uint32_t>(cursor.Read(version == 0 ? 2 : 4));
  if (!cursor.failed) m_primary = id;
}

const CHeifStructure::Item* CHeifStructure::FindItem(std::uint32_t id) const {
  const auto item = m_items.find(id);
  return item == m_items.end() ? nullptr : &item->second;
}

const CHeifStructure::Property* CHeifStructure::PropertyAt(std::uint16_t index) const {
  return index == 0 || index > m_properties.size() ? nullptr : &m_properties[index - 1];
}

// "infe" boxes of version 2 and 3 name each item's type.
void CHeifStructure::ReadItemTypes(std::span<const std::uint8_t> iinf) {
  Cursor cursor{iinf};
  const std::uint64_t version = cursor.Read(1);
  cursor.Read(3);
  cursor.Read(version == 0 ? 2 : 4);  // entry count: the boxes themselves say
  if (cursor.failed) return;
  ForEachBox(iinf, cursor.at, [&](const Box& box) {
    if (box.type != FourCc("infe")) return;
    Cursor entry{box.payload};
    const std::uint64_t entryVersion = entry.Read(1);
    entry.Read(3);
    if (entryVersion < 2) return;
    const auto id = static_cast<std::uint32_t>(entry.Read(entryVersion == 2 ? 2 : 4));
    entry.Read(2);  // protection index
    const auto type = static_cast<std::uint32_t>(entry.Read(4));
    if (!entry.failed) m_items[id].type = type;
  });
}

// The "dimg" boxes in "iref": an image and the images it is made of; the
// "auxl" boxes: an auxiliary image (alpha, depth) and the image it serves.
void CHeifStructure::ReadReferences(std::span<const std::uint8_t> iref) {
  Cursor cursor{iref};
  const std::size_t idBytes = cursor.Read(1) == 0 ? 2 : 4;
  cursor.Read(3);
  if (cursor.failed) return;
  ForEachBox(iref, cursor.at, [&](const Box& box) {
    if (box.type != FourCc("dimg") && box.type != FourCc("auxl")) return;
    Cursor references{box.payload};
    const auto from = static_cast<std::uint32_t>(references.Read(idBytes));
    const std::uint64_t count = references.Read(2);
    std::vector<std::uint32_t> to;
    for (std::uint64_t i = 0; i < count && !references.failed; ++i) {
      const auto id = static_cast<std::uint32_t>(references.Read(idBytes));
      if (!references.failed) to.push_back(id);
    }
    Item& item = m_items[from];
    if (box.type == FourCc("dimg")) item.parts.insert(item.parts.end(), to.begin(), to.end());
    else if (to.size() == 1) item.auxiliaryOf = to.front();
  });
}

// "ipco" holds the properties, "ipma" says which item has which.
void CHeifStructure::ReadProperties(std::span<const std::uint8_t> iprp) {
  ForEachBox(FindBox(iprp, FourCc("ipco")), 0, [&](const Box& box) { m_properties.push_back({box.type, box.payload}); });
  ForEachBox(iprp, 0, [&](const Box& box) {
    if (box.type != FourCc("ipma")) return;
    Cursor cursor{box.payload};
    const std::uint64_t version = cursor.Read(1);
    const bool wideIndex = (cursor.Read(3) & 1) != 0;
    const std::uint64_t entries = cursor.Read(4);
    for (std::uint64_t e = 0; e < entries && !cursor.failed; ++e) {
      const auto id = static_cast<std::uint32_t>(cursor.Read(version < 1 ? 2 : 4));
      const std::uint64_t count = cursor.Read(1);
      std::vector<std::uint16_t> indices;
      for (std::uint64_t a = 0; a < count && !cursor.failed; ++a)
        indices.push_back(static_cast<std::uint16_t>(wideIndex ? cursor.Read(2) & 0x7FFF : cursor.Read(1) & 0x7F));
      if (cursor.failed) break;
      if (const auto item = m_items.find(id); item != m_items.end())
        item->second.properties.insert(item->second.properties.end(), indices.begin(), indices.end());
    }
  });
}

void CHeifStructure::ReadLocations(std::span<const std::uint8_t> iloc, std::uint64_t idatOffset, std::uint64_t idatSize) {
  Cursor cursor{iloc};
  const std::uint64_t version = cursor.Read(1);
  cursor.Read(3);
  const std::uint64_t sizes = cursor.Read(2);
  const std::size_t offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15;
  // The low four bits would give the size of an extent index in versions
  // 1 and 2; libheif 1.15 reads no index, and what matters here is what
  // libheif will read.
  const std::uint64_t count = cursor.Read(version < 2 ? 2 : 4);
  for (std::uint64_t i = 0; i < count && !cursor.failed; ++i) {
    const auto id = static_cast<std::uint32_t>(cursor.Read(version < 2 ? 2 : 4));
    const std::uint64_t method = version == 1 || version == 2 ? cursor.Read(2) & 15 : 0;
    cursor.Read(2);  // data reference
    const std::uint64_t base = cursor.ReadField(baseSize);
    const std::uint64_t extents = cursor.Read(2);
    const auto item = m_items.find(id);
    // Of the file, or of "idat"; other methods are left to libheif.
    const std::uint64_t sourceOffset = method == 1 ? idatOffset : 0;
    const std::uint64_t sourceSize = method == 1 ? idatSize : method == 0 ? m_bytes.Size() : 0;
    for (std::uint64_t e = 0; e < extents && !cursor.failed; ++e) {
      const std::uint64_t offset = cursor.ReadField(offsetSize);
      const std::uint64_t length = cursor.ReadField(lengthSize);
      if (item == m_items.end() || base > sourceSize || offset > sourceSize - base) continue;
      const std::uint64_t start = base + offset;
      item->second.extents.push_back({sourceOffset + start, std::min(length, sourceSize - start)});
    }
  }
}

std::uint64_t CHeifStructure::ItemLength(const Item& item) {
  std::uint64_t length = 0;
  for (const Extent& extent : item.extents) length += extent.length;
  return length;
}

std::vector<std::uint8_t> CHeifStructure::ItemBytes(const Item& item, std::size_t limit) const {
  std::vector<std::uint8_t> out;
  for (const Extent& extent : item.extents) {
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(extent.length, limit - out.size()));
    const std::size_t before = out.size();
    out.resize(before + wanted);
    out.resize(before + m_bytes.ReadAt(extent.offset, out.data() + before, wanted));
    if (out.size() == limit) break;
  }
  return out;
}

void CHeifStructure::Declare(PictureSize canvas) {
  Widen(m_largest, canvas);
  if (m_sizeFailure && canvas.width > 0 && canvas.height > 0) m_sizeFailure = CheckPictureSize(canvas.width, canvas.height);
}

// The canvas of each grid and overlay; of each coded image, the largest of
// its declared size and the frames its parameter sets (in its properties,
// and among its own bytes while the scan allowance lasts) make.
void CHeifStructure::MeasureFrames() {
  for (const std::uint32_t id : m_order) {
    Item& item = m_items[id];
    if (item.type == FourCc("grid") || item.type == FourCc("iovl")) {
      Declare(CanvasOf(item.type, ItemBytes(item, kDescriptorBytes)));
      continue;
    }
    if (!IsHevc(item.type) && !IsAv1(item.type)) continue;
    PictureSize frame;
    for (const std::uint16_t index : item.properties) {
      if (index == 0 || index > m_properties.size()) continue;
      const Property& property = m_properties[index - 1];
      if (property.type == FourCc("ispe")) {
        Cursor cursor{property.payload, 4};
        const std::uint64_t width = cursor.Read(4), height = cursor.Read(4);
        if (!cursor.failed) Widen(frame, {ClampSide(width), ClampSide(height)});
      } else if (property.type == FourCc("hvcC") && IsHevc(item.type)) {
        Declare(LargestSequence(property.payload));
        Widen(frame, LargestSequence(property.payload));
      } else if (property.type == FourCc("av1C") && IsAv1(item.type) && property.payload.size() > 4) {
        Declare(LargestAv1Sequence(property.payload.subspan(4)));
        Widen(frame, LargestAv1Sequence(property.payload.subspan(4)));
      }
    }
    const std::uint64_t length = ItemLength(item);
    if (length <= m_scanBudget) {
      m_scanBudget -= length;
      const std::vector<std::uint8_t> data = ItemBytes(item, static_cast<std::size_t>(length));
      const PictureSize coded = IsHevc(item.type) ? LargestSequenceInData(data) : LargestAv1Sequence(data);
      Declare(coded);
      Widen(frame, coded);
    }
    item.framePixels = PixelsOf(frame);
  }
}

Status CHeifStructure::CheckParts(const Item& derived) const {
  if (derived.parts.size() > kMaxHeifTiles)
    return Status::TooLarge("picture too large: HEIF image of " + std::to_string(derived.parts.size()) +
                            " tiles (the limit is " + std::to_string(kMaxHeifTiles) + ")");
  std::uint64_t pixels = 0;
  for (const std::uint32_t part : derived.parts) {
    const auto item = m_items.find(part);
    if (item == m_items.end()) continue;  // libheif says which is missing
    if (IsDerived(item->second.type))
      return Status::Unsupported("HEIF image made of derived images (the tiles of a grid must be coded images)");
    pixels += item->second.framePixels;
  }
  if (pixels > kMaxHeifTilePixels)
    return Status::TooLarge("picture too large: HEIF image whose tiles hold " + std::to_string(pixels / 1'000'000) +
                            " megapixels (the limit is " + std::to_string(kMaxHeifTilePixels / 1'000'000) + ")");
  return Status::Ok();
}

Status CHeifStructure::Check() const {
  for (const std::uint32_t id : m_order) {
    const Item& item = m_items.at(id);
    if (!IsDerived(item.type)) continue;
    if (Status parts = CheckParts(item); !parts) return parts;
  }
  return m_sizeFailure;
}

}  // namespace tavrel
