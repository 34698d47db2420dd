// The written drawing document as real peers read it: Perl's Palm::PDB for
// the container, netpbm's palmtopnm for the bitmaps inside the records.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "color/octree.h"
#include "color/palette.h"
#include "color/system_palette.h"
#include "image/resample.h"
#include "palm/clock.h"
#include "palm/drawing_document.h"
#include "tests/palm/palm_test_helpers.h"
#include "tests/support/peer_tools.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::Bytes;

constexpr std::int64_t kWrittenAt = 1234567890;  // 2009-02-13 23:31:30 UTC
constexpr char kDocumentName[] = "Peer check";

using test::Pnm;
using test::PdbListing;

// The images and palette of one document, made the way a load makes them:
// picture -> preview -> thumbnail, adaptive palette, thumbnail snapped.
struct DocumentImages {
  CPixelImage thumbnail, preview;
  std::unique_ptr<CColorPalette> palette;
};

// A picture slightly wider than 8:7, so the preview is a centred crop, in
// smooth gradients with hard-edged bands: more colours than the palette
// holds, so the quantizer has to merge.
void MakeDocumentImages(DocumentImages& images) {
  CPixelImage picture;
  test::MakeImage(picture, 1001, 860, [](std::int32_t x, std::int32_t top) {
    const std::uint32_t red = x * 255 / 1000, green = top * 255 / 859;
    const std::uint32_t blue = ((x / 50 + top / 43) % 2) ? 230 : (x + top) % 256;
    return red << 16 | green << 8 | blue;
  });
  ASSERT_TRUE(images.preview.Create(kPreviewWidth, kPreviewHeight));
  ASSERT_TRUE(images.thumbnail.Create(kThumbnailSide, kThumbnailSide));
  ASSERT_TRUE(test::SumPreview(picture, images.preview));
  ASSERT_TRUE(MakeThumbnail(images.preview, images.thumbnail));
  images.palette = QuantizePreview(images.preview);
  ASSERT_NE(images.palette, nullptr);
  SnapThumbnail(images.thumbnail);
}

// Builds and writes one drawing document, then lets the peers at it.
class WrittenDocument : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_images = new DocumentImages;
    MakeDocumentImages(*s_images);
    CDrawingDocument document;
    document.name = kDocumentName;
    document.thumbnail = &s_images->thumbnail;
    document.preview = &s_images->preview;
    document.palette = s_images->palette.get();
    const CFixedClock clock(kWrittenAt);
    CPalmDatabase database(clock);
    database.SetCreator(kDocumentCreator);
    database.SetType(kDocumentType);
    database.SetName(document.name.c_str());
    ASSERT_TRUE(document.AddRecords(database));
    s_file = new Bytes(database.GetFileSize());
    database.WriteTo(s_file->data());
    s_folder = new test::CTempFolder;
    test::WriteFileBytes(*s_folder / "document.pdb", *s_file);
  }

  static void TearDownTestSuite() {
    delete s_folder;
    delete s_file;
    delete s_images;
  }

  static std::filesystem::path Path(const std::string& name) { return *s_folder / name; }

  // Palm::PDB's listing; with extract, also record<i>.bin in the folder.
  static PdbListing ReadWithPalmPdb(bool extract) {
    PdbListing listing = test::ReadWithPalmPdb(Path("document.pdb"), extract ? s_folder->path() : std::filesystem::path());
    EXPECT_TRUE(listing.loaded) << listing.error;
    return listing;
  }

  static Pnm Decode(const std::filesystem::path& bitmap, int rendition = 1) {
    return test::DecodeWithPalmtopnm(bitmap, rendition);
  }

  void SetUp() override {
    if (const std::string missing = test::MissingPeers(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_NE(s_file, nullptr);
  }

  static inline DocumentImages* s_images = nullptr;
  static inline Bytes* s_file = nullptr;
  static inline test::CTempFolder* s_folder = nullptr;
};

// The top-down colour samples of a 24-bit image, red, green, blue.
std::vector<int> RgbSamples(const CPixelImage& image) {
  std::vector<int> samples;
  for (int top = 0; top < image.height; ++top)
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t bgr = image.GetPixel(x, image.height - 1 - top);
      samples.insert(samples.end(), {int(bgr >> 16), int((bgr >> 8) & 0xFF), int(bgr & 0xFF)});
    }
  return samples;
}

std::size_t DistinctColors(const std::vector<int>& rgbSamples) {
  std::set<std::vector<int>> distinct;
  for (std::size_t i = 0; i + 2 < rgbSamples.size(); i += 3)
    distinct.insert({rgbSamples[i], rgbSamples[i + 1], rgbSamples[i + 2]});
  return distinct.size();
}

TEST_F(WrittenDocument, PalmPdbReadsTheContainer) {
  ASSERT_EQ(s_file->size(), kDocumentFileSize);
  const PdbListing listing = ReadWithPalmPdb(false);
  EXPECT_EQ(listing.fields.at("name"), kDocumentName);
  EXPECT_EQ(listing.fields.at("type"), "Show");
  EXPECT_EQ(listing.fields.at("creator"), "ZKPR");
  EXPECT_EQ(listing.fields.at("ctime"), std::to_string(kWrittenAt));
  // r is the first draw of the classic generator seeded with the write's second.
  const std::uint32_t r = ((std::uint32_t(kWrittenAt) * 214013u + 2531011u) >> 16) & 0x7FFF;
  EXPECT_EQ(listing.fields.at("seed"), std::to_string(r));
  EXPECT_EQ(listing.fields.at("records"), "6");
  const std::vector<long> sizes = {164, 2860, 1, 960, 22420, 2820};
  const long base = ((r + 1) << 9) & 0xFFFFFF;
  ASSERT_EQ(listing.records.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(listing.records[i], (std::vector<long>{sizes[i], base + long(i) + 1, 0})) << "record " << i;
}

TEST_F(WrittenDocument, PalmtopnmDecodesTheThumbnailAtAllThreeDepths) {
  ReadWithPalmPdb(true);
  // Grey renditions decode to maxval - level; the level is the inverted grey
  // g = blue/4 + green/2 + red/8 cut to the depth.
  struct Case {
    int rendition;
    char kind;
    int maxval;
    int shift;  // grey bits dropped
  };
  const std::vector<int> thumbnail = RgbSamples(s_images->thumbnail);
  for (const Case& c : {Case{1, '5', 3, 6}, Case{2, '5', 15, 4}}) {
    const Pnm pnm = Decode(Path("record1.bin"), c.rendition);
    ASSERT_EQ(pnm.kind, c.kind) << "rendition " << c.rendition;
    EXPECT_EQ(pnm.width, 40);
    EXPECT_EQ(pnm.height, 40);
    EXPECT_EQ(pnm.maxval, c.maxval);
    std::vector<int> expected;
    for (std::size_t i = 0; i < thumbnail.size(); i += 3)
      expected.push_back(((thumbnail[i + 2] >> 2) + (thumbnail[i + 1] >> 1) + (thumbnail[i] >> 3)) >> c.shift);
    EXPECT_EQ(pnm.samples, expected) << "rendition " << c.rendition;
  }
  // palmtopnm reads 8-bit bitmaps without a colour table through the system palette.
  const Pnm eight = Decode(Path("record1.bin"), 3);
  ASSERT_EQ(eight.kind, '6');
  EXPECT_EQ(eight.width, 40);
  EXPECT_EQ(eight.height, 40);
  EXPECT_EQ(eight.samples, thumbnail);
  EXPECT_GT(DistinctColors(thumbnail), 20u) << "the thumbnail should use many system colours";
  EXPECT_EQ(Decode(Path("record1.bin"), 4).kind, 0) << "the family has three renditions";
}

TEST_F(WrittenDocument, PalmtopnmDecodesAnEmptyDrawingLayer) {
  ReadWithPalmPdb(true);
  const Pnm layer = Decode(Path("record5.bin"));
  ASSERT_EQ(layer.kind, '4');
  EXPECT_EQ(layer.width, 160);
  EXPECT_EQ(layer.height, 140);
  EXPECT_EQ(layer.samples, std::vector<int>(160 * 140, 0));
}

// palmtopnm's built-in 8-bit map knows only indices 0..230 and 255, so the
// picture is decoded from a copy that carries record 3's 240 entries as its
// own colour table: flag 0x4000, a 16-bit entry count, then the entries
// (index, red, green, blue) between the header and the rows.
TEST_F(WrittenDocument, PictureReadThroughTheColorTableIsThePreview) {
  ReadWithPalmPdb(true);
  const Bytes picture = test::ReadFileBytes(Path("record4.bin"));
  const Bytes colors = test::ReadFileBytes(Path("record3.bin"));
  ASSERT_EQ(picture.size(), 22420u);
  ASSERT_EQ(colors.size(), 960u);
  constexpr std::size_t kHeader = 16, kCount = 2;
  Bytes withTable(picture.size() + kCount + colors.size());
  std::memcpy(withTable.data(), picture.data(), kHeader);
  withTable[6] |= 0x40;
  withTable[kHeader] = 0x00;
  withTable[kHeader + 1] = 0xF0;
  std::memcpy(withTable.data() + kHeader + kCount, colors.data(), colors.size());
  std::memcpy(withTable.data() + kHeader + kCount + colors.size(), picture.data() + kHeader, picture.size() - kHeader);
  test::WriteFileBytes(Path("picture-with-table.bin"), withTable);

  const Pnm pnm = Decode(Path("picture-with-table.bin"));
  ASSERT_EQ(pnm.kind, '6');
  EXPECT_EQ(pnm.width, 160);
  EXPECT_EQ(pnm.height, 140);
  const std::vector<int> preview = RgbSamples(s_images->preview);
  EXPECT_EQ(pnm.samples, preview);
  // The check means something only when the picture uses much of the palette.
  EXPECT_GT(DistinctColors(preview), 200u);
}

}  // namespace
}  // namespace tavrel
