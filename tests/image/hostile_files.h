#pragma once
// Legal files that cost far more to decode than their pixels, made small
// and deterministically for the tests (and, larger, for bench/):
//
//   HEIF   a chain of one-tile grids around one coded image; a grid of
//          many tiles that all share one coded image's bytes
//   JPEG XL  a first frame composed of a full canvas and many small
//          layers that last no time, each blended onto the whole canvas
//
// The coded images come from a single-image HEIC or AVIF that libheif
// writes: its configuration property and its bytes are taken out and put
// under new items.

#include <jxl/encode.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavrel::test {

using FileBytes = std::vector<std::uint8_t>;

inline void AppendBig(FileBytes& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void AppendType(FileBytes& out, const char* type) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
}
inline void Append(FileBytes& out, const FileBytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline FileBytes MakeBox(const char* type, const FileBytes& payload) {
  FileBytes box(8 + payload.size());
  const std::uint64_t size = box.size();
  for (int i = 0; i < 4; ++i) {
    box[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    box[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(type[i]);
  }
  std::copy(payload.begin(), payload.end(), box.begin() + 8);
  return box;
}
inline FileBytes MakeFullBox(const char* type, int version, const FileBytes& payload) {
  FileBytes body;
  AppendBig(body, static_cast<std::uint64_t>(version) << 24, 4);
  Append(body, payload);
  return MakeBox(type, body);
}

inline std::uint64_t ReadBig(const FileBytes& bytes, std::size_t at, int count) {
  if (at + static_cast<std::size_t>(count) > bytes.size()) throw std::runtime_error("box cut short");
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  return value;
}

// The payload of the first box of `type` among the boxes in
// bytes[from, to); throws when there is none.
inline FileBytes FindPayload(const FileBytes& bytes, const char* type, std::size_t from = 0, std::size_t to = SIZE_MAX,
                             std::size_t* offset = nullptr) {
  to = std::min(to, bytes.size());
  for (std::size_t at = from; at + 8 <= to;) {
    const std::size_t size = static_cast<std::size_t>(ReadBig(bytes, at, 4));
    if (size < 8 || at + size > to) break;
    if (std::memcmp(bytes.data() + at + 4, type, 4) == 0) {
      if (offset) *offset = at + 8;
      return FileBytes(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    at += size;
  }
  throw std::runtime_error(std::string("no ") + type + " box");
}

// A coded image taken out of a single-image HEIF file: the item's type
// ("hvc1", "av01"), its configuration property ("hvcC", "av1C") and its
// bytes, and the size it declares (libheif codes at least 64 x 64 pixels;
// a builder may declare less, or more).
struct CodedImage {
  const char* itemType;
  const char* configType;
  FileBytes config;
  FileBytes data;
  std::uint32_t width;
  std::uint32_t height;
};

// The coded image of a file libheif wrote with one picture: one extent in
// the file.
inline CodedImage TakeCodedImage(const FileBytes& heif, bool av1) {
  const FileBytes meta = FindPayload(heif, "meta");
  const FileBytes boxes(meta.begin() + 4, meta.end());
  // The first item of the coded type: libheif puts a small picture's under
  // a grid of its own.
  const char* codedType = av1 ? "av01" : "hvc1";
  const FileBytes iinf = FindPayload(boxes, "iinf");
  std::uint64_t coded = 0;
  for (std::size_t at = iinf[0] == 0 ? 6 : 8; at + 8 <= iinf.size() && coded == 0;) {
    const std::size_t size = static_cast<std::size_t>(ReadBig(iinf, at, 4));
    const int version = iinf[at + 8];
    const std::size_t idSize = version == 2 ? 2 : 4;
    if (std::memcmp(iinf.data() + at + 4, "infe", 4) == 0 && version >= 2 &&
        std::memcmp(iinf.data() + at + 12 + idSize + 2, codedType, 4) == 0)
      coded = ReadBig(iinf, at + 12, static_cast<int>(idSize));
    if (size < 8) break;
    at += size;
  }
  const FileBytes iloc = FindPayload(boxes, "iloc");
  const int version = iloc[0];
  const int offsetSize = iloc[4] >> 4, lengthSize = iloc[4] & 15, baseSize = iloc[5] >> 4;
  std::size_t at = 6;
  const int countSize = version < 2 ? 2 : 4;
  const std::uint64_t items = ReadBig(iloc, at, countSize);
  at += static_cast<std::size_t>(countSize);
  for (std::uint64_t i = 0; i < items; ++i) {
    const std::uint64_t id = ReadBig(iloc, at, countSize);
    at += static_cast<std::size_t>(countSize);
    if (version >= 1) at += 2;                   // construction method
    at += 2;                                     // data reference
    const std::uint64_t base = ReadBig(iloc, at, baseSize);
    at += static_cast<std::size_t>(baseSize);
    const std::uint64_t extents = ReadBig(iloc, at, 2);
    at += 2;
    const std::uint64_t offset = ReadBig(iloc, at, offsetSize), length = ReadBig(iloc, at + offsetSize, lengthSize);
    at += static_cast<std::size_t>(offsetSize + lengthSize) * extents;
    if (id != coded) continue;
    // The coded image's size is the first "ispe" libheif writes.
    const FileBytes ipco = FindPayload(FindPayload(boxes, "iprp"), "ipco");
    const FileBytes ispe = FindPayload(ipco, "ispe");
    const char* config = av1 ? "av1C" : "hvcC";
    return {codedType, config, FindPayload(ipco, config),
            FileBytes(heif.begin() + static_cast<std::ptrdiff_t>(base + offset),
                      heif.begin() + static_cast<std::ptrdiff_t>(base + offset + length)),
            static_cast<std::uint32_t>(ReadBig(ispe, 4, 4)), static_cast<std::uint32_t>(ReadBig(ispe, 8, 4))};
  }
  throw std::runtime_error("no coded image in the HEIF file");
}

// The file libheif writes of `context`, which is freed.
inline FileBytes WriteHeifContext(heif_context* context) {
  FileBytes bytes;
  heif_writer writer{1, [](heif_context*, const void* data, std::size_t size, void* user) {
                       auto& out = *static_cast<FileBytes*>(user);
                       out.insert(out.end(), static_cast<const std::uint8_t*>(data),
                                  static_cast<const std::uint8_t*>(data) + size);
                       return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                     }};
  const heif_error written = heif_context_write(context, &writer, &bytes);
  heif_context_free(context);
  if (written.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + written.message);
  return bytes;
}

// A width x height picture of grey(x, y) as a HEIC (or an AVIF), written
// by libheif: an RGB picture of equal samples, or a monochrome one (an
// alpha image's kind).
template <typename Grey>
FileBytes EncodeGreyHeif(int width, int height, bool av1, bool monochrome, int quality, Grey grey) {
  const auto check = [](heif_error error) {
    if (error.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + error.message);
  };
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  check(heif_context_get_encoder_for_format(context, av1 ? heif_compression_AV1 : heif_compression_HEVC, &encoder));
  check(heif_encoder_set_lossy_quality(encoder, quality));
  heif_image* image = nullptr;
  const heif_channel channel = monochrome ? heif_channel_Y : heif_channel_interleaved;
  check(heif_image_create(width, height, monochrome ? heif_colorspace_monochrome : heif_colorspace_RGB,
                          monochrome ? heif_chroma_monochrome : heif_chroma_interleaved_RGB, &image));
  check(heif_image_add_plane(image, channel, width, height, 8));
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, channel, &stride);
  const int samples = monochrome ? 1 : 3;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memset(plane + static_cast<std::size_t>(stride) * y + samples * x, grey(x, y), static_cast<std::size_t>(samples));
  check(heif_context_encode_image(context, image, encoder, nullptr, nullptr));
  heif_image_release(image);
  heif_encoder_release(encoder);
  return WriteHeifContext(context);
}

// A width x height picture of grey rows.
inline FileBytes EncodeGreyHeif(int width, int height, bool av1) {
  return EncodeGreyHeif(width, height, av1, false, 50, [](int, int y) { return 100 + y % 50; });
}

// One item of a HEIF file being built.
struct BuiltItem {
  std::uint16_t id;
  const char* type;
  std::vector<std::uint16_t> parts;       // "dimg"
  std::vector<std::uint8_t> properties;   // 1-based into the property list
  bool inIdat;                            // its bytes in "idat", else in "mdat"
  std::uint32_t offset;                   // of its bytes in idat or mdat
  std::uint32_t length;
  std::uint16_t auxiliaryOf = 0;          // "auxl": the image it is the alpha (or depth) of
  bool hidden = false;                    // as a phone marks a grid's tiles
};

// A HEIF file of `items` (the primary first) over `properties`, with
// `mdat` and `idat` holding their bytes; "mdat" comes first so that its
// offset is known.
inline FileBytes BuildHeif(const std::vector<BuiltItem>& items, const std::vector<FileBytes>& properties,
                           const FileBytes& mdat, const FileBytes& idat, bool av1) {
  FileBytes ftypBody;
  AppendType(ftypBody, av1 ? "avif" : "heic");
  AppendBig(ftypBody, 0, 4);
  AppendType(ftypBody, "mif1");
  AppendType(ftypBody, av1 ? "avif" : "heic");
  const FileBytes ftyp = MakeBox("ftyp", ftypBody);
  const std::uint64_t mdatOffset = ftyp.size() + 8;

  FileBytes hdlr(4, 0);
  AppendType(hdlr, "pict");
  hdlr.resize(hdlr.size() + 13, 0);  // reserved, and an empty name
  FileBytes pitm;
  AppendBig(pitm, items.front().id, 2);
  FileBytes iinf, iref, ipma, iloc;
  AppendBig(iinf, items.size(), 2);
  AppendBig(ipma, items.size(), 4);
  AppendBig(iloc, 0x4400, 2);  // 4-byte offsets and lengths, no base offset
  AppendBig(iloc, items.size(), 2);
  for (const BuiltItem& item : items) {
    FileBytes infe;
    AppendBig(infe, item.id, 2);
    AppendBig(infe, 0, 2);
    AppendType(infe, item.type);
    infe.push_back(0);
    FileBytes entry = MakeFullBox("infe", 2, infe);
    if (item.hidden) entry[11] |= 1;  // the low byte of the flags
    Append(iinf, entry);
    if (item.auxiliaryOf != 0) {
      FileBytes auxl;
      AppendBig(auxl, item.id, 2);
      AppendBig(auxl, 1, 2);
      AppendBig(auxl, item.auxiliaryOf, 2);
      Append(iref, MakeBox("auxl", auxl));
    }
    if (!item.parts.empty()) {
      FileBytes dimg;
      AppendBig(dimg, item.id, 2);
      AppendBig(dimg, item.parts.size(), 2);
      for (const std::uint16_t part : item.parts) AppendBig(dimg, part, 2);
      Append(iref, MakeBox("dimg", dimg));
    }
    AppendBig(ipma, item.id, 2);
    ipma.push_back(static_cast<std::uint8_t>(item.properties.size()));
    for (const std::uint8_t property : item.properties) ipma.push_back(property);
    AppendBig(iloc, item.id, 2);
    AppendBig(iloc, item.inIdat ? 1 : 0, 2);
    AppendBig(iloc, 0, 2);
    AppendBig(iloc, 1, 2);
    AppendBig(iloc, item.inIdat ? item.offset : mdatOffset + item.offset, 4);
    AppendBig(iloc, item.length, 4);
  }
  FileBytes ipco;
  for (const FileBytes& property : properties) Append(ipco, property);
  FileBytes iprp = MakeBox("ipco", ipco);
  Append(iprp, MakeFullBox("ipma", 0, ipma));

  FileBytes meta;
  Append(meta, MakeFullBox("hdlr", 0, hdlr));
  Append(meta, MakeFullBox("pitm", 0, pitm));
  Append(meta, MakeFullBox("iinf", 0, iinf));
  if (!iref.empty()) Append(meta, MakeFullBox("iref", 0, iref));
  Append(meta, MakeBox("iprp", iprp));
  Append(meta, MakeFullBox("iloc", 1, iloc));
  if (!idat.empty()) Append(meta, MakeBox("idat", idat));

  FileBytes file = ftyp;
  Append(file, MakeBox("mdat", mdat));
  Append(file, MakeFullBox("meta", 0, meta));
  return file;
}

inline FileBytes SizeProperty(std::uint32_t width, std::uint32_t height) {
  FileBytes ispe;
  AppendBig(ispe, width, 4);
  AppendBig(ispe, height, 4);
  return MakeFullBox("ispe", 0, ispe);
}

// A grid's descriptor: rows and columns of tiles making a width x height
// canvas.
inline FileBytes GridDescriptor(int rows, int columns, std::uint32_t width, std::uint32_t height) {
  const bool wide = width > 0xFFFF || height > 0xFFFF;
  FileBytes descriptor = {0, static_cast<std::uint8_t>(wide ? 1 : 0), static_cast<std::uint8_t>(rows - 1),
                          static_cast<std::uint8_t>(columns - 1)};
  AppendBig(descriptor, width, wide ? 4 : 2);
  AppendBig(descriptor, height, wide ? 4 : 2);
  return descriptor;
}

// The primary image is a grid of one tile, which is a grid of one tile,
// `depth` grids deep, around `image`.
inline FileBytes NestedGridHeif(const CodedImage& image, int depth) {
  const std::vector<FileBytes> properties = {MakeBox(image.configType, image.config),
                                             SizeProperty(image.width, image.height)};
  const FileBytes descriptor = GridDescriptor(1, 1, image.width, image.height);
  std::vector<BuiltItem> items;
  for (int level = 0; level < depth; ++level)
    items.push_back({static_cast<std::uint16_t>(level + 1), "grid", {static_cast<std::uint16_t>(level + 2)}, {2}, true, 0,
                     static_cast<std::uint32_t>(descriptor.size())});
  items.push_back({static_cast<std::uint16_t>(depth + 1), image.itemType, {}, {1, 2}, false, 0,
                   static_cast<std::uint32_t>(image.data.size())});
  return BuildHeif(items, properties, image.data, descriptor, std::strcmp(image.itemType, "av01") == 0);
}

// The primary image is a grid of rows x columns tiles, every tile an item
// of its own over the same bytes; its canvas is what the tiles cover, or
// width x height when given (the tiles then reach past it).
inline FileBytes ManyTileHeif(const CodedImage& image, int rows, int columns, std::uint32_t width = 0,
                              std::uint32_t height = 0) {
  if (width == 0) width = image.width * static_cast<std::uint32_t>(columns);
  if (height == 0) height = image.height * static_cast<std::uint32_t>(rows);
  const std::vector<FileBytes> properties = {MakeBox(image.configType, image.config),
                                             SizeProperty(image.width, image.height), SizeProperty(width, height)};
  const FileBytes descriptor = GridDescriptor(rows, columns, width, height);
  std::vector<BuiltItem> items = {{1, "grid", {}, {3}, true, 0, static_cast<std::uint32_t>(descriptor.size())}};
  for (int t = 0; t < rows * columns; ++t) {
    const auto id = static_cast<std::uint16_t>(t + 2);
    items.front().parts.push_back(id);
    items.push_back({id, image.itemType, {}, {1, 2}, false, 0, static_cast<std::uint32_t>(image.data.size())});
  }
  return BuildHeif(items, properties, image.data, descriptor, std::strcmp(image.itemType, "av01") == 0);
}

// What `encoder` writes, its input closed, when `ok`; it is destroyed
// either way. Throws when it could not encode.
inline FileBytes FinishJxl(JxlEncoder* encoder, bool ok) {
  JxlEncoderCloseInput(encoder);
  FileBytes bytes(64);
  std::uint8_t* next = bytes.data();
  std::size_t left = bytes.size();
  JxlEncoderStatus status = JXL_ENC_NEED_MORE_OUTPUT;
  while (ok && (status = JxlEncoderProcessOutput(encoder, &next, &left)) == JXL_ENC_NEED_MORE_OUTPUT) {
    const std::size_t done = static_cast<std::size_t>(next - bytes.data());
    bytes.resize(bytes.size() * 2);
    next = bytes.data() + done;
    left = bytes.size() - done;
  }
  JxlEncoderDestroy(encoder);
  if (!ok || status != JXL_ENC_SUCCESS) throw std::runtime_error("libjxl cannot encode");
  bytes.resize(static_cast<std::size_t>(next - bytes.data()));
  return bytes;
}

// A still JPEG XL of a side x side grey canvas with `layers` layers of
// 8 x 8 pixels over it, each lasting no time: its one displayed frame is
// all of them blended in turn.
inline FileBytes LayeredJxl(std::uint32_t side, int layers) {
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = side;
  info.ysize = side;
  info.bits_per_sample = 8;
  info.uses_original_profile = JXL_TRUE;
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  bool ok = JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
            JxlEncoderSetColorEncoding(encoder, &srgb) == JXL_ENC_SUCCESS &&
            JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS &&
            JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1) == JXL_ENC_SUCCESS;
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const std::vector<std::uint8_t> canvas(3 * std::size_t{side} * side, 128);
  ok = ok && JxlEncoderAddImageFrame(settings, &format, canvas.data(), canvas.size()) == JXL_ENC_SUCCESS;
  const std::vector<std::uint8_t> layer(3 * 8 * 8, 40);
  for (int i = 0; ok && i < layers; ++i) {
    JxlFrameHeader header;
    JxlEncoderInitFrameHeader(&header);
    header.duration = 0;
    header.layer_info.have_crop = JXL_TRUE;
    header.layer_info.crop_x0 = static_cast<std::int32_t>((8 * i) % side);
    header.layer_info.crop_y0 = 0;
    header.layer_info.xsize = 8;
    header.layer_info.ysize = 8;
    ok = JxlEncoderSetFrameHeader(settings, &header) == JXL_ENC_SUCCESS &&
         JxlEncoderAddImageFrame(settings, &format, layer.data(), layer.size()) == JXL_ENC_SUCCESS;
  }
  return FinishJxl(encoder, ok);
}

}  // namespace tavrel::test
