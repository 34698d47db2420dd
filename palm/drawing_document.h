#pragma once
// The six records of a drawing document, in database order:
//
//   0  header      164 bytes: 01 00 00 00, 8 zero, name (<= 63 bytes, zero
//                  filled to 144), then the big-endian values 1 2 3 4 5
//   1  thumbnail  2860 bytes: 40 x 40 at 2, 4 and 8 bits, chained by
//                  next-depth offsets 105 and 205
//   2  note          1 byte: a space when the note is empty (<= 61440 bytes)
//   3  colours     960 bytes: 240 x (index, red, green, blue)
//   4  picture   22420 bytes: 160 x 140 at 8 bits, indices into record 3
//   5  layer      2820 bytes: 160 x 140 at 1 bit, all clear

#include <string>

#include "color/palette.h"
#include "image/pixel_image.h"
#include "palm/palm_database.h"

namespace tavrel {

constexpr std::uint32_t kDocumentType = FourCC("Show");
constexpr std::uint32_t kDocumentCreator = FourCC("ZKPR");
constexpr std::uint32_t kDocumentFileSize = 29353;

// Record 0, which the document's readers find everything else through.
constexpr std::int32_t kHeaderRecordSize = 164;
constexpr std::size_t kHeaderRecordNameOffset = 12;
// Offsets 144..160 hold the record numbers of the five parts (records 1 to 5).
constexpr std::size_t kHeaderRecordPartsOffset = 144;
constexpr std::uint32_t kHeaderRecordParts = 5;

class CDrawingDocument {
 public:
  std::string name;  // single-byte (Windows-1252) text
  std::string note;
  const CPixelImage* thumbnail = nullptr;  // 40 x 40, borrowed
  // When set (40 x 40, borrowed): the thumbnail in full colour, from which
  // the 2- and 4-bit depths are dithered; `thumbnail` then holds the 8-bit
  // depth's colours, dithered likewise.
  const CPixelImage* thumbnailColors = nullptr;
  const CPixelImage* preview = nullptr;    // 160 x 140, borrowed
  const CColorPalette* palette = nullptr;  // adaptive palette, borrowed

  CDrawingDocument() = default;
  ~CDrawingDocument() = default;
  CDrawingDocument(const CDrawingDocument&) = delete;
  CDrawingDocument& operator=(const CDrawingDocument&) = delete;

  // Adds the six records in order; false at the first that fails (the
  // records before it stay in the database: memory ran out or the database
  // refused a record), and false, adding nothing, when the thumbnail or the
  // preview is missing or not a 40 x 40 / 160 x 140 24-bit image, or the
  // palette is missing or has a count but no entries.
  bool AddRecords(CPalmDatabase& database) const;

 private:
  bool AddHeaderRecord(CPalmDatabase& database) const;
  bool AddThumbnailRecord(CPalmDatabase& database) const;
  bool AddNoteRecord(CPalmDatabase& database) const;
  bool AddColorTableRecord(CPalmDatabase& database) const;
  bool AddPictureRecord(CPalmDatabase& database) const;
  bool AddLayerRecord(CPalmDatabase& database) const;
};

}  // namespace tavrel
