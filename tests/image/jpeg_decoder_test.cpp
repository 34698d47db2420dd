#include <cstdio>
#include <cstdlib>

#include "image/decoders/format_table.h"
#include "image/decoders/private/exif_orientation.h"
#include "image/picture_file.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/image/sink_test_support.h"
#include "tests/support/test_support.h"

namespace tavrel::test {
namespace {

TEST(JpegCorpus, ClassicImagesMatchTheLibrarysOwnDecoding) {
  TAVREL_REQUIRE_CORPUS("jpeg/testorig.jpg");
  for (const char* name : {"testorig", "testimgari", "testimgint"}) {
    SCOPED_TRACE(name);
    const LoadResult result = LoadPath(CorpusPath(std::string("jpeg/") + name + ".jpg"));
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_TRUE(SamePixels(result.picture, ReadPngReference(CorpusPath(std::string("jpeg/") + name + ".png"))));
  }
}

TEST(JpegCorpus, TwelveBitSamplesAreRefused) {
  TAVREL_REQUIRE_CORPUS("jpeg/monkey12.jpg");
  const LoadResult result = LoadPath(CorpusPath("jpeg/monkey12.jpg"));
  EXPECT_FALSE(result.loaded);
  EXPECT_EQ(result.error, "unsupported: JPEG with 12-bit samples");
}

// Blocks of one colour each, 3 across and 2 down, and their colours.
constexpr std::uint32_t kBlockColors[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
enum Block { A, B, C, D, E, F };

// True when `picture` is `across` x `down` blocks of `side` x `length`
// pixels, each near the colour `blocks` gives it (in reading order).
::testing::AssertionResult BlocksAre(const RgbPicture& picture, std::int32_t across, std::int32_t down,
                                     std::int32_t side, std::int32_t length, const std::vector<Block>& blocks) {
  if (picture.width != side * across || picture.height != length * down)
    return ::testing::AssertionFailure() << "size " << picture.width << " x " << picture.height;
  for (std::int32_t by = 0; by < down; ++by)
    for (std::int32_t bx = 0; bx < across; ++bx) {
      const std::uint32_t got = picture.At(side * bx + side / 2, length * by + length / 2);
      const std::uint32_t want = kBlockColors[blocks[by * across + bx]];
      for (int shift = 0; shift < 24; shift += 8) {
        const int delta = static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF);
        if (delta < -3 || delta > 3)
          return ::testing::AssertionFailure() << "block (" << bx << ", " << by << ") is " << std::hex << got
                                               << ", expected " << want;
      }
    }
  return ::testing::AssertionSuccess();
}

TEST(JpegOrientation, EveryExifOrientationIsShownUpright) {
  // Stored:  A B C     each orientation's upright picture, as viewers show it
  //          D E F
  struct Case {
    int orientation;
    std::int32_t across, down;
    std::vector<Block> blocks;
  };
  const Case cases[] = {
      {1, 3, 2, {A, B, C, D, E, F}}, {2, 3, 2, {C, B, A, F, E, D}}, {3, 3, 2, {F, E, D, C, B, A}},
      {4, 3, 2, {D, E, F, A, B, C}}, {5, 2, 3, {A, D, B, E, C, F}}, {6, 2, 3, {D, A, E, B, F, C}},
      {7, 2, 3, {F, C, E, B, D, A}}, {8, 2, 3, {C, F, B, E, A, D}},
  };
  // Blocks 8 wide and 48 high: 96 stored rows, more than the decoder buffers at once.
  const RgbPicture stored = MakeRgb(24, 96, [](int x, int y) { return kBlockColors[(y / 48) * 3 + x / 8]; });
  for (const Case& c : cases)
    for (bool bigEndian : {false, true}) {
      SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (bigEndian ? " MM" : " II"));
      JpegOptions options;
      options.app1 = ExifWithOrientation(c.orientation, bigEndian);
      options.progressive = c.orientation % 2 == 0;  // the buffered and direct paths under both modes
      const LoadResult result = LoadBytes(EncodeJpeg(stored, options));
      ASSERT_TRUE(result.rendered) << result.error;
      const bool turned = SwapsSides(c.orientation);
      EXPECT_TRUE(BlocksAre(result.picture, c.across, c.down, turned ? 48 : 8, turned ? 8 : 48, c.blocks));
    }
}

// A JPEG of a width x height stored picture whose every pixel differs from
// its neighbours, tagged with `orientation`.
struct DrawCase {
  const char* what;
  std::int32_t width, height;  // stored
  int orientation;
  J_COLOR_SPACE space = JCS_RGB;
  bool progressive = false;
  bool adobe = true;  // CMYK stored inverted, as Adobe files are
};

std::vector<std::uint8_t> EncodeDrawCase(const DrawCase& c) {
  JpegOptions options;
  options.space = c.space;
  options.progressive = c.progressive;
  options.adobeMarker = c.adobe;
  if (c.orientation != kUpright) options.app1 = ExifWithOrientation(c.orientation, false);
  const auto color = [](int x, int y) {
    return static_cast<std::uint32_t>((x * 7 & 0xFF) << 16 | (y * 5 & 0xFF) << 8 | ((x ^ y) & 0xFF));
  };
  const RgbPicture picture = MakeRgb(c.width, c.height, color);
  if (c.space != JCS_CMYK) return EncodeJpeg(picture, options);
  return EncodeJpeg(picture, options, [&](int x, int y) { return color(x, y) << 8 | (y * 3 & 0xFF); });
}

// Against the picture Decode draws, which keeps it in an image and so has
// the rows written straight there: the counting sink keeps no rows, so its
// pixels go through the decoder's own buffer.
TEST(JpegDraw, EveryVariantPutsEachPixelOnce) {
  const DrawCase cases[] = {
      {"upright", 70, 90, 1}, {"mirrored", 70, 90, 2}, {"half round", 70, 90, 3}, {"flipped", 70, 90, 4},
      {"transposed", 70, 90, 5}, {"quarter clockwise", 70, 90, 6}, {"transversed", 70, 90, 7},
      {"quarter anticlockwise", 70, 90, 8},
      {"progressive", 70, 90, 1, JCS_RGB, true}, {"progressive turned", 70, 90, 6, JCS_RGB, true},
      {"grey", 70, 90, 1, JCS_GRAYSCALE}, {"grey turned", 70, 90, 5, JCS_GRAYSCALE},
      {"Adobe CMYK", 70, 90, 1, JCS_CMYK}, {"plain CMYK", 70, 90, 1, JCS_CMYK, false, false},
      {"CMYK mirrored", 70, 90, 2, JCS_CMYK},
      {"CMYK turned", 70, 90, 7, JCS_CMYK}, {"YCCK", 70, 90, 3, JCS_YCCK},
      // Wider than the buffer's 8 MB holds 64 rows of: shorter batches, and shorter runs when turned.
      {"wide", 50000, 100, 1}, {"wide mirrored", 45000, 70, 2}, {"wide turned", 50000, 100, 6}, {"wide CMYK turned", 40000, 70, 8, JCS_CMYK},
      {"one column", 1, 70, 1}, {"one column turned", 1, 70, 6}, {"one row turned", 70, 1, 8},
      {"odd half round", 17, 9, 3}, {"odd transversed", 17, 9, 7},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::uint8_t> bytes = EncodeDrawCase(c);
    const auto decoder = FormatNamed("JPEG")->makeDecoder(CPictureBytes(bytes));
    const Result<PictureSize> size = decoder->ReadHeader();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size->width, SwapsSides(c.orientation) ? c.height : c.width);
    CPixelImage reference;
    ASSERT_TRUE(reference.Create(size->width, size->height));
    ASSERT_TRUE(decoder->Decode(reference).ok());
    ExpectDrawsEachPixelOnce(*decoder, reference);
  }
}

TEST(JpegDraw, ACutFileIsTruncatedWhicheverWayItIsDrawn) {
  for (const DrawCase& c : {DrawCase{"upright", 70, 90, 1}, DrawCase{"turned", 70, 90, 6}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = EncodeDrawCase(c);
    bytes.resize(bytes.size() * 2 / 3);
    const auto decoder = FormatNamed("JPEG")->makeDecoder(CPictureBytes(bytes));
    const Result<PictureSize> size = decoder->ReadHeader();
    ASSERT_TRUE(size.ok());
    CCountingSink sink(size->width, size->height);
    EXPECT_EQ(decoder->Draw(sink).kind(), StatusKind::kTruncated);
    CPixelImage image;
    ASSERT_TRUE(image.Create(size->width, size->height));
    EXPECT_EQ(decoder->Decode(image).kind(), StatusKind::kTruncated);
  }
}

TEST(JpegOrientation, UnreadableOrOutOfRangeTagsLeaveThePictureAsStored) {
  std::vector<std::uint8_t> cut = ExifWithOrientation(6, false);
  cut.resize(cut.size() - 8);  // the orientation entry runs past the block
  std::vector<std::uint8_t> nine = ExifWithOrientation(9, true);
  std::vector<std::uint8_t> astray = ExifWithOrientation(6, false);
  astray[6 + 4] = 0xF0;  // the directory offset points far outside
  for (const auto& payload : {cut, nine, astray}) EXPECT_EQ(ReadExifOrientation(payload), kUpright);
  EXPECT_EQ(ReadExifOrientation(ExifWithOrientation(8, true)), 8);
}

// `jpeg` with APP1 segments holding `payloads` inserted after its start marker.
std::vector<std::uint8_t> WithApp1Segments(std::vector<std::uint8_t> jpeg, const std::vector<std::vector<std::uint8_t>>& payloads) {
  std::vector<std::uint8_t> segments;
  for (const auto& payload : payloads) {
    const std::size_t length = payload.size() + 2;
    segments.insert(segments.end(), {0xFF, 0xE1, std::uint8_t(length >> 8), std::uint8_t(length)});
    segments.insert(segments.end(), payload.begin(), payload.end());
  }
  jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
  return jpeg;
}

TEST(JpegOrientation, TheFirstExifSegmentDecidesAndOtherApp1SegmentsAreSkipped) {
  std::vector<std::uint8_t> xmp(65000, 'x');
  const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
  std::copy(kXmp, kXmp + sizeof kXmp, xmp.begin());
  const std::vector<std::uint8_t> plain = EncodeJpeg(MakeRgb(16, 8, [](int x, int) { return x < 8 ? 0xFF0000u : 0xFFu; }), {});
  struct Case {
    const char* what;
    std::vector<std::vector<std::uint8_t>> segments;
    bool turned;
  };
  const Case cases[] = {
      {"after other segments", {xmp, xmp, xmp, ExifWithOrientation(6, false)}, true},
      {"before a second EXIF", {xmp, ExifWithOrientation(6, true), ExifWithOrientation(1, true)}, true},
      {"upright before a turned one", {ExifWithOrientation(1, false), ExifWithOrientation(8, false)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LoadResult result = LoadBytes(WithApp1Segments(plain, c.segments));
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_EQ(result.picture.width, c.turned ? 8 : 16);
  }
  std::vector<std::uint8_t> cut = WithApp1Segments(plain, {xmp});
  cut.resize(1000);
  EXPECT_EQ(LoadBytes(cut).kind, StatusKind::kTruncated);
}

// `jpeg` (progressive) with its first scan sent `extra` more times straight
// after it. A first scan sets its coefficients whatever they held, so the
// pixels stay the same.
std::vector<std::uint8_t> WithFirstScanRepeated(const std::vector<std::uint8_t>& jpeg, int extra) {
  std::size_t start = 0;
  while (!(jpeg[start] == 0xFF && jpeg[start + 1] == 0xDA)) ++start;
  std::size_t end = start + 2;
  while (!(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] < 0xD0 || jpeg[end + 1] > 0xD7))) ++end;
  std::vector<std::uint8_t> repeated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  for (int i = 0; i < extra; ++i) repeated.insert(repeated.end(), jpeg.begin() + start, jpeg.begin() + end);
  repeated.insert(repeated.end(), jpeg.begin() + end, jpeg.end());
  return repeated;
}

TEST(JpegDamage, ScansSweepingTheBlocksTooOftenAreRefused) {
  // libjpeg's grey progressive script is 6 scans, each over every block.
  JpegOptions grey;
  grey.space = JCS_GRAYSCALE;
  grey.progressive = true;
  const std::vector<std::uint8_t> jpeg = EncodeJpeg(MakeRgb(64, 48, [](int x, int y) { return 0x010101u * ((x * y) & 0xFF); }), grey);
  const LoadResult plain = LoadBytes(jpeg);
  ASSERT_TRUE(plain.rendered) << plain.error;
  const LoadResult most = LoadBytes(WithFirstScanRepeated(jpeg, 10));
  ASSERT_TRUE(most.rendered) << most.error;
  EXPECT_TRUE(SamePixels(most.picture, plain.picture));
  const LoadResult beyond = LoadBytes(WithFirstScanRepeated(jpeg, 11));
  EXPECT_EQ(beyond.error, "unsupported: JPEG needing more than 16 passes over its blocks");
}

TEST(JpegMemory, AFileOfSeveralScansNeedsItsCoefficientsBesideTheImage) {
  // 64 x 48 without subsampling: 3 x 8 x 6 blocks of 64 two-byte coefficients.
  const RgbPicture picture = MakeRgb(64, 48, [](int x, int y) { return static_cast<std::uint32_t>(x * 4 + y * 1024); });
  JpegOptions progressive;
  progressive.progressive = true;
  for (const bool several : {false, true}) {
    const std::vector<std::uint8_t> jpeg = EncodeJpeg(picture, several ? progressive : JpegOptions{});
    const Result<CPictureFile> file = DecodePictureBytes(jpeg);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->MemoryNeed(true), jpeg.size() + 64 * 3 * 48 + (several ? 3 * 8 * 6 * 64 * 2 : 0)) << several;
  }
}

TEST(JpegColor, CmykAndGreyBecomeTheirColors) {
  // Cyan, magenta, yellow, black and no ink, and their colours.
  const std::uint32_t inks[6] = {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, 0x80000000};
  const std::vector<Block> expected = {A, B, C, D, E, F};
  struct Case {
    const char* name;
    J_COLOR_SPACE space;
    bool adobe;
  };
  for (const Case& c : {Case{"CMYK", JCS_CMYK, false}, Case{"Adobe CMYK", JCS_CMYK, true}, Case{"YCCK", JCS_YCCK, true}}) {
    SCOPED_TRACE(c.name);
    JpegOptions options;
    options.space = c.space;
    options.adobeMarker = c.adobe;
    const auto bytes = EncodeJpeg(MakeRgb(24, 16, [](int, int) { return 0u; }), options,
                                  [&](int x, int y) { return inks[(y / 8) * 3 + x / 8]; });
    const LoadResult result = LoadBytes(bytes);
    ASSERT_TRUE(result.rendered) << result.error;
    const RgbPicture& p = result.picture;
    const std::uint32_t want[6] = {0x00FFFF, 0xFF00FF, 0xFFFF00, 0x000000, 0xFFFFFF, 0x7FFFFF};
    for (int i = 0; i < 6; ++i) {
      const std::uint32_t got = p.At(8 * (i % 3) + 4, 8 * (i / 3) + 4);
      for (int shift = 0; shift < 24; shift += 8)
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want[i] >> shift) & 0xFF), 3)
            << "block " << i << " is " << std::hex << got;
    }
  }
  JpegOptions grey;
  grey.space = JCS_GRAYSCALE;
  const LoadResult result = LoadBytes(EncodeJpeg(MakeRgb(16, 8, [](int x, int) { return x < 8 ? 0x40u : 0xC0u; }), grey));
  ASSERT_TRUE(result.rendered) << result.error;
  EXPECT_NEAR(static_cast<int>(result.picture.At(4, 4) & 0xFF), 0x40, 2);
  EXPECT_EQ(result.picture.At(12, 4), (result.picture.At(12, 4) & 0xFF) * 0x010101u) << "grey stays grey";
}

TEST(JpegDamage, CutFilesAreTruncatedAndOtherWarningsAreNot) {
  const RgbPicture picture = MakeRgb(64, 48, [](int x, int y) { return static_cast<std::uint32_t>(x * 4 + y * 1024); });
  JpegOptions progressive;
  progressive.progressive = true;
  for (const auto& whole : {EncodeJpeg(picture, {}), EncodeJpeg(picture, progressive)}) {
    std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() * 2 / 3));
    EXPECT_EQ(LoadBytes(cut).error, "truncated");
    // A few junk bytes before the end marker draw a warning but the picture is whole.
    std::vector<std::uint8_t> junk = whole;
    junk.insert(junk.end() - 2, {0x12, 0x34, 0x56});
    const LoadResult result = LoadBytes(junk);
    EXPECT_TRUE(result.rendered) << result.error;
  }
}

TEST(JpegDamage, AHugeFrameWithATinyBodyStopsAtTheEndOfTheData) {
  // The frame says 8000 x 8000 (within the limits, and within the working
  // memory a progressive one needs) but the file holds the scan of an 8 x 8
  // picture. A sequential scan needs two bits a block at
  // the least, so the load stops at the header; a progressive one can say
  // more in less and is decoded, but must stop at the end, not draw on.
  for (const bool progressive : {false, true}) {
    JpegOptions options;
    options.progressive = progressive;
    std::vector<std::uint8_t> bytes = EncodeJpeg(MakeRgb(8, 8, [](int, int) { return 0x808080u; }), options);
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i)
      if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) {
        bytes[i + 5] = 8000 >> 8, bytes[i + 6] = 8000 & 0xFF, bytes[i + 7] = 8000 >> 8, bytes[i + 8] = 8000 & 0xFF;
        break;
      }
    bytes.resize(bytes.size() - 2);  // and no end marker
    const LoadResult result = LoadBytes(bytes);
    EXPECT_EQ(result.loaded, progressive);
    EXPECT_EQ(result.error, "truncated");
  }
}

}  // namespace
}  // namespace tavrel::test
