#pragma once
// Reading a drawing document back from the bytes of its .pdb file: ours, or
// one that came back from the handheld. Safe on any bytes: every offset,
// size and count is checked against the data before use, and anything that
// is not a well-formed drawing document is refused with a one-line reason.
//
//   database  78-byte header, 8-byte record entries, records up to the next
//             record's start (the last one up to the end of the file);
//             type "Show", creator "ZKPR"
//   record 0  header: 01 00 00 00, 8 zero, name (zero-terminated, from 12),
//             at 144..163 the big-endian indexes of the five parts below
//   parts     thumbnail family (Palm bitmaps chained by next-depth offsets),
//             note (text), colour table (n x index, red, green, blue),
//             picture (one bitmap indexing the colour table), drawing layer
//             (one bitmap of the picture's size; a set pixel is ink)
//
// Bitmaps of versions 0 to 2 at 1, 2, 4 and 8 bits are read, uncompressed
// or compressed (scan line, RLE, PackBits), as the handheld may store them.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/status.h"

namespace tavrel {

struct DatabaseHeader {
  std::string name;  // bytes before the first zero (Windows-1252)
  std::uint16_t attributes = 0;
  std::uint16_t version = 0;
  std::uint32_t creationDate = 0;  // Palm time: seconds since 1904
  std::uint32_t modificationDate = 0;
  std::uint32_t backupDate = 0;
  std::uint32_t modificationNumber = 0;
  std::uint32_t appInfoOffset = 0;
  std::uint32_t sortInfoOffset = 0;
  std::uint32_t type = 0;
  std::uint32_t creator = 0;
  std::uint32_t uniqueIdSeed = 0;
  std::uint32_t nextRecordList = 0;
  std::uint16_t recordCount = 0;
};

struct RecordInfo {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint8_t attributes = 0;
  std::uint32_t uniqueId = 0;  // 24 bits
};

enum class BitmapCompression : std::uint8_t { kNone, kScanLine, kRle, kPackBits };

// One Palm bitmap, its rows unpacked.
struct BitmapInfo {
  std::uint32_t offset = 0;  // of its header, from the start of its record
  std::uint32_t size = 0;    // bytes from its header to the end of its data
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t rowBytes = 0;
  std::uint16_t flags = 0;
  std::uint8_t depth = 0;  // bits per pixel
  std::uint8_t version = 0;
  std::uint16_t nextDepthOffset = 0;  // in 4-byte words
  BitmapCompression compression = BitmapCompression::kNone;
  std::uint16_t ownColorCount = 0;   // entries of a colour table carried by the bitmap
  std::vector<std::uint8_t> rows;    // height x rowBytes, top row first

  // The value of the pixel at column x of row y (from the top).
  std::uint8_t Pixel(std::uint32_t x, std::uint32_t y) const;
};

struct ColorTableEntry {
  std::uint8_t index;
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

// Where the five parts of a document are, as record indexes.
enum DocumentPart { kThumbnailPart, kNotePart, kColorTablePart, kPicturePart, kLayerPart, kPartCount };

struct DocumentContents {
  std::uint32_t fileSize = 0;
  DatabaseHeader header;
  std::vector<RecordInfo> records;
  std::array<std::uint8_t, 4> headerRecordMark{};  // bytes 0..3 of record 0
  std::string documentName;                         // Windows-1252
  std::array<std::uint32_t, kPartCount> partRecords{};
  std::vector<BitmapInfo> thumbnails;  // in chain order
  std::string note;                    // raw bytes; a lone space is an empty note
  std::vector<ColorTableEntry> colorTable;
  BitmapInfo picture;
  BitmapInfo layer;
  std::uint32_t colorsUsed = 0;  // distinct values in the picture
  bool layerHasInk = false;
};

// Files larger than this are refused before they are read: a drawing
// document is about 30 KB, and one from the handheld adds at most a
// 61440-byte note.
constexpr std::uint64_t kMaxDocumentFileBytes = 16u << 20;

// Parses and validates `bytes`. The reason on failure names what is wrong
// ("truncated: ...", "not a drawing document: ...", "record 4: ...").
Status ReadDrawingDocument(std::span<const std::uint8_t> bytes, DocumentContents& contents);

// Reads the file at `path` (at most kMaxDocumentFileBytes) and parses it.
Status ReadDrawingDocumentFile(const std::string& path, DocumentContents& contents);

// 24-bit pixels, top row first, each red, green, blue.
struct RgbRaster {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;
};

// The picture through the document's colour table, with the drawing
// layer's ink drawn in black on top when `drawLayer`. Cannot fail on
// contents that ReadDrawingDocument accepted.
RgbRaster RenderDocumentPicture(const DocumentContents& contents, bool drawLayer);

// The 8-bit thumbnail through the handheld's system palette; fails when the
// family has no 8-bit bitmap.
Status RenderDocumentThumbnail(const DocumentContents& contents, RgbRaster& raster);

}  // namespace tavrel
