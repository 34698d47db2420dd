#include "palm/drawing_document.h"

#include <algorithm>

#include "image/byte_order.h"
#include "image/memory.h"
#include "image/resample.h"
#include "palm/depth_conversion.h"
#include "palm/palm_bitmap.h"

namespace tavrel {

namespace {
constexpr std::uint8_t kHeaderMarker = 0x01;
// The name area runs to offset 76 and keeps at least one zero byte after the name.
constexpr std::size_t kNameMaxLength = 63;

// The longest note a document holds; longer text is cut.
constexpr std::size_t kNoteMaxLength = 61440;
// A note record is never empty: an empty note is stored as one space.
constexpr char kEmptyNote[] = " ";

// The colour table has room for the whole adaptive palette, no more.
constexpr std::int32_t kColorTableEntries = 240;
constexpr std::int32_t kColorTableEntrySize = 4;  // index, red, green, blue

bool IsImageOfSize(const CPixelImage* image, std::int32_t width, std::int32_t height) {
  return image && image->IsCreated() && image->width == width && image->height == height;
}

// Serialises the bitmap into a block of its own size and adds that block as
// one record; false when the block cannot be obtained or the database refuses.
bool AddBitmapRecord(const CPalmBitmap& bitmap, CPalmDatabase& database) {
  CMemoryBlock block(static_cast<std::size_t>(bitmap.GetSize()));
  if (!block.Data()) return false;
  bitmap.Serialize(block.Data());
  return database.AddRecord(block.Data(), bitmap.GetSize());
}
}  // namespace

bool CDrawingDocument::AddRecords(CPalmDatabase& database) const {
  if (!IsImageOfSize(thumbnail, kThumbnailSide, kThumbnailSide) ||
      (thumbnailColors && !IsImageOfSize(thumbnailColors, kThumbnailSide, kThumbnailSide)) ||
      !IsImageOfSize(preview, kPreviewWidth, kPreviewHeight) || !palette ||
      (palette->EntryCount() != 0 && !palette->Entries()))
    return false;
  return AddHeaderRecord(database) && AddThumbnailRecord(database) && AddNoteRecord(database) &&
         AddColorTableRecord(database) && AddPictureRecord(database) && AddLayerRecord(database);
}

bool CDrawingDocument::AddHeaderRecord(CPalmDatabase& database) const {
  std::uint8_t record[kHeaderRecordSize];
  FillBytes(record, 0, sizeof record);
  record[0] = kHeaderMarker;
  MoveBytes(record + kHeaderRecordNameOffset, name.data(), std::min(name.size(), kNameMaxLength));
  for (std::uint32_t i = 0; i < kHeaderRecordParts; ++i) WriteBig32(record + kHeaderRecordPartsOffset + 4 * i, i + 1);
  return database.AddRecord(record, kHeaderRecordSize);
}

bool CDrawingDocument::AddThumbnailRecord(CPalmDatabase& database) const {
  CPalmBitmap eightBit, fourBit, twoBit;
  if (!ConvertTo8Bit(*thumbnail, eightBit)) return false;
  if (thumbnailColors ? !ConvertTo4BitDithered(*thumbnailColors, fourBit) || !ConvertTo2BitDithered(*thumbnailColors, twoBit)
                       : !ConvertTo4Bit(*thumbnail, fourBit) || !ConvertTo2Bit(*thumbnail, twoBit))
    return false;
  const auto s2 = static_cast<std::uint16_t>(twoBit.GetSize());
  const auto s4 = static_cast<std::uint16_t>(fourBit.GetSize());
  const auto s8 = static_cast<std::uint16_t>(eightBit.GetSize());
  // Each depth points, in 4-byte words, just past itself at the next one;
  // the 8-bit bitmap is the last of the family and keeps 0.
  twoBit.SetNextDepthOffset(s2 / 4);
  fourBit.SetNextDepthOffset(s4 / 4);

  const std::size_t total = std::size_t(s2) + s4 + s8;
  CMemoryBlock block(total);
  if (!block.Data()) return false;
  twoBit.Serialize(block.Data());
  fourBit.Serialize(block.Data() + s2);
  eightBit.Serialize(block.Data() + s2 + s4);
  return database.AddRecord(block.Data(), static_cast<std::int32_t>(total));
}

bool CDrawingDocument::AddNoteRecord(CPalmDatabase& database) const {
  const std::string_view text = note.empty() ? std::string_view(kEmptyNote) : std::string_view(note);
  const std::size_t length = std::min(text.size(), kNoteMaxLength);
  return database.AddRecord(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(length));
}

bool CDrawingDocument::AddColorTableRecord(CPalmDatabase& database) const {
  constexpr std::int32_t kSize = kColorTableEntries * kColorTableEntrySize;
  CMemoryBlock block(kSize);
  if (!block.Data()) return false;
  FillBytes(block.Data(), 0, kSize);
  const std::int32_t count = std::min<std::int32_t>(palette->EntryCount(), kColorTableEntries);
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t* entry = block.Data() + kColorTableEntrySize * i;
    entry[0] = static_cast<std::uint8_t>(i);
    palette->GetEntry(static_cast<std::uint16_t>(i), entry[1], entry[2], entry[3]);
  }
  return database.AddRecord(block.Data(), kSize);
}

bool CDrawingDocument::AddPictureRecord(CPalmDatabase& database) const {
  CPalmBitmap bitmap;
  return ConvertToIndexed(*preview, *palette, bitmap) && AddBitmapRecord(bitmap, database);
}

bool CDrawingDocument::AddLayerRecord(CPalmDatabase& database) const {
  CPalmBitmap bitmap;
  // Create leaves every pixel clear: the layer starts empty.
  return bitmap.Create(kPreviewWidth, kPreviewHeight, 1) && AddBitmapRecord(bitmap, database);
}

}  // namespace tavrel
