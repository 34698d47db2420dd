// Reading drawing documents back: ours, ones the handheld changed, and
// damaged ones, which must be refused with a reason and never crash.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "palm/document_reader.h"
#include "palm/drawing_document.h"
#include "pipeline/conversion_state.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Both the document's dates and its record ID seed come from this one second, so the expected
// values below can be computed exactly. Changing it changes every value derived from it.
constexpr std::int64_t kNow = 1234567890;  // 2009-02-13 23:31:30 UTC

// Stores the most significant byte first: 0x1234 becomes 0x12, 0x34. It overwrites in place and
// never grows the vector, so at and at + 1 must already exist.
void PutBig16At(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}
void PutBig32At(Bytes& bytes, std::size_t at, std::uint32_t value) {
  PutBig16At(bytes, at, static_cast<std::uint16_t>(value >> 16));
  PutBig16At(bytes, at + 2, static_cast<std::uint16_t>(value));
}

// The top-down RGB bytes of a canvas, as the reader renders them.
Bytes RgbOf(const CPixelImage& image) {
  Bytes rgb;
  for (std::int32_t top = 0; top < image.height; ++top)
    for (std::int32_t x = 0; x < image.width; ++x) {
      // GetPixel counts rows from the bottom, so the row is flipped: in an image 140 high, top 0
      // reads y = 139. The value carries red in bits 16 to 23, which is why that byte is written
      // first.
      const std::uint32_t bgr = image.GetPixel(x, image.height - 1 - top);
      rgb.insert(rgb.end(), {std::uint8_t(bgr >> 16), std::uint8_t(bgr >> 8), std::uint8_t(bgr)});
    }
  return rgb;
}

// The records of a database, split by the reader itself (checked on our own
// files first), and a database put together again from records.
std::vector<Bytes> SplitRecords(const Bytes& file) {
  DocumentContents contents;
  // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. If
  // reading fails, the loop just copies whatever records were listed.
  EXPECT_TRUE(ReadDrawingDocument(file, contents));
  std::vector<Bytes> records;
  for (const RecordInfo& record : contents.records)
    records.emplace_back(file.begin() + record.offset, file.begin() + record.offset + record.size);
  return records;
}

// Keeps the original's name, dates and type from the 78-byte header, and rebuilds the count, the
// record list and the data. Records may therefore change size, number or order without leaving a
// stale offset behind.
Bytes Assemble(const Bytes& original, const std::vector<Bytes>& records) {
  Bytes file(original.begin(), original.begin() + pdb::kHeaderSize);
  PutBig16At(file, 76, static_cast<std::uint16_t>(records.size()));
  // Data begins after the header, eight bytes per list entry and two bytes of padding: 78 + 8 * 7
  // + 2 = 136 for seven records. The padding is inserted after the loop, and the two places must
  // agree or every offset is wrong.
  std::uint32_t offset = pdb::kHeaderSize + 8 * records.size() + 2;
  for (std::size_t i = 0; i < records.size(); ++i) {
    file.resize(file.size() + 8);
    PutBig32At(file, file.size() - 8, offset);
    PutBig32At(file, file.size() - 4, static_cast<std::uint32_t>(i + 1));  // attributes 0, unique ID i + 1
    offset += static_cast<std::uint32_t>(records[i].size());
  }
  file.insert(file.end(), 2, 0);
  for (const Bytes& record : records) file.insert(file.end(), record.begin(), record.end());
  return file;
}

// A 160 x 140 one-bit layer with some ink: a diagonal and a filled block.
Bytes InkedLayerRows() {
  // 160 one-bit pixels take 20 bytes, so row y starts at byte 20 * y.
  Bytes rows(20 * 140, 0);
  for (int y = 0; y < 140; ++y) {
    // The highest bit is the leftmost pixel. For y = 9 this sets mask 0x40 in the row's byte 1,
    // which is pixel x = 9.
    rows[y * 20 + y / 8] |= 0x80 >> (y % 8);
    // Bytes 10 to 13 are pixels 80 to 111, clear of the diagonal, which lies at x = 40 to 59 in
    // these rows. The block gives the run-based schemes something to shorten.
    if (y >= 40 && y < 60) std::fill_n(rows.begin() + y * 20 + 10, 4, 0xFF);
  }
  return rows;
}

// The three schemes the handheld compresses bitmaps with, row by row.
Bytes CompressRows(const Bytes& rows, std::size_t rowBytes, BitmapCompression scheme) {
  // Each row is packed on its own, so no run or mask group crosses a row end. The input must be
  // whole rows of rowBytes each.
  Bytes out;
  for (std::size_t start = 0; start < rows.size(); start += rowBytes) {
    const std::uint8_t* row = rows.data() + start;
    // The first row has nothing above it, and the null pointer makes the scan-line branch treat
    // all its bytes as changed.
    const std::uint8_t* above = start ? row - rowBytes : nullptr;
    for (std::size_t j = 0; j < rowBytes;) {
      if (scheme == BitmapCompression::kScanLine) {
        const std::size_t count = std::min<std::size_t>(8, rowBytes - j);
        // One mask bit per byte, highest first; a set bit means the byte differs from the one
        // above and follows the mask. A 20-byte row splits into groups of 8, 8 and 4, so a row
        // equal to the one above shrinks to three zero masks.
        std::uint8_t mask = 0;
        for (std::size_t k = 0; k < count; ++k)
          if (!above || above[j + k] != row[j + k]) mask |= 0x80 >> k;
        out.push_back(mask);
        for (std::size_t k = 0; k < count; ++k)
          if (mask & (0x80 >> k)) out.push_back(row[j + k]);
        j += count;
        continue;
      }
      // Runs stop at 255 for RLE, whose count is one unsigned byte, and at 128 for PackBits, whose
      // count is stored as 1 - run and must not go below -127.
      std::size_t run = 1;
      while (j + run < rowBytes && row[j + run] == row[j] && run < (scheme == BitmapCompression::kRle ? 255u : 128u)) ++run;
      if (scheme == BitmapCompression::kRle) {
        // A count and then the value: 20 equal zero bytes become 20, 0. Single bytes also take a
        // pair, with count 1.
        out.insert(out.end(), {std::uint8_t(run), row[j]});
      } else if (run >= 2) {
        // A repeat is written as a negative count: a run of 3 gives -2, stored as 0xFE, and then
        // the byte to repeat.
        out.insert(out.end(), {std::uint8_t(1 - int(run)), row[j]});
      } else {
        // A count of 0 means one byte follows as it is. Neighbouring literals are not gathered
        // into one packet, which is larger but still valid PackBits.
        out.insert(out.end(), {std::uint8_t(0), row[j]});  // one literal byte
      }
      j += run;
    }
  }
  return out;
}

// Builds a 16-byte header for a 160 x 140 one-bit bitmap with 20 bytes per row, then a size field,
// then the packed rows. The 0x80 at byte 6 marks the bitmap as compressed and byte 13 names the
// scheme; the corruption cases below change the same two bytes.
Bytes CompressedLayerBitmap(const Bytes& rows, BitmapCompression scheme) {
  const std::uint8_t code = scheme == BitmapCompression::kScanLine ? 0 : scheme == BitmapCompression::kRle ? 1 : 2;
  Bytes bitmap = {0x00, 0xA0, 0x00, 0x8C, 0x00, 0x14, 0x80, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, code, 0x00, 0x00};
  const Bytes packed = CompressRows(rows, 20, scheme);
  bitmap.resize(bitmap.size() + 2);
  // The stored size counts its own two bytes as well as the packed data. Even at two bytes out for
  // each byte in, 140 rows give 5600 + 2, which fits in 16 bits.
  PutBig16At(bitmap, 16, static_cast<std::uint16_t>(packed.size() + 2));
  bitmap.insert(bitmap.end(), packed.begin(), packed.end());
  return bitmap;
}

// Builds one valid document for the whole suite. Tests share it through static pointers, so they
// must damage copies and never the shared bytes.
class DocumentReader : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CPixelImage picture;
    // Red rises with x and green with top, each from 0 to 255, while blue varies with x ^ top.
    // That gives far more distinct colours than the 240 the document can hold, so its colour table
    // is put to full use.
    test::MakeImage(picture, 1001, 860, [](std::int32_t x, std::int32_t top) {
      return std::uint32_t(x * 255 / 1000) << 16 | std::uint32_t(top * 255 / 859) << 8 | std::uint32_t((x ^ top) & 0xFF);
    });
    // The state outlives the building of the file because later tests compare rendered pixels with
    // its preview and thumbnail.
    s_state = new CConversionState;
    ASSERT_TRUE(s_state->LoadImage(picture));
    CMemoryBlock file;
    ASSERT_TRUE(s_state->BuildDrawingFile("Lighthouse", file, CFixedClock(kNow)));
    // Copies the bytes out, since the memory block is local to this function. The pointer is set
    // last, so it stays null if an assertion above ends the set-up early.
    s_file = new Bytes(file.Data(), file.Data() + file.Size());
  }
  static void TearDownTestSuite() {
    delete s_file;
    delete s_state;
  }
  // Stops each test before it dereferences a document that was never built.
  void SetUp() override { ASSERT_NE(s_file, nullptr); }

  // For tests that need only the outcome; the parsed contents are dropped on return.
  static Status Read(const Bytes& bytes) {
    DocumentContents contents;
    return ReadDrawingDocument(bytes, contents);
  }

  static inline CConversionState* s_state = nullptr;
  static inline Bytes* s_file = nullptr;
};

TEST_F(DocumentReader, ReadsEverythingOfADocumentItWrote) {
  DocumentContents contents;
  ASSERT_TRUE(ReadDrawingDocument(*s_file, contents));
  const DatabaseHeader& header = contents.header;
  EXPECT_EQ(contents.fileSize, kDocumentFileSize);
  EXPECT_EQ(header.name, "Lighthouse");
  EXPECT_EQ(header.type, kDocumentType);
  EXPECT_EQ(header.creator, kDocumentCreator);
  for (const std::uint32_t date : {header.creationDate, header.modificationDate, header.backupDate})
    EXPECT_EQ(date, PalmTimeFromUnix(kNow));
  // One step of the generator behind Microsoft's C runtime rand(), seeded with the time. For kNow
  // it gives r = 1178, which the header must hold as its seed.
  const std::uint32_t r = ((std::uint32_t(kNow) * 214013u + 2531011u) >> 16) & 0x7FFF;
  EXPECT_EQ(header.uniqueIdSeed, r);

  const std::uint32_t offsets[] = {128, 292, 3152, 3153, 4113, 26533};
  // Each offset above is the previous one plus its size, for instance 128 + 164 = 292, and the
  // last record ends at 26533 + 2820 = 29353, the file size. The picture's 22420 bytes are a
  // 16-byte header, 160 * 140 pixels and 4 bytes of padding.
  const std::uint32_t sizes[] = {164, 2860, 1, 960, 22420, 2820};
  ASSERT_EQ(contents.records.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(contents.records[i].offset, offsets[i]) << i;
    EXPECT_EQ(contents.records[i].size, sizes[i]) << i;
    // Record IDs run on from a base made of the seed and cut to 24 bits: 1179 << 9 = 603648, so
    // record 0 has ID 603649.
    EXPECT_EQ(contents.records[i].uniqueId, ((((r + 1) << 9) & 0xFFFFFF) + i + 1)) << i;
  }

  EXPECT_EQ(contents.documentName, "Lighthouse");
  // The entries give the records of the thumbnail, note, colour table, picture and layer, in that
  // order.
  EXPECT_EQ(contents.partRecords, (std::array<std::uint32_t, kPartCount>{1, 2, 3, 4, 5}));
  ASSERT_EQ(contents.thumbnails.size(), 3u);
  // The same picture at 2, 4 and 8 bits per pixel. Each bitmap is a 16-byte header, its rows and 4
  // more bytes: 16 + 400 + 4 = 420, then 16 + 800 + 4 = 820 more gives 1240.
  const std::uint32_t thumbnailOffsets[] = {0, 420, 1240};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(contents.thumbnails[i].depth, 2u << i);
    EXPECT_EQ(contents.thumbnails[i].offset, thumbnailOffsets[i]);
    EXPECT_EQ(contents.thumbnails[i].width, 40);
  }
  EXPECT_EQ(contents.note, " ");
  EXPECT_EQ(contents.colorTable.size(), 240u);
  EXPECT_EQ(contents.picture.depth, 8);
  EXPECT_EQ(contents.picture.width, 160);
  EXPECT_EQ(contents.picture.height, 140);
  EXPECT_EQ(contents.layer.depth, 1);
  EXPECT_FALSE(contents.layerHasInk);
  EXPECT_GT(contents.colorsUsed, 200u);
}

TEST_F(DocumentReader, RendersThePictureAndThumbnailAsTheyWereStored) {
  DocumentContents contents;
  ASSERT_TRUE(ReadDrawingDocument(*s_file, contents));
  // Asks for the ink as well; the layer is blank, so the result must still equal the preview.
  const RgbRaster picture = RenderDocumentPicture(contents, true);
  EXPECT_EQ(picture.width, 160u);
  EXPECT_EQ(picture.rgb, RgbOf(s_state->Preview()));
  RgbRaster thumbnail;
  ASSERT_TRUE(RenderDocumentThumbnail(contents, thumbnail));
  EXPECT_EQ(thumbnail.width, 40u);
  EXPECT_EQ(thumbnail.rgb, RgbOf(s_state->Thumbnail()));
}

// What the handheld may hand back: a longer note, a layer with ink stored
// compressed, parts in other records, a record the document does not use.
TEST_F(DocumentReader, ReadsDocumentsTheHandheldChanged) {
  const Bytes inked = InkedLayerRows();
  const std::string missing = test::MissingPeers();
  for (const BitmapCompression scheme : {BitmapCompression::kScanLine, BitmapCompression::kRle, BitmapCompression::kPackBits}) {
    std::vector<Bytes> records = SplitRecords(*s_file);
    const Bytes layer = CompressedLayerBitmap(inked, scheme);
    const std::string note = "Drawn on the ferry,\nsecond try";
    // New order: header, thumbnail, layer, colours, picture, note, extra.
    std::vector<Bytes> moved = {records[0], records[1], layer, records[3], records[4], Bytes(note.begin(), note.end()),
                                Bytes{1, 2, 3}};
    // Record 0 holds five big-endian record numbers from byte 144, one per part. Here the note
    // moves to record 5 and the layer to record 2, and no part names record 6, which the reader
    // must accept.
    for (std::uint32_t part = 0; part < 5; ++part)
      PutBig32At(moved[0], 144 + 4 * part, std::array<std::uint32_t, 5>{1, 5, 3, 4, 2}[part]);
    const Bytes file = Assemble(*s_file, moved);
    test::SaveFuzzSeed(file);

    DocumentContents contents;
    const Status status = ReadDrawingDocument(file, contents);
    ASSERT_TRUE(status) << status.reason();
    EXPECT_EQ(contents.layer.compression, scheme);
    EXPECT_EQ(contents.layer.rows, inked);
    EXPECT_TRUE(contents.layerHasInk);
    EXPECT_EQ(contents.note, note);
    EXPECT_EQ(contents.records.size(), 7u);

    // Ink is black on top of the picture, and only there.
    const RgbRaster plain = RenderDocumentPicture(contents, false);
    const RgbRaster withInk = RenderDocumentPicture(contents, true);
    EXPECT_EQ(plain.rgb, RgbOf(s_state->Preview()));
    for (std::uint32_t y = 0; y < 140; ++y)
      for (std::uint32_t x = 0; x < 160; ++x) {
        // Three bytes per pixel, rows from the top: pixel (1, 1) starts at byte 3 * 161 = 483.
        const std::size_t at = 3 * (y * 160 + x);
        const bool ink = contents.layer.Pixel(x, y) != 0;
        const Bytes expected = ink ? Bytes{0, 0, 0} : Bytes(plain.rgb.begin() + at, plain.rgb.begin() + at + 3);
        ASSERT_EQ(Bytes(withInk.rgb.begin() + at, withInk.rgb.begin() + at + 3), expected) << x << ", " << y;
      }

    // palmtopnm unpacks the same bitmap to the same pixels.
    if (!missing.empty()) continue;
    // Reached only when no outside tool is missing. Without palmtopnm the checks above still run
    // for each scheme; only this comparison is skipped.
    const test::CTempFolder folder;
    test::WriteFileBytes(folder / "layer.bin", layer);
    const test::Pnm pnm = test::DecodeWithPalmtopnm(folder / "layer.bin");
    // Kind '4' is Netpbm's raw one-bit format, where 1 is black. That matches the layer's ink
    // bits, so the samples compare without inversion.
    ASSERT_EQ(pnm.kind, '4') << "scheme " << int(scheme);
    std::vector<int> ours;
    for (std::uint32_t y = 0; y < 140; ++y)
      for (std::uint32_t x = 0; x < 160; ++x) ours.push_back(contents.layer.Pixel(x, y));
    EXPECT_EQ(pnm.samples, ours) << "scheme " << int(scheme);
  }
}

TEST_F(DocumentReader, TruncatedCopiesAreRefused) {
  const Bytes& file = *s_file;
  struct Case {
    std::size_t length;
    std::string reason;
  };
  // A record may start exactly at the end of the file, so at 128 bytes the complaint is about
  // record 1, and at 26533 the empty record 5 fails only when its bitmap is read. At 29348 the
  // layer has 29348 - 26533 = 2815 bytes, one short of its 16 + 2800.
  const Case cases[] = {
      {0, "truncated: a Palm database starts with a 78-byte header, the file has 0 bytes"},
      {77, "truncated: a Palm database starts with a 78-byte header, the file has 77 bytes"},
      {78, "truncated: the list of 6 records ends at byte 126, the file has 78 bytes"},
      {127, "record 0 starts at byte 128, past the end of the file (127 bytes)"},
      {128, "record 1 starts at byte 292, past the end of the file (128 bytes)"},
      {3152, "record 3 starts at byte 3153, past the end of the file (3152 bytes)"},
      {26533, "record 5 (drawing layer): truncated: the bitmap at byte 0 needs a 16-byte header, the record has 0 bytes"},
      {29348, "record 5 (drawing layer): truncated: the bitmap at byte 0 needs 2816 bytes, only 2815 are left in the record"},
  };
  for (const Case& c : cases) {
    const Status read = Read(Bytes(file.begin(), file.begin() + c.length));
    EXPECT_EQ(read.reason(), c.reason) << c.length;
    // A record's own failure keeps its kind behind the record's name.
    const bool truncated = c.reason.find("truncated") != std::string::npos;
    EXPECT_EQ(read.kind(), truncated ? StatusKind::kTruncated : StatusKind::kFailed) << c.length;
  }
  // The four zero bytes after the last rows are padding that a reader does not need.
  EXPECT_TRUE(Read(Bytes(file.begin(), file.end() - 4)));

  // Cut at and around every record boundary, and all over: never accepted.
  std::vector<std::size_t> cuts;
  for (const std::size_t boundary : {128, 292, 3152, 3153, 4113, 26533})
    for (const std::size_t cut : {boundary - 1, boundary, boundary + 1}) cuts.push_back(cut);
  // The last cut made here is 29295. Cuts from 29349 on lose only padding and would be accepted,
  // so a different step or start must not land there.
  for (std::size_t cut = 1; cut < file.size(); cut += 97) cuts.push_back(cut);
  for (const std::size_t cut : cuts) {
    const Status status = Read(Bytes(file.begin(), file.begin() + cut));
    EXPECT_FALSE(status) << "cut at " << cut;
    EXPECT_FALSE(status.reason().empty()) << "cut at " << cut;
  }
}

TEST_F(DocumentReader, FilesThatCannotBeReadKeepTheirKind) {
  const test::CTempFolder folder;
  DocumentContents contents;
  const Status missing = ReadDrawingDocumentFile((folder / "missing.pdb").string(), contents);
  EXPECT_EQ(missing.kind(), StatusKind::kSystemError);
  EXPECT_EQ(missing.errorNumber(), ENOENT);
  EXPECT_EQ(missing.reason(), "No such file or directory");
  // A (sparse) file beyond the limit is refused as soon as the reading passes it.
  const std::filesystem::path huge = folder / "huge.pdb";
  test::WriteFileBytes(huge, *s_file);
  // Growing the file leaves a valid document at its front, so only the size, one byte past the
  // limit, can be the cause of the refusal.
  std::filesystem::resize_file(huge, kMaxDocumentFileBytes + 1);
  EXPECT_EQ(ReadDrawingDocumentFile(huge.string(), contents).kind(), StatusKind::kTooLarge);
}

TEST_F(DocumentReader, CorruptedCopiesSayWhatIsWrong) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    std::string reason;
  };
  // Offsets in the edits follow the layout: 76 is the record count, 78 + 8 * i the start of entry
  // i, 128 + 144 the part table. Byte 10 of a bitmap gives the distance to the next in units of
  // four bytes, so 5000 means byte 20000 and 2 means byte 8. In the last case the blank layer's
  // zero bytes are read as run lengths.
  const Case cases[] = {
      {"record count says 7", [](Bytes& b) { PutBig16At(b, 76, 7); },
       "record 0 starts at byte 128, inside the header and record list (which end at byte 134)"},
      {"record count says 60000", [](Bytes& b) { PutBig16At(b, 76, 60000); },
       "truncated: the list of 60000 records ends at byte 480078, the file has 29353 bytes"},
      {"record count says 0", [](Bytes& b) { PutBig16At(b, 76, 0); }, "the database holds no records"},
      {"an offset past the end", [](Bytes& b) { PutBig32At(b, 78 + 8 * 3, 0x7FFFFFF0); },
       "record 3 starts at byte 2147483632, past the end of the file (29353 bytes)"},
      {"offsets out of order", [](Bytes& b) { PutBig32At(b, 78 + 8 * 4, 3000); },
       "record 4 starts at byte 3000, before record 3 (at byte 3153)"},
      {"another type", [](Bytes& b) { b[60] = 'D'; },
       "not a drawing document: type \"Dhow\", creator \"ZKPR\" (a drawing document is \"Show\", \"ZKPR\")"},
      {"an unterminated name", [](Bytes& b) { std::fill_n(b.begin(), 32, 'x'); },
       "not a Palm database: its name has no terminating zero"},
      {"a part in a record that is not there", [](Bytes& b) { PutBig32At(b, 128 + 144 + 12, 9); },
       "record 0 (header): the picture is said to be in record 9, but there are 6 records"},
      {"two parts in one record", [](Bytes& b) { PutBig32At(b, 128 + 144 + 16, 4); },
       "record 0 (header): the picture and the drawing layer are both said to be in record 4"},
      {"a thumbnail chain that leaves its record", [](Bytes& b) { PutBig16At(b, 292 + 10, 5000); },
       "record 1 (thumbnail): truncated: the bitmap at byte 0 says the next starts at byte 20000, the record has 2860 bytes"},
      {"a thumbnail chain that points back", [](Bytes& b) { PutBig16At(b, 292 + 10, 2); },
       "record 1 (thumbnail): the bitmap at byte 0 says the next starts at byte 8, inside its own data (which ends at 416)"},
      {"a depth the handheld does not have", [](Bytes& b) { b[4113 + 8] = 3; },
       "record 4 (picture): the bitmap at byte 0 has 3 bits per pixel, which is not a Palm depth"},
      {"a bitmap version of the future", [](Bytes& b) { b[4113 + 9] = 3; },
       "record 4 (picture): the bitmap at byte 0 is of version 3, which is not supported"},
      {"rows too short for the width", [](Bytes& b) { PutBig16At(b, 26533 + 4, 19); },
       "record 5 (drawing layer): the bitmap at byte 0: 19 bytes per row cannot hold 160 pixels at 1 bit"},
      {"a layer of another size", [](Bytes& b) { PutBig16At(b, 26533 + 2, 139); },
       "record 5 (drawing layer): the layer is 160 x 139 pixels, the picture 160 x 140"},
      {"a colour beyond the colour table", [](Bytes& b) { b[4113 + 16 + 500] = 250; },
       "record 4 (picture): the picture uses colour 250, the colour table has 240"},
      {"a compressed picture that claims a huge size",
       [](Bytes& b) { PutBig16At(b, 4113 + 0, 0xFFFF), PutBig16At(b, 4113 + 2, 0xFFFF), PutBig16At(b, 4113 + 4, 0xFFFF), b[4113 + 6] = 0x80; },
       "record 4 (picture): the bitmap at byte 0 is too large (4294836225 bytes of rows; the limit is 1048576)"},
      {"a compression scheme nobody knows", [](Bytes& b) { b[26533 + 6] = 0x80, b[26533 + 13] = 7; },
       "record 5 (drawing layer): the bitmap at byte 0 is compressed with unknown scheme 7"},
      {"an RLE run of length 0", [](Bytes& b) { b[26533 + 6] = 0x80, b[26533 + 13] = 1; },
       "record 5 (drawing layer): the bitmap at byte 0: row 0: a run of length 0"},
  };
  for (const Case& c : cases) {
    Bytes copy = *s_file;
    c.damage(copy);
    // Compares the whole text, so a case also fixes which check speaks first when one edit breaks
    // several rules.
    EXPECT_EQ(Read(copy).reason(), c.reason) << c.what;
  }
}

// A thumbnail family of `count` RLE bitmaps of 1024 x 1024 at 8 bits, a
// mebibyte of rows each from 10 KB of runs, chained one after the other.
Bytes HugeThumbnailChain(int count) {
  Bytes runs;
  // Four runs of 255 and one of 4 make a row of 1024 bytes from 10 packed bytes, so 1024 rows take
  // 10240.
  for (int row = 0; row < 1024; ++row) runs.insert(runs.end(), {255, 7, 255, 7, 255, 7, 255, 7, 4, 7});
  Bytes record;
  for (int i = 0; i < count; ++i) {
    Bytes bitmap = {0x04, 0x00, 0x04, 0x00, 0x04, 0x00, 0x80, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
    bitmap.resize(bitmap.size() + 2);
    PutBig16At(bitmap, 16, static_cast<std::uint16_t>(runs.size() + 2));
    bitmap.insert(bitmap.end(), runs.begin(), runs.end());
    // Links count in units of four bytes, so each bitmap is padded from 16 + 2 + 10240 = 10258 to
    // 10260 bytes, and the link becomes 2565. The last bitmap keeps a link of 0, which ends the
    // chain.
    bitmap.resize((bitmap.size() + 3) / 4 * 4);
    if (i + 1 < count) PutBig16At(bitmap, 10, static_cast<std::uint16_t>(bitmap.size() / 4));
    record.insert(record.end(), bitmap.begin(), bitmap.end());
  }
  return record;
}

TEST_F(DocumentReader, BitmapsMayUnpackTo16MegabytesInAll) {
  std::vector<Bytes> records = SplitRecords(*s_file);
  // Fifteen mebibytes leave room under the limit for the rows of the picture and the layer, which
  // count towards the same total.
  records[1] = HugeThumbnailChain(15);
  DocumentContents contents;
  const Status read = ReadDrawingDocument(Assemble(*s_file, records), contents);
  ASSERT_TRUE(read) << read.reason();
  EXPECT_EQ(contents.thumbnails.size(), 15u);
  records[1] = HugeThumbnailChain(17);
  // Sixteen bitmaps reach exactly 16777216 bytes, which is still allowed, so the seventeenth is
  // the one refused. All are of equal size, so it starts at 16 * 10260 = 164160.
  const std::size_t last = 16 * records[1].size() / 17;
  EXPECT_EQ(Read(Assemble(*s_file, records)).reason(),
            "record 1 (thumbnail): the bitmap at byte " + std::to_string(last) +
                " takes the document's bitmaps past 16777216 bytes of rows");
}

// Random damage, heaviest where the structure is: every outcome is either a
// document that renders or a reason, never a crash (the sanitizer build
// checks every read).
TEST_F(DocumentReader, RandomDamageNeverCrashes) {
  // A fixed seed and plain remainders, with no library distribution, repeat the same damage on
  // every run, so a failing round can be reproduced.
  std::mt19937 random(20240501);
  // Starts of structures: the name, type, record count and list, record 0 and its part table at
  // 272, the three thumbnails at 292, 712 and 1532, then the colour table, picture and layer.
  const std::size_t hotSpots[] = {0, 60, 76, 78, 128, 272, 292, 712, 1532, 3153, 4113, 26533};
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes copy = *s_file;
    const int changes = 1 + int(random() % 6);
    for (int i = 0; i < changes; ++i) {
      const std::size_t base = hotSpots[random() % std::size(hotSpots)];
      // Half of the changes fall within 48 bytes of such a start and the rest anywhere in the
      // file.
      const std::size_t at = random() % 2 ? base + random() % 48 : random() % copy.size();
      copy[std::min(at, copy.size() - 1)] = static_cast<std::uint8_t>(random());
    }
    // About one copy in four is also cut short, possibly to nothing, after the bytes were changed.
    if (random() % 4 == 0) copy.resize(random() % copy.size());
    DocumentContents contents;
    const Status status = ReadDrawingDocument(copy, contents);
    if (!status) {
      EXPECT_FALSE(status.reason().empty());
      continue;
    }
    ++accepted;
    const RgbRaster picture = RenderDocumentPicture(contents, true);
    // Damage may change the picture's size and still be accepted, so the buffer is checked against
    // the size reported, not against 160 x 140.
    EXPECT_EQ(picture.rgb.size(), 3u * picture.width * picture.height);
    RgbRaster thumbnail;
    (void)RenderDocumentThumbnail(contents, thumbnail);
  }
  // Guards the test itself: if every copy were refused, the rendering above would never run.
  EXPECT_GT(accepted, 0) << "some damage (to pixels, dates, IDs) leaves a readable document";
}

}  // namespace
}  // namespace tavrel
