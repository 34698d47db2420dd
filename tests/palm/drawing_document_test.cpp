/*
 * Checks, byte for byte, the six records a drawing document adds to a Palm database: header,
 * thumbnail at three depths, note, colour table, 8-bit picture and 1-bit layer. DocumentImages
 * builds synthetic images and a palette and lends their addresses to a document. AddDocument then
 * runs AddRecords on a fresh database and copies the records out, and the tests compare them with
 * expected bytes. The fixture colours are all distinct, so a pixel's position alone tells which
 * palette index must be stored. The last tests make allocations fail and pass unusable inputs to
 * see which records remain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "color/palette.h"
#include "color/system_palette.h"
#include "image/memory.h"
#include "palm/depth_conversion.h"
#include "palm/drawing_document.h"
#include "tests/palm/palm_test_helpers.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::Bytes;
using test::SerializeBitmap;
using test::Slice;

// Palette entry i of the fixture: red i keeps all 240 colours apart.
std::uint32_t FixtureColor(int i) {
  // Green falls as red rises and blue is scrambled by the factor 37. Entry 9 is red 9, green 246
  // and blue 333 & 0xFF = 77, so 0x09F64D.
  return (std::uint32_t(i) << 16) | (std::uint32_t(255 - i) << 8) | std::uint32_t((i * 37) & 0xFF);
}

// The preview pixel at (column, row from the top) is palette colour (c + 7r) mod 240.
int FixtureIndex(int column, int topRow) { return (column + 7 * topRow) % 240; }

// Borrowed images and palette of a document, as the conversion state holds them.
struct DocumentImages {
  // The document receives only pointers to these members, so this object must outlive each
  // document it lends to.
  CPixelImage thumbnail, preview;
  CColorPalette palette;

  explicit DocumentImages(std::uint16_t paletteSize = 240) {
    // A constructor has no result to return, so a palette that cannot be created is reported by
    // throwing.
    if (!palette.Create(paletteSize)) throw std::runtime_error("no palette");
    for (int i = 0; i < paletteSize; ++i) {
      // Beyond 240 entries the colours repeat: entry 240 equals entry 0. A palette of 300
      // therefore holds duplicates at its end.
      const std::uint32_t rgb = FixtureColor(i % 240);
      palette.SetEntry(static_cast<std::uint16_t>(i), rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    test::MakeImage(preview, 160, 140, [](std::int32_t x, std::int32_t top) { return FixtureColor(FixtureIndex(x, top)); });
    test::MakeImage(thumbnail, 40, 40, [](std::int32_t x, std::int32_t top) {
      return std::uint32_t((x * 6) << 16 | (top * 6) << 8 | ((x + top) * 3));
    });
  }

  void Lend(CDrawingDocument& document) const {
    document.thumbnail = &thumbnail;
    document.preview = &preview;
    document.palette = &palette;
  }
};

// The records a document adds to a fresh database, as the database holds them.
struct AddedRecords {
  // When false, records still holds what was added before the failure, which the failure tests
  // count.
  bool ok = false;
  std::vector<Bytes> records;
};

AddedRecords AddDocument(const CDrawingDocument& document) {
  const CFixedClock clock(0);
  CPalmDatabase database(clock);
  AddedRecords added;
  added.ok = document.AddRecords(database);
  // The bytes are copied because the database is local and ends with this function.
  for (const RecordEntry& entry : database.Records()) added.records.emplace_back(entry.bytes, entry.bytes + entry.length);
  return added;
}

AddedRecords AddDocument(const DocumentImages& images, const std::string& name = "untitled",
                         const std::string& note = "") {
  CDrawingDocument document;
  images.Lend(document);
  document.name = name;
  document.note = note;
  return AddDocument(document);
}

TEST(DrawingDocument, SixRecordsOfFixedSizeMakeA29353ByteFile) {
  const DocumentImages images;
  CDrawingDocument document;
  images.Lend(document);
  document.name = "untitled";
  const CFixedClock clock(0);
  CPalmDatabase database(clock);
  ASSERT_TRUE(document.AddRecords(database));
  std::vector<std::int32_t> sizes;
  for (const RecordEntry& entry : database.Records()) sizes.push_back(entry.length);
  // The thumbnail's 2860 bytes are bitmaps of 420, 820 and 1620; the colour table's 960 are 240
  // entries of 4 bytes. The records sum to 29225, and 78 header bytes, six 8-byte list entries and
  // 2 zero bytes bring the file to 29353.
  EXPECT_EQ(sizes, (std::vector<std::int32_t>{164, 2860, 1, 960, 22420, 2820}));
  EXPECT_EQ(database.GetFileSize(), kDocumentFileSize);
}

TEST(DrawingDocument, HeaderRecordHoldsTheNameCutTo63BytesAndTheRecordNumbers) {
  struct Case {
    std::string name;
    std::size_t stored;
  };
  const DocumentImages images;
  for (const Case& c : {Case{"untitled", 8}, Case{std::string(80, 'x'), 63}, Case{std::string(63, 'y'), 63},
                        Case{"", 0}}) {
    const AddedRecords added = AddDocument(images, c.name);
    ASSERT_TRUE(added.ok);
    // Starting from zeros also checks the gap after the name: a name of 63 bytes fills 12 to 74
    // and byte 75 must stay zero.
    Bytes expected(164, 0);
    expected[0] = 0x01;
    std::memcpy(&expected[12], c.name.data(), c.stored);
    // Record numbers 1 to 5 are big-endian 32-bit values from byte 144 on, so only the last byte
    // of each is set. Number 5 lands in byte 163, the end of the record.
    for (std::uint8_t i = 1; i <= 5; ++i) expected[144 + 4 * (i - 1) + 3] = i;
    EXPECT_EQ(added.records[0], expected) << "name of " << c.name.size() << " bytes";
  }
}

TEST(DrawingDocument, ThumbnailRecordChainsTheThreeDepths) {
  const DocumentImages images;
  const AddedRecords added = AddDocument(images);
  ASSERT_TRUE(added.ok);
  const Bytes& record = added.records[1];
  // Width 40, height 40, 10 bytes a row, depth 2, version 1, then the distance to the next bitmap
  // in 4-byte words: 0x69 is 105 words, 420 bytes. In the second header 0xCD is 205 words, 820
  // bytes, leading to 1240.
  EXPECT_EQ(Slice(record, 0, 16), (Bytes{0x00, 0x28, 0x00, 0x28, 0x00, 0x0A, 0x00, 0x00, 0x02, 0x01, 0x00, 0x69, 0, 0, 0, 0}));
  EXPECT_EQ(Slice(record, 420, 16), (Bytes{0x00, 0x28, 0x00, 0x28, 0x00, 0x14, 0x00, 0x00, 0x04, 0x01, 0x00, 0xCD, 0, 0, 0, 0}));
  EXPECT_EQ(Slice(record, 1240, 16), (Bytes{0x00, 0x28, 0x00, 0x28, 0x00, 0x28, 0x00, 0x00, 0x08, 0x02, 0x00, 0x00, 0, 0, 0, 0}));

  // Following the next-depth offsets walks 2 -> 4 -> 8 bits and stops.
  std::vector<std::size_t> starts;
  // Each offset counts from the start of its own bitmap, not of the record, so it is added to the
  // current position; zero ends the chain.
  for (std::size_t at = 0;;) {
    starts.push_back(at);
    const std::size_t words = test::Big16(record, at + 10);
    if (words == 0) break;
    at += 4 * words;
  }
  EXPECT_EQ(starts, (std::vector<std::size_t>{0, 420, 1240}));

  // Each bitmap holds the conversion of the thumbnail at its depth.
  CPalmBitmap two, four, eight;
  ASSERT_TRUE(ConvertTo2Bit(images.thumbnail, two));
  ASSERT_TRUE(ConvertTo4Bit(images.thumbnail, four));
  ASSERT_TRUE(ConvertTo8Bit(images.thumbnail, eight));
  // The 16 header bytes are left out of the comparison because a separately converted bitmap has
  // no next-depth offset set. The 404 bytes are 40 rows of 10 and the 4 zero bytes that close the
  // bitmap.
  EXPECT_EQ(Slice(record, 16, 404), Slice(SerializeBitmap(two), 16, 404));
  EXPECT_EQ(Slice(record, 436, 804), Slice(SerializeBitmap(four), 16, 804));
  EXPECT_EQ(Slice(record, 1256, 1604), Slice(SerializeBitmap(eight), 16, 1604));
}

TEST(DrawingDocument, NoteRecordIsASpaceWhenEmptyAndCutAt61440Bytes) {
  struct Case {
    std::string note;
    Bytes stored;
  };
  // Exactly at the limit the note is kept whole; with one byte more, only that byte is lost. An
  // empty note still gives a record of one byte.
  const std::string full(61440, 'n');
  const Case cases[] = {
      {"", {0x20}},
      {"Hi", {'H', 'i'}},
      {full, Bytes(full.begin(), full.end())},
      {full + "!", Bytes(full.begin(), full.end())},
  };
  const DocumentImages images;
  for (const Case& c : cases) {
    const AddedRecords added = AddDocument(images, "untitled", c.note);
    ASSERT_TRUE(added.ok);
    EXPECT_EQ(added.records[2], c.stored) << "note of " << c.note.size() << " bytes";
  }
}

TEST(DrawingDocument, ColorTableHoldsTheFirst240EntriesAndZeroBeyondThePalette) {
  struct Case {
    std::uint16_t paletteSize;
    int written;
  };
  // With 3 entries the other 237 slots stay zero, their index byte included; with 300 the last 60
  // are left out and the record keeps its 960 bytes.
  for (const Case& c : {Case{240, 240}, Case{3, 3}, Case{300, 240}}) {
    const DocumentImages images(c.paletteSize);
    const AddedRecords added = AddDocument(images);
    ASSERT_TRUE(added.ok) << c.paletteSize;
    Bytes expected(960, 0);
    for (int i = 0; i < c.written; ++i) {
      const std::uint32_t rgb = FixtureColor(i);
      // A slot is the entry's own index followed by red, green and blue.
      expected[4 * i] = static_cast<std::uint8_t>(i);
      expected[4 * i + 1] = static_cast<std::uint8_t>(rgb >> 16);
      expected[4 * i + 2] = static_cast<std::uint8_t>(rgb >> 8);
      expected[4 * i + 3] = static_cast<std::uint8_t>(rgb);
    }
    EXPECT_EQ(added.records[3], expected) << "palette of " << c.paletteSize;
  }
}

TEST(DrawingDocument, PictureRecordIndexesThePreviewTopRowFirst) {
  DocumentImages images;
  // Entry 5 takes the colour of entry 9, and so do the preview's pixels of
  // colour 5: every pixel of that colour is equally near to 5 and 9 and gets
  // the lower index.
  const std::uint32_t nine = FixtureColor(9);
  images.palette.SetEntry(5, nine >> 16, (nine >> 8) & 0xFF, nine & 0xFF);
  // Every pixel is visited, so the direction in which rows are stored does not matter here.
  for (int y = 0; y < 140; ++y)
    for (int x = 0; x < 160; ++x)
      if (images.preview.GetPixel(x, y) == FixtureColor(5)) {
        // Pixels take three bytes, in the order blue, green, red.
        std::uint8_t* pixel = images.preview.Row(y) + 3 * x;
        pixel[0] = nine & 0xFF;
        pixel[1] = (nine >> 8) & 0xFF;
        pixel[2] = nine >> 16;
      }
  const AddedRecords added = AddDocument(images);
  ASSERT_TRUE(added.ok);
  const Bytes& record = added.records[4];
  EXPECT_EQ(Slice(record, 0, 16), (Bytes{0x00, 0xA0, 0x00, 0x8C, 0x00, 0xA0, 0x00, 0x00, 0x08, 0x02, 0, 0, 0, 0, 0, 0}));
  Bytes expected;
  for (int r = 0; r < 140; ++r)
    for (int c = 0; c < 160; ++c) {
      // Pixels drawn with colour 9 and those recoloured from 5 now look the same, and both must be
      // stored as 5.
      const int index = FixtureIndex(c, r);
      expected.push_back(static_cast<std::uint8_t>(index == 9 ? 5 : index));
    }
  EXPECT_EQ(Slice(record, 16, 22400), expected);
  // The 22400 pixel bytes are already a multiple of four, yet four zero bytes still follow them.
  EXPECT_EQ(Slice(record, 22416, 4), Bytes(4, 0));
}

TEST(DrawingDocument, LayerRecordIsAnEmptyOneBitPage) {
  const DocumentImages images;
  const AddedRecords added = AddDocument(images);
  ASSERT_TRUE(added.ok);
  // 160 x 140 at 1 bit gives 0x14 = 20 bytes a row, so 16 + 2800 + 4 = 2820 bytes, all zero after
  // the header.
  Bytes expected = {0x00, 0xA0, 0x00, 0x8C, 0x00, 0x14, 0x00, 0x00, 0x01, 0x01, 0, 0, 0, 0, 0, 0};
  expected.resize(2820, 0);
  EXPECT_EQ(added.records[5], expected);
}

TEST(DrawingDocument, AFailingRecordStopsTheRestAndKeepsTheOnesBefore) {
  const DocumentImages images;
  CDrawingDocument document;
  images.Lend(document);
  document.name = "untitled";
  // Let every allocation fail in turn: each record must be able to fail on
  // its own, and a failure adds nothing after it.
  std::set<std::size_t> failedAt;
  // Each round lets one more allocation succeed before the rest fail, until the whole document
  // fits. The bound of 100 only keeps a document that never succeeds from looping forever.
  for (long allowed = 0;; ++allowed) {
    ASSERT_LT(allowed, 100) << "never succeeds";
    CAllocationFailure limit(allowed);
    const AddedRecords added = AddDocument(document);
    if (added.ok) {
      EXPECT_EQ(added.records.size(), 6u);
      break;
    }
    // The number of records present is the index of the one that failed. The set must end up
    // holding 0 to 5, so each of the six has failed at least once.
    failedAt.insert(added.records.size());
  }
  EXPECT_EQ(failedAt, (std::set<std::size_t>{0, 1, 2, 3, 4, 5}));
}

TEST(DrawingDocument, RefusesMissingOrMisshapenInputs) {
  const DocumentImages images;
  CPixelImage small;
  // One row short of the 40 x 40 thumbnail.
  test::MakeImage(small, 40, 39, [](std::int32_t, std::int32_t) { return 0u; });
  struct Case {
    const char* what;
    const CPixelImage* thumbnail;
    const CPixelImage* preview;
    const CColorPalette* palette;
  };
  // Each case spoils one input and leaves the other two usable, so a refusal can only come from
  // that input. The last passes a valid image of the wrong size, 40 x 40 where 160 x 140 is
  // needed.
  for (const Case& c : {Case{"no thumbnail", nullptr, &images.preview, &images.palette},
                        Case{"no preview", &images.thumbnail, nullptr, &images.palette},
                        Case{"no palette", &images.thumbnail, &images.preview, nullptr},
                        Case{"40 x 39 thumbnail", &small, &images.preview, &images.palette},
                        Case{"thumbnail as preview", &images.thumbnail, &images.thumbnail, &images.palette}}) {
    CDrawingDocument document;
    document.thumbnail = c.thumbnail;
    document.preview = c.preview;
    document.palette = c.palette;
    const AddedRecords added = AddDocument(document);
    EXPECT_FALSE(added.ok) << c.what;
    // Not even the header record may be added, though it holds no image data: the inputs must be
    // checked before the first record.
    EXPECT_TRUE(added.records.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tavrel
