/*
 * Parses the bytes of a drawing document into a DocumentContents, then renders its picture or
 * thumbnail as RGB. A read goes in one direction: database header and record list, then record 0,
 * which says in which record each part lies, then the parts themselves. Each stage indexes with
 * numbers the stage before has checked, so their order matters, and the first failure ends the
 * read with the contents partly filled. Bitmaps all pass through ParseBitmap, and those of one
 * document share one limit on unpacked bytes. The render functions check little again and count on
 * contents from a read that succeeded.
 */
#include "palm/document_reader.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "color/system_palette.h"
#include "image/byte_order.h"
#include "palm/database_layout.h"
#include "palm/drawing_document.h"
#include "palm/palm_database.h"

namespace tavrel {

namespace {

using namespace pdb;

// The header fields are read at fixed places up to byte 13, so one check for these 16 bytes covers
// them all.
constexpr std::uint32_t kBitmapHeaderSize = 16;
// The handheld's largest screens are 320 x 480 at 16 bits; no bitmap of a
// drawing document comes near 1 MiB of unpacked rows, so a compressed one
// that claims more is refused before anything is allocated.
constexpr std::uint64_t kMaxBitmapBytes = 1u << 20;
// What all the bitmaps of a document may unpack to. A document of ours
// unpacks to 48 KB, one edited on the handheld to less than 100 KB; a chain
// of compressed bitmaps claiming a megabyte each would otherwise unpack to
// gigabytes from a file of a few megabytes.
constexpr std::uint64_t kMaxDocumentUnpackedBytes = 16u << 20;
// Limits the colour count in a bitmap's own table, which then takes at most 2 + 4 * 256 = 1026
// bytes of the record.
constexpr std::uint16_t kMaxBitmapColors = 256;
constexpr std::uint32_t kMaxColorTableEntries = 256;

// Bitmap flags.
constexpr std::uint16_t kCompressedFlag = 0x8000;
constexpr std::uint16_t kHasColorTableFlag = 0x4000;
constexpr std::uint16_t kIndirectFlag = 0x1000;
constexpr std::uint16_t kDirectColorFlag = 0x0400;
// A pixel size of 0xFF marks the placeholder that separates low-density
// bitmaps from high-density ones: the low-density family ends there.
constexpr std::uint8_t kDensityPlaceholder = 0xFF;

static_assert(kPartCount == kHeaderRecordParts, "one part for each record number in the header record");
// Indexed by DocumentPart, so the names must stand in the order of that enum's values.
constexpr const char* kPartNames[kPartCount] = {"thumbnail", "note", "colour table", "picture", "drawing layer"};

std::string Num(std::uint64_t value) { return std::to_string(value); }

// A four-character code as readable text: "Show", or "\x01abc".
std::string CodeText(std::uint32_t code) {
  // Takes the high byte first, the order in which the four characters stand in the big-endian
  // file.
  std::string text = "\"";
  for (int shift = 24; shift >= 0; shift -= 8) {
    const auto c = static_cast<std::uint8_t>(code >> shift);
    // The quote and the backslash are escaped too, so the quoted text can be read in one way only.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      // Room for a backslash, an x, two hex digits and the terminating zero.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text + "\"";
}

// For bytes that are wrong or not supported; data that ends too early is reported with
// Status::Truncated instead.
Status Fail(const std::string& reason) { return Status::Failure(reason); }

// --- Bitmaps -------------------------------------------------------------

// The unpacked rows of a compressed bitmap, read from `data`; `used` says
// how many bytes the compressed rows took. The three schemes work row by
// row; every run is checked against the row and every read against `data`.
class CRowUnpacker {
 public:
  CRowUnpacker(std::span<const std::uint8_t> data, std::uint32_t rowBytes, std::uint32_t height)
      : m_data(data), m_rowBytes(rowBytes), m_height(height) {}

  // Rows follow one another in the data without padding, so m_pos simply runs on from row to row.
  // The caller bounds rowBytes * height beforehand, as the whole result is allocated here. Any
  // scheme but the first two is taken as PackBits, so kNone must not be passed.
  Status Unpack(BitmapCompression compression, std::vector<std::uint8_t>& rows) {
    rows.assign(static_cast<std::size_t>(m_rowBytes) * m_height, 0);
    for (std::uint32_t y = 0; y < m_height; ++y) {
      std::uint8_t* row = rows.data() + static_cast<std::size_t>(y) * m_rowBytes;
      // Points into the output, at the row unpacked just before, which is why the rows must be
      // made from top to bottom.
      const std::uint8_t* previous = y == 0 ? nullptr : row - m_rowBytes;
      Status status = compression == BitmapCompression::kScanLine ? ScanLineRow(row, previous)
                      : compression == BitmapCompression::kRle    ? RleRow(row)
                                                                  : PackBitsRow(row);
      if (!status) return status.WithPrefix("row " + Num(y) + ": ");
    }
    return Status::Ok();
  }

  // Meaningful after a successful Unpack: ParseBitmap adds it to its position to find where the
  // bitmap ends.
  std::size_t Used() const { return m_pos; }

 private:
  // The one place that reads the data. At the end it returns false and leaves both `byte` and the
  // position as they were.
  bool Take(std::uint8_t& byte) {
    if (m_pos >= m_data.size()) return false;
    byte = m_data[m_pos++];
    return true;
  }

  // Groups of up to 8 bytes behind a mask byte: a set bit (high bit first)
  // brings a new byte, a clear one repeats the byte above. The first row
  // has nothing above it and brings every byte.
  Status ScanLineRow(std::uint8_t* row, const std::uint8_t* previous) {
    // A row of 20 bytes has three groups, of 8, 8 and 4 bytes, each with its own mask byte.
    for (std::uint32_t j = 0; j < m_rowBytes; j += 8) {
      std::uint8_t mask;
      if (!Take(mask)) return Status::Truncated();
      // Keeps a short last group inside the row; the mask bits beyond it are ignored.
      const std::uint32_t count = std::min<std::uint32_t>(8, m_rowBytes - j);
      for (std::uint32_t k = 0; k < count; ++k) {
        // With mask 0xA0, bytes 0 and 2 of the group are read and the others copied from above. In
        // the first row the mask byte is still consumed, but its bits do not count.
        if (!previous || (mask & (0x80 >> k))) {
          if (!Take(row[j + k])) return Status::Truncated();
        } else {
          row[j + k] = previous[j + k];
        }
      }
    }
    return Status::Ok();
  }

  // Pairs of count (1 to 255) and byte.
  Status RleRow(std::uint8_t* row) {
    // The loop advances by whole runs, and a run may not cross into the next row, so each row
    // starts with a fresh pair.
    for (std::uint32_t j = 0; j < m_rowBytes;) {
      std::uint8_t count, value;
      if (!Take(count) || !Take(value)) return Status::Truncated();
      // Such a pair would fill nothing and leave j where it was.
      if (count == 0) return Fail("a run of length 0");
      // Checked before the fill, which would otherwise write past the row: at j = 18 in a row of
      // 20 bytes a count of 2 fits, a count of 3 fails.
      if (j + count > m_rowBytes) return Fail("a run reaches past the end of the row");
      std::fill_n(row + j, count, value);
      j += count;
    }
    return Status::Ok();
  }

  // A signed count n: 0..127 brings n + 1 literal bytes, -1..-127 repeats
  // the next byte 1 - n times, -128 does nothing.
  Status PackBitsRow(std::uint8_t* row) {
    for (std::uint32_t j = 0; j < m_rowBytes;) {
      std::uint8_t code;
      if (!Take(code)) return Status::Truncated();
      // Code 0xFE is -2 and repeats the next byte 3 times; code 0x02 brings 3 literal bytes.
      const int n = static_cast<std::int8_t>(code);
      // Does not advance j, yet the loop still ends: every such code uses up a byte of input, and
      // Take fails when none is left.
      if (n == -128) continue;
      const std::uint32_t count = n >= 0 ? std::uint32_t(n) + 1 : std::uint32_t(1 - n);
      if (j + count > m_rowBytes) return Fail("a run reaches past the end of the row");
      if (n >= 0) {
        // Takes the bytes one by one, so a literal run cut off by the end of the data is reported
        // as truncated.
        for (std::uint32_t k = 0; k < count; ++k)
          if (!Take(row[j + k])) return Status::Truncated();
      } else {
        std::uint8_t value;
        if (!Take(value)) return Status::Truncated();
        std::fill_n(row + j, count, value);
      }
      j += count;
    }
    return Status::Ok();
  }

  std::span<const std::uint8_t> m_data;
  std::uint32_t m_rowBytes;
  std::uint32_t m_height;
  // The next unread byte of m_data; never greater than its size.
  std::size_t m_pos = 0;
};

// True when the bytes at `offset` are the placeholder that ends a family.
bool IsDensityPlaceholder(std::span<const std::uint8_t> record, std::uint32_t offset) {
  // Byte 8 is the pixel size, a value ParseBitmap would refuse as a depth, so the chain has to be
  // tested here first. With fewer than 16 bytes left the answer is false, and ParseBitmap then
  // reports the truncation.
  return std::uint64_t(offset) + kBitmapHeaderSize <= record.size() && record[offset + 8] == kDensityPlaceholder;
}

// The unpacked bytes of the document's bitmaps read so far.
class CUnpackBudget {
 public:
  // Counts `bytes` more; fails when they take the document past its limit.
  Status Charge(std::uint64_t bytes, const std::string& where) {
    // A document that reaches the limit exactly still passes. The bytes stay counted after a
    // failure, which ends the read anyway.
    m_unpacked += bytes;
    if (m_unpacked <= kMaxDocumentUnpackedBytes) return Status::Ok();
    return Fail(where + " takes the document's bitmaps past " + Num(kMaxDocumentUnpackedBytes) + " bytes of rows");
  }

 private:
  std::uint64_t m_unpacked = 0;
};

// Reads the bitmap that starts at `offset` in the record. The header, the row length and both size
// limits are checked before any row is allocated, and `bitmap.size` is set last, covering header,
// colour table and rows, for ParseThumbnails to check the chain with. After a failure `bitmap` may
// be partly filled.
Status ParseBitmap(std::span<const std::uint8_t> record, std::uint32_t offset, CUnpackBudget& budget,
                   BitmapInfo& bitmap) {
  const std::string where = "the bitmap at byte " + Num(offset);
  if (std::uint64_t(offset) + kBitmapHeaderSize > record.size())
    return Status::Truncated(where + " needs a 16-byte header, the record has " + Num(record.size()) + " bytes");
  const std::uint8_t* h = record.data() + offset;
  // Fields set only on some paths, such as the compression and the own colour count, thereby start
  // from their defaults.
  bitmap = BitmapInfo();
  bitmap.offset = offset;
  bitmap.width = ReadBig16(h);
  bitmap.height = ReadBig16(h + 2);
  bitmap.rowBytes = ReadBig16(h + 4);
  bitmap.flags = ReadBig16(h + 6);
  const std::uint8_t pixelSize = h[8];
  bitmap.version = h[9];
  bitmap.nextDepthOffset = ReadBig16(h + 10);

  if (bitmap.version > 2) return Fail(where + " is of version " + Num(bitmap.version) + ", which is not supported");
  // Either sign is enough: 16 bits per pixel, or the flag with any pixel size.
  if (pixelSize == 16 || (bitmap.flags & kDirectColorFlag))
    return Fail(where + " holds direct colour, which is not supported");
  if (bitmap.flags & kIndirectFlag) return Fail(where + " points to its pixels elsewhere (indirect)");
  switch (pixelSize) {
    case 0: bitmap.depth = 1; break;  // version 0 has no depth field: always 1 bit
    case 1: case 2: case 4: case 8: bitmap.depth = pixelSize; break;
    default: return Fail(where + " has " + Num(pixelSize) + " bits per pixel, which is not a Palm depth");
  }
  if (bitmap.width == 0 || bitmap.height == 0)
    return Fail(where + " is empty (" + Num(bitmap.width) + " x " + Num(bitmap.height) + ")");
  // Compared in bits: 160 pixels at 4 bits need 640 bits, so at least 80 bytes per row. Longer
  // rows are accepted as padded. BitmapInfo::Pixel depends on this check to stay inside its row.
  if (std::uint64_t(bitmap.rowBytes) * 8 < std::uint64_t(bitmap.width) * bitmap.depth)
    return Fail(where + ": " + Num(bitmap.rowBytes) + " bytes per row cannot hold " + Num(bitmap.width) +
                " pixels at " + Num(bitmap.depth) + (bitmap.depth == 1 ? " bit" : " bits"));
  const std::uint64_t unpacked = std::uint64_t(bitmap.rowBytes) * bitmap.height;
  if (unpacked > kMaxBitmapBytes)
    return Fail(where + " is too large (" + Num(unpacked) + " bytes of rows; the limit is " + Num(kMaxBitmapBytes) + ")");
  // Charged before unpacking, and for uncompressed bitmaps as well, since their rows are copied
  // too.
  if (Status fits = budget.Charge(unpacked, where); !fits) return fits;

  // Counts from the start of the record, not of the bitmap, and is kept in 64 bits so that the
  // sums below cannot wrap.
  std::uint64_t pos = std::uint64_t(offset) + kBitmapHeaderSize;
  if (bitmap.flags & kHasColorTableFlag) {
    if (pos + 2 > record.size()) return Status::Truncated("the colour table of " + where);
    bitmap.ownColorCount = ReadBig16(record.data() + pos);
    if (bitmap.ownColorCount > kMaxBitmapColors)
      return Fail(where + " carries " + Num(bitmap.ownColorCount) + " colours; a Palm colour table has at most 256");
    // Steps over the count word and the 4-byte entries; only the number of colours is kept.
    pos += 2 + 4u * bitmap.ownColorCount;
    if (pos > record.size()) return Status::Truncated("the colour table of " + where);
  }

  if (bitmap.flags & kCompressedFlag) {
    // This byte is looked at only when the compressed flag is set; without the flag the rows are
    // plain whatever it holds.
    switch (h[13]) {
      case 0: bitmap.compression = BitmapCompression::kScanLine; break;
      case 1: bitmap.compression = BitmapCompression::kRle; break;
      case 2: bitmap.compression = BitmapCompression::kPackBits; break;
      // The flag is set but the rows are stored plain, so they take the uncompressed path below.
      case 0xFF: bitmap.compression = BitmapCompression::kNone; break;
      default: return Fail(where + " is compressed with unknown scheme " + Num(h[13]));
    }
  }
  if (bitmap.compression != BitmapCompression::kNone) {
    // A 16-bit size word comes first; the rows themselves say where they end.
    if (pos + 2 > record.size()) return Status::Truncated("the compressed rows of " + where);
    // The size word is skipped without being compared with anything; the end of the rows comes
    // from Used().
    pos += 2;
    CRowUnpacker unpacker(record.subspan(static_cast<std::size_t>(pos)), bitmap.rowBytes, bitmap.height);
    if (Status status = unpacker.Unpack(bitmap.compression, bitmap.rows); !status)
      return status.WithPrefix(where + ": ");
    pos += unpacker.Used();
  } else {
    // Plain rows have a known length, so one check covers the whole copy. Bytes after them in the
    // record are no failure.
    if (pos + unpacked > record.size())
      return Status::Truncated(where + " needs " + Num(pos + unpacked - offset) + " bytes, only " +
                               Num(record.size() - offset) + " are left in the record");
    bitmap.rows.assign(record.begin() + static_cast<std::ptrdiff_t>(pos),
                       record.begin() + static_cast<std::ptrdiff_t>(pos + unpacked));
    pos += unpacked;
  }
  bitmap.size = static_cast<std::uint32_t>(pos - offset);
  return Status::Ok();
}

// Follows the chain of bitmaps from byte 0 until one names no successor or the density placeholder
// comes. At least one bitmap is required: an empty record fails in the first ParseBitmap. Bitmaps
// read before a failure stay in `thumbnails`.
Status ParseThumbnails(std::span<const std::uint8_t> record, CUnpackBudget& budget,
                       std::vector<BitmapInfo>& thumbnails) {
  std::uint32_t offset = 0;
  while (true) {
    BitmapInfo bitmap;
    if (Status status = ParseBitmap(record, offset, budget, bitmap); !status) return status;
    // The link counts 4-byte words from the start of this bitmap: at offset 400 a link of 25 leads
    // to byte 500.
    const std::uint64_t next = std::uint64_t(offset) + 4u * bitmap.nextDepthOffset;
    const std::uint64_t end = std::uint64_t(offset) + bitmap.size;
    // Copied because the bitmap is moved away on the next line.
    const std::uint16_t words = bitmap.nextDepthOffset;
    thumbnails.push_back(std::move(bitmap));
    if (words == 0) return Status::Ok();
    // The next bitmap starts after this one's data, so the chain only moves forward.
    if (next < end)
      return Fail("the bitmap at byte " + Num(offset) + " says the next starts at byte " + Num(next) +
                  ", inside its own data (which ends at " + Num(end) + ")");
    if (next >= record.size())
      return Status::Truncated("the bitmap at byte " + Num(offset) + " says the next starts at byte " + Num(next) +
                               ", the record has " + Num(record.size()) + " bytes");
    offset = static_cast<std::uint32_t>(next);
    // Whatever follows the placeholder is not read, so only the low-density family reaches
    // `thumbnails`.
    if (IsDensityPlaceholder(record, offset)) return Status::Ok();
  }
}

// --- Database ------------------------------------------------------------

Status ParseDatabase(std::span<const std::uint8_t> bytes, DocumentContents& contents) {
  // Fills the header and the record list. On success the record offsets never decrease and lie
  // between the end of the list and the end of the file, which is what lets RecordBytes cut out a
  // record without further checks.
  const std::uint64_t size = bytes.size();
  if (size < kHeaderSize)
    return Status::Truncated("a Palm database starts with a " + Num(kHeaderSize) + "-byte header, the file has " +
                             Num(size) + " bytes");
  const std::uint8_t* b = bytes.data();
  DatabaseHeader& header = contents.header;
  // The search stays inside the 32-byte field; a name that fills it without a zero is refused
  // rather than read on into the attributes.
  const auto* nameEnd = std::find(b + kNameOffset, b + kNameOffset + kNameSize, 0);
  if (nameEnd == b + kNameOffset + kNameSize) return Fail("not a Palm database: its name has no terminating zero");
  header.name.assign(b + kNameOffset, nameEnd);
  header.attributes = ReadBig16(b + kAttributesOffset);
  header.version = ReadBig16(b + kVersionOffset);
  header.creationDate = ReadBig32(b + kCreationDateOffset);
  header.modificationDate = ReadBig32(b + kModificationDateOffset);
  header.backupDate = ReadBig32(b + kBackupDateOffset);
  header.modificationNumber = ReadBig32(b + kModificationNumberOffset);
  header.appInfoOffset = ReadBig32(b + kAppInfoOffset);
  header.sortInfoOffset = ReadBig32(b + kSortInfoOffset);
  header.type = ReadBig32(b + kTypeOffset);
  header.creator = ReadBig32(b + kCreatorOffset);
  header.uniqueIdSeed = ReadBig32(b + kSeedOffset);
  header.nextRecordList = ReadBig32(b + kNextRecordListOffset);
  header.recordCount = ReadBig16(b + kRecordCountOffset);

  // Tested before the record list, so that a database of another kind is reported as such and not
  // by some detail of its layout.
  if (header.type != kDocumentType || header.creator != kDocumentCreator)
    return Fail("not a drawing document: type " + CodeText(header.type) + ", creator " + CodeText(header.creator) +
                " (a drawing document is \"Show\", \"ZKPR\")");
  if (header.nextRecordList != 0) return Fail("the record list is continued elsewhere, which is not supported");
  const std::uint32_t n = header.recordCount;
  // Six records end the list at 78 + 6 * 8 = 126. The two gap bytes are not counted, so a file
  // whose first record follows the list directly is accepted.
  const std::uint64_t listEnd = kHeaderSize + std::uint64_t(kRecordEntrySize) * n;
  if (listEnd > size)
    return Status::Truncated("the list of " + Num(n) + " records ends at byte " + Num(listEnd) + ", the file has " +
                             Num(size) + " bytes");
  // The first record is used below without a test, and ReadDrawingDocument takes record 0 as the
  // header record.
  if (n == 0) return Fail("the database holds no records");

  contents.records.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* entry = b + kHeaderSize + kRecordEntrySize * i;
    RecordInfo& record = contents.records[i];
    record.offset = ReadBig32(entry + kEntryOffsetField);
    record.attributes = entry[kEntryAttributesField];
    record.uniqueId = ReadBig32(entry + kEntryAttributesField) & 0xFFFFFF;  // the 3 bytes after the attributes
    const std::string which = "record " + Num(i) + " starts at byte " + Num(record.offset);
    if (record.offset < listEnd)
      return Fail(which + ", inside the header and record list (which end at byte " + Num(listEnd) + ")");
    // An offset equal to the file size passes and makes an empty record; whether a part may be
    // empty is left to its own parser.
    if (record.offset > size) return Fail(which + ", past the end of the file (" + Num(size) + " bytes)");
    // Equal offsets are allowed and make the earlier record empty. A smaller one would give a
    // negative size in the last loop.
    if (i > 0 && record.offset < contents.records[i - 1].offset)
      return Fail(which + ", before record " + Num(i - 1) + " (at byte " + Num(contents.records[i - 1].offset) + ")");
  }
  // The two info blocks, when there are any, stand between the list and the records.
  const std::uint32_t firstRecord = contents.records.front().offset;
  for (const auto& [offset, what] : {std::pair{header.appInfoOffset, "application info"},
                                     std::pair{header.sortInfoOffset, "sort info"}}) {
    // An offset of 0 means there is no such block. Only the start is checked; the contents of the
    // blocks are not read.
    if (offset != 0 && (offset < listEnd || offset > firstRecord))
      return Fail(std::string("the ") + what + " block at byte " + Num(offset) +
                  " is not between the record list and the first record");
  }
  // A second pass, because a record has no size field: it ends where the next one starts, the last
  // at the end of the file. Records at 126 and 206 make the first 80 bytes long.
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint64_t end = i + 1 < n ? contents.records[i + 1].offset : size;
    contents.records[i].size = static_cast<std::uint32_t>(end - contents.records[i].offset);
  }
  return Status::Ok();
}

// A view into `bytes`, not a copy, so it must not outlive them. The record must come from
// ParseDatabase on the same bytes.
std::span<const std::uint8_t> RecordBytes(std::span<const std::uint8_t> bytes, const RecordInfo& record) {
  return bytes.subspan(record.offset, record.size);
}

// Reads the mark, the document name and the table of part numbers. Needs `contents.records`
// filled, to check those numbers against.
Status ParseHeaderRecord(std::span<const std::uint8_t> record, DocumentContents& contents) {
  if (record.size() < std::size_t(kHeaderRecordSize))
    return Status::Truncated("the header record needs " + Num(kHeaderRecordSize) + " bytes, it has " +
                             Num(record.size()));
  std::copy_n(record.begin(), 4, contents.headerRecordMark.begin());
  const auto nameStart = record.begin() + kHeaderRecordNameOffset;
  // The search stops where the part numbers begin; unlike the database name, a name without a zero
  // is accepted and takes the whole field.
  const auto nameEnd = std::find(nameStart, record.begin() + kHeaderRecordPartsOffset, 0);
  contents.documentName.assign(nameStart, nameEnd);

  const std::uint32_t n = static_cast<std::uint32_t>(contents.records.size());
  for (int part = 0; part < kPartCount; ++part) {
    const std::uint32_t index = ReadBig32(record.data() + kHeaderRecordPartsOffset + 4 * part);
    // Keeps every later lookup in the record list in range, and away from the header record.
    if (index == 0 || index >= n)
      return Fail(std::string("the ") + kPartNames[part] + " is said to be in record " + Num(index) +
                  (index == 0 ? ", the header record itself" : ", but there are " + Num(n) + " records"));
    // Only the entries set so far in this loop are compared, which is enough to catch each pair
    // once.
    for (int earlier = 0; earlier < part; ++earlier)
      if (contents.partRecords[earlier] == index)
        return Fail(std::string("the ") + kPartNames[earlier] + " and the " + kPartNames[part] +
                    " are both said to be in record " + Num(index));
    contents.partRecords[part] = index;
  }
  return Status::Ok();
}

// Appends to `table`, which must come in empty; the reset in ReadDrawingDocument sees to that. A
// record of 1000 bytes gives 250 entries, one of 1002 bytes is refused.
Status ParseColorTable(std::span<const std::uint8_t> record, std::vector<ColorTableEntry>& table) {
  if (record.empty() || record.size() % 4 != 0 || record.size() > 4 * kMaxColorTableEntries)
    return Fail("a colour table is 1 to 256 entries of 4 bytes, this one has " + Num(record.size()) + " bytes");
  for (std::size_t i = 0; i < record.size(); i += 4)
    table.push_back({record[i], record[i + 1], record[i + 2], record[i + 3]});
  return Status::Ok();
}

// Reads the parts, then checks them against each other: the picture's values against the colour
// table, and the layer's size against the picture's. RenderDocumentPicture relies on both checks.
Status ParseParts(std::span<const std::uint8_t> bytes, DocumentContents& contents) {
  const auto part = [&](DocumentPart which) { return RecordBytes(bytes, contents.records[contents.partRecords[which]]); };
  // Puts the record number and the part's name before the reason, as the parsers do not know which
  // record they were given.
  const auto inRecord = [&](DocumentPart which, const Status& status) {
    return status.WithPrefix("record " + Num(contents.partRecords[which]) + " (" + kPartNames[which] + "): ");
  };

  // Shared by the thumbnails, the picture and the layer, so the limit holds for their sum.
  CUnpackBudget budget;
  if (Status s = ParseThumbnails(part(kThumbnailPart), budget, contents.thumbnails); !s)
    return inRecord(kThumbnailPart, s);
  const auto note = part(kNotePart);
  // Copied byte for byte; the note may be empty and its text is not checked.
  contents.note.assign(note.begin(), note.end());
  if (Status s = ParseColorTable(part(kColorTablePart), contents.colorTable); !s) return inRecord(kColorTablePart, s);
  // Only the bitmap at byte 0 is read here and for the layer; a link to a further one is not
  // followed.
  if (Status s = ParseBitmap(part(kPicturePart), 0, budget, contents.picture); !s) return inRecord(kPicturePart, s);
  if (Status s = ParseBitmap(part(kLayerPart), 0, budget, contents.layer); !s) return inRecord(kLayerPart, s);

  const BitmapInfo& picture = contents.picture;
  // One flag for each value a pixel of at most 8 bits can have.
  std::bitset<256> used;
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x) used.set(picture.Pixel(x, y));
  // With a table of 240 entries, values 240 to 255 must not occur. The lowest value that does is
  // the one reported.
  for (std::size_t value = contents.colorTable.size(); value < used.size(); ++value)
    if (used.test(value))
      return inRecord(kPicturePart, Fail("the picture uses colour " + Num(value) + ", the colour table has " +
                                         Num(contents.colorTable.size())));
  contents.colorsUsed = static_cast<std::uint32_t>(used.count());

  const BitmapInfo& layer = contents.layer;
  // Equal sizes let one pair of coordinates address both bitmaps.
  if (layer.width != picture.width || layer.height != picture.height)
    return inRecord(kLayerPart, Fail("the layer is " + Num(layer.width) + " x " + Num(layer.height) +
                                     " pixels, the picture " + Num(picture.width) + " x " + Num(picture.height)));
  // Both loop conditions test the flag, so the search stops at the first pixel that is not 0.
  for (std::uint32_t y = 0; y < layer.height && !contents.layerHasInk; ++y)
    for (std::uint32_t x = 0; x < layer.width && !contents.layerHasInk; ++x)
      contents.layerHasInk = layer.Pixel(x, y) != 0;
  return Status::Ok();
}

// `pixel` counts pixels from the top left, row by row, without padding: pixel 10 occupies bytes 30
// to 32.
void PutRgb(RgbRaster& raster, std::size_t pixel, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  raster.rgb[3 * pixel + 0] = red;
  raster.rgb[3 * pixel + 1] = green;
  raster.rgb[3 * pixel + 2] = blue;
}

// All zeros is black, the colour that RenderDocumentPicture leaves standing where there is ink.
RgbRaster BlankRaster(const BitmapInfo& bitmap) {
  RgbRaster raster;
  raster.width = bitmap.width;
  raster.height = bitmap.height;
  raster.rgb.assign(std::size_t(3) * bitmap.width * bitmap.height, 0);
  return raster;
}

}  // namespace

// Pixels are packed from the high bits down. At depth 2, x = 5 starts at bit 10: byte 1 of the
// row, bit 2 from the left, so the shift is 8 - 2 - 2 = 4 and the mask 3. The depths are 1, 2, 4
// and 8, so a pixel never spans two bytes. The coordinates are not checked.
std::uint8_t BitmapInfo::Pixel(std::uint32_t x, std::uint32_t y) const {
  const std::size_t bit = std::size_t(x) * depth;
  const std::uint8_t byte = rows[std::size_t(y) * rowBytes + bit / 8];
  const unsigned shift = 8 - depth - unsigned(bit % 8);
  return static_cast<std::uint8_t>((byte >> shift) & ((1u << depth) - 1));
}

Status ReadDrawingDocument(std::span<const std::uint8_t> bytes, DocumentContents& contents) {
  // Drops what an earlier read left, as the parsers append to some of the lists.
  contents = DocumentContents();
  if (bytes.size() > kMaxDocumentFileBytes)
    return Status::TooLarge("the file has " + Num(bytes.size()) + " bytes, more than a drawing document can hold");
  contents.fileSize = static_cast<std::uint32_t>(bytes.size());
  if (Status s = ParseDatabase(bytes, contents); !s) return s;
  // Record 0 exists here because ParseDatabase refuses an empty list.
  if (Status s = ParseHeaderRecord(RecordBytes(bytes, contents.records[0]), contents); !s)
    return s.WithPrefix("record 0 (header): ");
  return ParseParts(bytes, contents);
}

Status ReadDrawingDocumentFile(const std::string& path, DocumentContents& contents) {
  // Closes the file on every return; when fopen gave null, there is nothing to close.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return Status::SystemError(errno);
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    // Tested before the chunk is added, so an oversized file is given up without being held in
    // memory beyond the limit.
    if (bytes.size() + n > kMaxDocumentFileBytes)
      return Status::TooLarge("the file is larger than " + Num(kMaxDocumentFileBytes) +
                              " bytes, more than a drawing document can hold");
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  // fread returns 0 at the end of the file and on an error alike; only here are the two told
  // apart. Up to this point a failure leaves `contents` untouched.
  if (std::ferror(file.get())) return Status::SystemError(errno);
  return ReadDrawingDocument(bytes, contents);
}

// Needs contents from a successful read: the colour lookup and the layer's coordinates are not
// checked again. Without `drawLayer` the layer is not touched.
RgbRaster RenderDocumentPicture(const DocumentContents& contents, bool drawLayer) {
  const BitmapInfo& picture = contents.picture;
  RgbRaster raster = BlankRaster(picture);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::size_t pixel = std::size_t(y) * picture.width + x;
      // Skipping the pixel is enough, since the raster starts out black.
      if (drawLayer && contents.layer.Pixel(x, y) != 0) continue;  // ink is black
      const ColorTableEntry& color = contents.colorTable[picture.Pixel(x, y)];
      PutRgb(raster, pixel, color.red, color.green, color.blue);
    }
  }
  return raster;
}

Status RenderDocumentThumbnail(const DocumentContents& contents, RgbRaster& raster) {
  // Takes the first 8-bit bitmap in chain order, whatever its size, and ignores the other depths.
  const auto eightBit = std::find_if(contents.thumbnails.begin(), contents.thumbnails.end(),
                                     [](const BitmapInfo& bitmap) { return bitmap.depth == 8; });
  if (eightBit == contents.thumbnails.end()) return Fail("the thumbnail has no 8-bit bitmap");
  const CColorPalette& palette = SystemPalette();
  raster = BlankRaster(*eightBit);
  for (std::uint32_t y = 0; y < eightBit->height; ++y) {
    for (std::uint32_t x = 0; x < eightBit->width; ++x) {
      const std::uint8_t value = eightBit->Pixel(x, y);
      // The values are checked here because reading a document does not compare the thumbnails
      // with a palette. A failure leaves the raster partly painted.
      if (value >= palette.EntryCount()) return Fail("the thumbnail uses colour " + Num(value) + ", outside the system palette");
      std::uint8_t red, green, blue;
      palette.GetEntry(value, red, green, blue);
      PutRgb(raster, std::size_t(y) * eightBit->width + x, red, green, blue);
    }
  }
  return Status::Ok();
}

}  // namespace tavrel
