// HEIF (HEIC, with HEVC) and AVIF (with AV1) through libheif: the primary
// image, a grid of tiles as the one picture it makes, the file's own turn,
// mirror and crop applied; thumbnails, depth maps and other images ignored.
//
//   u32 size "ftyp" major brand ("heic", "heix", "mif1", "avif", ...),
//       minor version, compatible brands
//   "meta": "pitm" (the primary item), "iinf" (items: "hvc1", "av01",
//       "grid", "Exif", ...), "iloc" (where their bytes are), "iprp"
//       (properties: "ispe" size, "irot" turn, "imir" mirror, "clap" crop,
//       "colr" colour, "pixi" bit depth), "iref" (thumbnails, alpha, depth)
//   "mdat": the coded images
//
// The declared size ("ispe"), and the sizes libheif and its decoders will
// work at (see CHeifCanvases), are checked against the limits before
// anything is decoded, and the decoded picture must have the size the file
// declares:
// libheif hands back a small coded image under a large declared size
// without complaint. Samples of more than 8 bits are rounded to 8. The EXIF
// block is never read: the orientation is the file's own properties, which
// libheif applies, and EXIF offsets in HEIF files are often wrong.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "image/decoders/format_table.h"
#include "image/decoders/private/heif_library.h"
#include "image/decoders/private/library_messages.h"
#include "image/memory.h"

namespace tavrel {

namespace {

constexpr std::size_t kSignatureSize = 12;

Status HeifFailure(const heif_error& error) {
  const std::string message = OneLine(error.message ? error.message : "HEIF decoding failed");
  if (error.subcode == heif_suberror_Security_limit_exceeded)
    return Status::TooLarge("picture too large: beyond the HEIF reader's limits (" + message + ")");
  switch (error.code) {
    case heif_error_Memory_allocation_error:
      return Status::OutOfMemory();
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
      return Status::Unsupported("HEIF: " + message);
    default:
      if (error.subcode == heif_suberror_End_of_data) return Status::Truncated();
      return Status::Corrupt("HEIF: " + message);
  }
}

struct ContextDeleter {
  void operator()(heif_context* context) const { Heif().context_free(context); }
};
struct HandleDeleter {
  void operator()(heif_image_handle* handle) const { Heif().image_handle_release(handle); }
};
struct ImageDeleter {
  void operator()(heif_image* image) const { Heif().image_release(image); }
};
struct OptionsDeleter {
  void operator()(heif_decoding_options* options) const { Heif().decoding_options_free(options); }
};
using HeifContext = std::unique_ptr<heif_context, ContextDeleter>;
using HeifHandle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using HeifImage = std::unique_ptr<heif_image, ImageDeleter>;

// What libheif 1.15 itself does not check: the canvas that a grid
// ("grid") or an overlay ("iovl") item declares in its own few bytes, which
// libheif allocates whole (and converts whole) however few tiles the file
// holds, and the frame size of the HEVC parameter sets, by which libde265
// makes its frames. Read straight from the boxes, the way libheif reads
// them: "meta" -> "iinf" for the items' types, "iloc" for where their bytes
// are (in "idat" or in the file), a descriptor then giving the output width
// and height in 16 or 32 bits; "hvcC" properties and the HEVC items' own
// units for the parameter sets.
class CHeifCanvases {
 public:
  // The largest canvas or frame of any item; 0 x 0 when there is none or
  // the boxes cannot be read (libheif then refuses the file itself).
  static PictureSize Largest(const CPictureBytes& bytes) {
    CHeifCanvases canvases(bytes);
    // The "meta" box among the file's own, where the bytes lie or, of a
    // file, read (libheif reads it whole too).
    const FoundBox found = FindTopBox(bytes, "meta");
    if (found.size < 4) return {};
    std::vector<std::uint8_t> copy;
    std::span<const std::uint8_t> meta;
    if (bytes.InMemory()) {
      meta = bytes.Memory().subspan(static_cast<std::size_t>(found.offset), static_cast<std::size_t>(found.size));
    } else {
      try {
        copy.resize(static_cast<std::size_t>(found.size));
      } catch (const std::bad_alloc&) {
        return {};
      }
      if (bytes.ReadAt(found.offset, copy.data(), copy.size()) != copy.size()) return {};
      meta = copy;
    }
    const std::span<const std::uint8_t> boxes = meta.subspan(4);  // after version and flags
    canvases.ReadItemTypes(FindBox(boxes, "iinf", 0));
    // libheif reads an item in "idat" from the start of its data on, past
    // the box's end if the item says so; so the reading here does too.
    const std::span<const std::uint8_t> idat = FindBox(boxes, "idat", 0);
    const std::uint64_t idatOffset = found.offset + static_cast<std::uint64_t>(idat.data() - meta.data());
    canvases.m_idat = idat.empty() ? Source{} : Source{idatOffset, bytes.Size() - idatOffset};
    canvases.m_file = {0, bytes.Size()};
    PictureSize largest = canvases.ReadLocations(FindBox(boxes, "iloc", 0));
    // The HEVC decoder makes its frames the size the sequence parameter
    // set says, whatever the item declares; so do those of every "hvcC"
    // among the properties.
    const std::span<const std::uint8_t> ipco = FindBox(FindBox(boxes, "iprp", 0), "ipco", 0);
    for (std::size_t from = 0;;) {
      const std::span<const std::uint8_t> hvcc = FindBox(ipco, "hvcC", from);
      if (hvcc.empty()) break;
      from = static_cast<std::size_t>(hvcc.data() + hvcc.size() - ipco.data());
      Widen(largest, LargestSequence(hvcc));
    }
    // The AV1 decoders likewise size their frames by the sequence header,
    // which "av1C" may carry after its 4 bytes of configuration.
    for (std::size_t from = 0;;) {
      const std::span<const std::uint8_t> av1c = FindBox(ipco, "av1C", from);
      if (av1c.empty()) break;
      from = static_cast<std::size_t>(av1c.data() + av1c.size() - ipco.data());
      if (av1c.size() > 4) Widen(largest, LargestAv1Sequence(av1c.subspan(4)));
    }
    return largest;
  }

 private:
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

  // The payload of the first box of `type` among `boxes` from `from` on;
  // empty when there is none.
  static std::span<const std::uint8_t> FindBox(std::span<const std::uint8_t> boxes, const char* type, std::size_t from) {
    Cursor cursor{boxes, from};
    while (cursor.at + 8 <= boxes.size()) {
      const std::size_t start = cursor.at;
      std::uint64_t size = cursor.Read(4);
      const std::uint64_t kind = cursor.Read(4);
      if (size == 1) size = cursor.Read(8);
      else if (size == 0) size = boxes.size() - start;
      const std::size_t header = cursor.at - start;
      if (cursor.failed || size < header || size > boxes.size() - start) return {};
      if (kind == FourCc(type)) return boxes.subspan(cursor.at, static_cast<std::size_t>(size - header));
      cursor.at = start + static_cast<std::size_t>(size);
    }
    return {};
  }
  struct FoundBox {
    std::uint64_t offset = 0;  // of the payload in the file
    std::uint64_t size = 0;
  };
  // The payload of the first box of `type` among the file's own, read the
  // way FindBox reads boxes; of size 0 when there is none.
  static FoundBox FindTopBox(const CPictureBytes& bytes, const char* type) {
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
      if (kind == FourCc(type)) return {start + headerSize, size - headerSize};
      start += size;
    }
    return {};
  }
  static std::uint64_t FourCc(const char* type) {
    return std::uint64_t{std::uint8_t(type[0])} << 24 | std::uint8_t(type[1]) << 16 | std::uint8_t(type[2]) << 8 |
           std::uint8_t(type[3]);
  }

  // "infe" boxes of version 2 and 3 name each item's type.
  void ReadItemTypes(std::span<const std::uint8_t> iinf) {
    Cursor cursor{iinf};
    const std::uint64_t version = cursor.Read(1);
    cursor.Read(3);
    cursor.Read(version == 0 ? 2 : 4);  // entry count: the boxes themselves say
    for (std::size_t from = cursor.at; !cursor.failed;) {
      const std::span<const std::uint8_t> infe = FindBox(iinf, "infe", from);
      if (infe.empty()) break;
      from = static_cast<std::size_t>(infe.data() + infe.size() - iinf.data());
      Cursor entry{infe};
      const std::uint64_t entryVersion = entry.Read(1);
      entry.Read(3);
      if (entryVersion < 2) continue;
      const std::uint64_t id = entry.Read(entryVersion == 2 ? 2 : 4);
      entry.Read(2);  // protection index
      const std::uint64_t type = entry.Read(4);
      if (!entry.failed && (type == FourCc("grid") || type == FourCc("iovl") || type == FourCc("hvc1") ||
                            type == FourCc("av01")))
        m_canvasItems.push_back({id, type});
    }
  }

  PictureSize ReadLocations(std::span<const std::uint8_t> iloc) {
    PictureSize largest;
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
      const std::uint64_t id = cursor.Read(version < 2 ? 2 : 4);
      const std::uint64_t method = version == 1 || version == 2 ? cursor.Read(2) & 15 : 0;
      cursor.Read(2);  // data reference
      const std::uint64_t base = cursor.ReadField(baseSize);
      const std::uint64_t extents = cursor.Read(2);
      const CanvasItem* item = nullptr;
      for (const CanvasItem& known : m_canvasItems)
        if (known.id == id) item = &known;
      // A grid's or an overlay's first bytes; an HEVC image's bytes whole.
      const bool hevc = item && item->type == FourCc("hvc1"), av1 = item && item->type == FourCc("av01");
      const bool coded = hevc || av1;
      std::vector<std::uint8_t> data;
      for (std::uint64_t e = 0; e < extents && !cursor.failed; ++e) {
        const std::uint64_t offset = cursor.ReadField(offsetSize);
        const std::uint64_t length = cursor.ReadField(lengthSize);
        if (item) AppendItemBytes(method, base, offset, length, coded ? SIZE_MAX : kDescriptorBytes, data);
      }
      if (item)
        Widen(largest, hevc ? LargestSequenceInData(data) : av1 ? LargestAv1Sequence(data) : CanvasOf(item->type, data));
    }
    return largest;
  }

  // Appends an extent of an item to `out`, until `out` holds `limit` bytes.
  void AppendItemBytes(std::uint64_t method, std::uint64_t base, std::uint64_t offset, std::uint64_t length,
                       std::size_t limit, std::vector<std::uint8_t>& out) const {
    const Source source = method == 1 ? m_idat : method == 0 ? m_file : Source{};
    if (base > source.size || offset > source.size - base) return;
    const std::uint64_t start = base + offset;
    const std::size_t wanted = std::min<std::uint64_t>({length, source.size - start, limit - std::min(out.size(), limit)});
    const std::size_t before = out.size();
    out.resize(before + wanted);
    out.resize(before + m_bytes.ReadAt(source.offset + start, out.data() + before, wanted));
  }

  static PictureSize CanvasOf(std::uint64_t type, const std::vector<std::uint8_t>& descriptor) {
    Cursor cursor{descriptor};
    cursor.Read(1);  // version
    const bool wide = (cursor.Read(1) & 1) != 0;
    cursor.Read(type == FourCc("grid") ? 2 : 8);  // rows and columns, or the fill colour
    const std::uint64_t width = cursor.Read(wide ? 4 : 2), height = cursor.Read(wide ? 4 : 2);
    if (cursor.failed) return {};
    return {ClampSide(width), ClampSide(height)};
  }

  // The largest picture any sequence parameter set of an "hvcC" declares:
  // 22 bytes of configuration, a count of arrays, each a NAL unit type, a
  // count and units of a 16-bit length each.
  static PictureSize LargestSequence(std::span<const std::uint8_t> hvcc) {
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
  static PictureSize LargestSequenceInData(const std::vector<std::uint8_t>& data) {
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

  // pic_width_in_luma_samples and pic_height_in_luma_samples of one HEVC
  // sequence parameter set (H.265 7.3.2.2); 0 x 0 when it cannot be read.
  static PictureSize SequenceSize(std::span<const std::uint8_t> unit) {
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

  static constexpr std::uint64_t kSequenceParameterSet = 33;

  // The largest frame an AV1 sequence header among `obus` allows: OBUs of a
  // header byte (type in bits 6..3, extension in bit 2, size present in
  // bit 1), an extension byte, and a LEB128 size.
  static PictureSize LargestAv1Sequence(std::span<const std::uint8_t> obus) {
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

  // max_frame_width_minus_1 + 1 and max_frame_height_minus_1 + 1 of an AV1
  // sequence header (AV1 5.5); 0 x 0 when it cannot be read.
  static PictureSize Av1SequenceSize(std::span<const std::uint8_t> payload) {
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

  static constexpr std::uint64_t kAv1SequenceHeader = 1;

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

  // A side read from the file, kept within what PictureSize holds (the
  // limits then refuse it).
  static std::int32_t ClampSide(std::uint64_t side) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(side, INT32_MAX));
  }

  static void Widen(PictureSize& largest, PictureSize canvas) {
    if (std::int64_t{canvas.width} * canvas.height > std::int64_t{largest.width} * largest.height) largest = canvas;
  }

  // The longest descriptor up to its canvas size: an overlay's with 32-bit
  // sides (version, flags, four 16-bit fill values, width, height).
  static constexpr std::size_t kDescriptorBytes = 18;

  struct CanvasItem {
    std::uint64_t id;
    std::uint64_t type;
  };
  // Bytes of the file from `offset` on, `size` of them.
  struct Source {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };

  explicit CHeifCanvases(const CPictureBytes& bytes) : m_bytes(bytes) {}

  const CPictureBytes& m_bytes;
  std::vector<CanvasItem> m_canvasItems;
  Source m_idat;
  Source m_file;
};

// A file's bytes as libheif's reader: read where it asks. libheif 1.15
// still reads all of them as it parses the boxes, but into its own copy
// only: the file is not also held here.
struct HeifSource {
  const CPictureBytes* bytes = nullptr;
  std::uint64_t at = 0;

  static std::int64_t Position(void* source) { return static_cast<std::int64_t>(static_cast<HeifSource*>(source)->at); }
  static int Read(void* data, std::size_t size, void* user) {
    auto& source = *static_cast<HeifSource*>(user);
    const std::size_t got = source.bytes->ReadAt(source.at, static_cast<std::uint8_t*>(data), size);
    source.at += got;
    return got == size ? 0 : 1;
  }
  static int Seek(std::int64_t position, void* user) {
    if (position < 0) return 1;
    static_cast<HeifSource*>(user)->at = static_cast<std::uint64_t>(position);
    return 0;
  }
  static heif_reader_grow_status WaitForSize(std::int64_t size, void* user) {
    return size >= 0 && static_cast<std::uint64_t>(size) <= static_cast<HeifSource*>(user)->bytes->Size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
  }
  static constexpr heif_reader kReader = {1, Position, Read, Seek, WaitForSize};
};

// The file's structure over its bytes and its primary image.
class CHeifFile {
 public:
  Status Open(const CPictureBytes& bytes) {
    if (Status loaded = LoadHeif(); !loaded) return loaded;
    m_context.reset(Heif().context_alloc());
    if (!m_context) return Status::OutOfMemory();
    // Our own limits are checked from the declared size; libheif's smaller
    // default would refuse pictures the other formats may have.
    Heif().context_set_maximum_image_size_limit(m_context.get(), static_cast<int>(kMaxPictureSide));
    m_source = {&bytes, 0};
    const heif_error read =
        bytes.InMemory()
            ? Heif().context_read_from_memory_without_copy(m_context.get(), bytes.Memory().data(),
                                                           bytes.Memory().size(), nullptr)
            : Heif().context_read_from_reader(m_context.get(), &HeifSource::kReader, &m_source, nullptr);
    if (read.code != heif_error_Ok) return HeifFailure(read);
    heif_image_handle* handle = nullptr;
    if (heif_error error = Heif().context_get_primary_image_handle(m_context.get(), &handle);
        error.code != heif_error_Ok)
      return HeifFailure(error);
    m_primary.reset(handle);
    m_canvas = CHeifCanvases::Largest(bytes);
    return CheckDeclaredSize();
  }

  const heif_image_handle* Primary() const { return m_primary.get(); }
  // The upright size, after the file's turn and crop.
  std::int32_t Width() const { return Heif().image_handle_get_width(m_primary.get()); }
  std::int32_t Height() const { return Heif().image_handle_get_height(m_primary.get()); }
  // The most pixels libheif works on at once: the coded size, which it
  // decodes whole before it crops, or a canvas of tiles.
  std::int64_t CodedPixels() const {
    return std::max(std::int64_t{Heif().image_handle_get_ispe_width(m_primary.get())} *
                        Heif().image_handle_get_ispe_height(m_primary.get()),
                    std::int64_t{m_canvas.width} * m_canvas.height);
  }

 private:
  Status CheckDeclaredSize() const {
    if (Status fits = CheckPictureSize(Width(), Height()); !fits) return fits;
    if (Status fits = CheckPictureSize(Heif().image_handle_get_ispe_width(m_primary.get()),
                                       Heif().image_handle_get_ispe_height(m_primary.get()));
        !fits)
      return fits;
    if (m_canvas.width == 0 && m_canvas.height == 0) return Status::Ok();
    return CheckPictureSize(m_canvas.width, m_canvas.height);
  }

  HeifSource m_source;  // read from until the context is gone
  HeifContext m_context;
  HeifHandle m_primary;
  PictureSize m_canvas;
};

// One sample of `bits` bits to 8, rounded to nearest.
inline std::uint8_t ToEightBits(std::uint32_t sample, std::uint32_t max) {
  return static_cast<std::uint8_t>((std::min(sample, max) * 255 + max / 2) / max);
}

// A decoded row of red, green, blue (and alpha) samples, of one byte or of
// two little-endian bytes, to blue, green, red onto white.
template <int kSampleBytes>
void PlaceRow(const std::uint8_t* source, std::int32_t width, int channels, std::uint32_t max, bool premultiplied,
              std::uint8_t* dest) {
  const auto sample = [&](int c) -> std::uint8_t {
    if constexpr (kSampleBytes == 1) return source[c];
    return ToEightBits(source[2 * c] | std::uint32_t{source[2 * c + 1]} << 8, max);
  };
  for (std::int32_t x = 0; x < width; ++x, source += kSampleBytes * channels, dest += 3) {
    std::uint8_t rgb[3] = {sample(0), sample(1), sample(2)};
    if (channels == 4) {
      const std::uint8_t alpha = sample(3);
      for (std::uint8_t& value : rgb)
        value = premultiplied ? static_cast<std::uint8_t>(std::min(255, value + 255 - alpha)) : BlendOntoWhite(value, alpha);
    }
    dest[0] = rgb[2];
    dest[1] = rgb[1];
    dest[2] = rgb[0];
  }
}

class CHeifDecoder final : public CPictureDecoder {
 public:
  explicit CHeifDecoder(CPictureBytes bytes) : m_bytes(bytes) {}

  Result<PictureSize> ReadHeader() override {
    CQuietLibraries quiet;
    CHeifFile file;
    if (Status opened = file.Open(m_bytes); !opened) return opened;
    DescribeColour(file.Primary());
    m_workingBytes = NeededBytes(file.CodedPixels(), SampleBits(file.Primary()), HasAlpha(file.Primary()));
    // libheif 1.15 reads a file whole into its boxes as it parses them,
    // the coded images among them.
    if (!m_bytes.InMemory()) m_workingBytes += m_bytes.Size();
    return PictureSize{file.Width(), file.Height()};
  }

  std::uint64_t WorkingBytes() const override { return m_workingBytes; }

  // libheif decodes the whole picture or nothing: it is decoded whole
  // (counted in WorkingBytes), and its rows are converted one at a time
  // as they are put.
  Status Draw(CPictureSink& sink) override {
    CQuietLibraries quiet;
    CHeifFile file;
    if (Status opened = file.Open(m_bytes); !opened) return opened;
    if (file.Width() != sink.Width() || file.Height() != sink.Height())
      return Status::Corrupt("HEIF image differs from its header");
    const heif_image_handle* handle = file.Primary();
    const int bits = SampleBits(handle);
    const bool alpha = HasAlpha(handle);
    if (Status fits = CheckWorkingMemory(file.CodedPixels(), bits, alpha, sink); !fits) return fits;

    const heif_chroma chroma = bits == 8 ? (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB)
                                         : (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE);
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(Heif().decoding_options_alloc());
    if (!options) return Status::OutOfMemory();
    options->convert_hdr_to_8bit = 0;  // libheif's own conversion drops the low bits instead of rounding
    heif_image* decoded = nullptr;
    if (heif_error error = Heif().decode_image(handle, &decoded, heif_colorspace_RGB, chroma, options.get());
        error.code != heif_error_Ok)
      return HeifFailure(error);
    HeifImage picture(decoded);
    return Put(picture.get(), alpha, Heif().image_handle_is_premultiplied_alpha(handle) != 0, sink);
  }

 private:
  static int SampleBits(const heif_image_handle* handle) {
    return std::max(8, Heif().image_handle_get_luma_bits_per_pixel(handle));
  }
  static bool HasAlpha(const heif_image_handle* handle) { return Heif().image_handle_has_alpha_channel(handle) != 0; }

  // The embedded ICC profile ("colr" of type "prof" or "rICC") and the
  // H.273 description ("colr" of type "nclx"), both when the file has them:
  // the profile takes precedence. The samples are always drawn as RGB.
  void DescribeColour(const heif_image_handle* handle) {
    if (const std::size_t size = Heif().image_handle_get_raw_color_profile_size(handle);
        size > 0 && size <= kMaxIccProfileBytes) {
      std::vector<std::uint8_t> profile(size);
      if (Heif().image_handle_get_raw_color_profile(handle, profile.data()).code == heif_error_Ok)
        SetIccProfile(profile, ColourSamples::kRgb);
    }
    // libheif hands out the description it made even when it then says
    // the box holds values it does not know; it is freed either way.
    heif_color_profile_nclx* nclx = nullptr;
    const bool described = Heif().image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok;
    if (described && nclx)
      SetNclxColour({static_cast<std::uint16_t>(nclx->color_primaries),
                     static_cast<std::uint16_t>(nclx->transfer_characteristics),
                     static_cast<std::uint16_t>(nclx->matrix_coefficients), nclx->full_range_flag != 0});
    Heif().nclx_color_profile_free(nclx);
  }

  // libheif holds the decoder's frames and planes (about five samples a
  // pixel: 100 MB beside a 12-megapixel picture, measured) and the
  // interleaved output at once; all of it must fit beside the picture.
  static std::uint64_t NeededBytes(std::int64_t codedPixels, int bits, bool alpha) {
    const std::uint64_t sampleBytes = bits > 8 ? 2 : 1;
    const std::uint64_t samples = 5 + (alpha ? 4 : 3);
    return static_cast<std::uint64_t>(codedPixels) * sampleBytes * samples;
  }
  static Status CheckWorkingMemory(std::int64_t codedPixels, int bits, bool alpha, const CPictureSink& sink) {
    const std::size_t available = WorkingBytesBeside(sink);
    if (NeededBytes(codedPixels, bits, alpha) <= available) return Status::Ok();
    return Status::Unsupported("HEIF needing more than " + std::to_string(available >> 20) +
                              " MB of working memory beside its picture");
  }

  static Status Put(const heif_image* picture, bool alpha, bool premultiplied, CPictureSink& sink) {
    if (Heif().image_get_width(picture, heif_channel_interleaved) != sink.Width() ||
        Heif().image_get_height(picture, heif_channel_interleaved) != sink.Height())
      return Status::Corrupt("HEIF coded image differs from its declared size");
    int stride = 0;
    const std::uint8_t* plane = Heif().image_get_plane_readonly(picture, heif_channel_interleaved, &stride);
    const int bits = Heif().image_get_bits_per_pixel_range(picture, heif_channel_interleaved);
    if (!plane || bits < 8 || bits > 16) return Status::Corrupt("HEIF image without colour samples");
    const int channels = alpha ? 4 : 3;
    const std::uint32_t max = (1u << bits) - 1;
    CMemoryBlock row;
    if (!row.Allocate(3 * static_cast<std::size_t>(sink.Width()))) return Status::OutOfMemory();
    for (std::int32_t top = 0; top < sink.Height(); ++top) {
      const std::uint8_t* source = plane + static_cast<std::size_t>(top) * static_cast<std::size_t>(stride);
      const std::int32_t y = sink.Height() - 1 - top;
      std::uint8_t* dest = sink.RowMemory(y);
      if (!dest) dest = row.Data();
      if (bits == 8) PlaceRow<1>(source, sink.Width(), channels, max, premultiplied, dest);
      else PlaceRow<2>(source, sink.Width(), channels, max, premultiplied, dest);
      sink.PutRow(y, dest);
    }
    return Status::Ok();
  }

  CPictureBytes m_bytes;
  std::uint64_t m_workingBytes = 0;
};

}  // namespace

namespace {

// A HEIF file libheif knows, by its "ftyp" box.
bool LooksLikeHeif(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSignatureSize || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
  // Without libheif the file is taken as HEIF all the same, so that
  // decoding it says which library is missing.
  if (!LoadHeif()) return true;
  const int length = static_cast<int>(std::min<std::size_t>(bytes.size(), 4096));
  const heif_filetype_result kind = Heif().check_filetype(bytes.data(), length);
  return kind == heif_filetype_yes_supported || kind == heif_filetype_yes_unsupported;
}

// Whether the major or a compatible brand of the "ftyp" box is AV1's.
bool HasAv1Brand(std::span<const std::uint8_t> bytes) {
  const std::size_t boxSize = std::size_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  const std::size_t end = std::min(bytes.size(), boxSize);
  for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4)  // major brand, minor version, compatible brands
    if (std::memcmp(bytes.data() + at, "avif", 4) == 0 || std::memcmp(bytes.data() + at, "avis", 4) == 0) return true;
  return false;
}


bool LooksLikeHeic(std::span<const std::uint8_t> bytes) { return LooksLikeHeif(bytes) && !HasAv1Brand(bytes); }
bool LooksLikeAvif(std::span<const std::uint8_t> bytes) { return LooksLikeHeif(bytes) && HasAv1Brand(bytes); }

std::string HeifLibraryVersion() {
  if (Status loaded = LoadHeif(); !loaded) return "libheif (" + loaded.reason() + ")";
  return std::string("libheif ") + Heif().get_version();
}

std::unique_ptr<CPictureDecoder> MakeHeifDecoder(const CPictureBytes& bytes) { return std::make_unique<CHeifDecoder>(bytes); }

constexpr std::string_view kHeicExtensions[] = {"heic", "heif", "hif"};
constexpr std::string_view kHeicMimeTypes[] = {"image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence"};
constexpr std::string_view kAvifExtensions[] = {"avif"};
constexpr std::string_view kAvifMimeTypes[] = {"image/avif"};

}  // namespace

// libde265 leaves what it cannot decode of a damaged HEIC as its memory held;
// an AVIF goes through the same libheif.
extern constinit const PictureFormat kHeicFormat{
    .name = "HEIC", .key = "heic", .filterTitle = "HEIC File", .extensions = kHeicExtensions,
    .mimeTypes = kHeicMimeTypes, .looksLike = LooksLikeHeic, .makeDecoder = MakeHeifDecoder,
    .libraryVersion = HeifLibraryVersion, .drawsDamageAlike = false};
extern constinit const PictureFormat kAvifFormat{
    .name = "AVIF", .key = "avif", .filterTitle = "AVIF File", .extensions = kAvifExtensions,
    .mimeTypes = kAvifMimeTypes, .looksLike = LooksLikeAvif, .makeDecoder = MakeHeifDecoder,
    .libraryVersion = HeifLibraryVersion, .drawsDamageAlike = false};

}  // namespace tavrel
