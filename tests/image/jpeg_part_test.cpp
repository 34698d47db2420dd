// A JPEG drawn into a sink that needs only part of the picture decodes that
// part alone (cropped columns, skipped rows), with the pixels of a full
// decode, for every orientation and every kind of file. Every kind the
// library reads can be cut and skipped, progressive and arithmetic-coded
// ones included: none needs the whole decode, which the bound on where
// pixels are put holds it to.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/decoders/private/exif_orientation.h"
#include "image/decoders/format_table.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/image/sink_test_support.h"

namespace tavrel::test {
namespace {

// Colours that change in every pixel, red and blue apart from green, so
// that subsampled colour upsampled at a false edge would show.
RgbPicture BusyPicture(std::int32_t width, std::int32_t height) {
  return MakeRgb(width, height, [](int x, int y) {
    return static_cast<std::uint32_t>((x * 7 + y) & 0xFF) << 16 | static_cast<std::uint32_t>((y * 5) & 0xFF) << 8 |
           static_cast<std::uint32_t>((x ^ (y * 3)) & 0xFF);
  });
}

struct Variant {
  const char* what;
  int lumaColumns, lumaRows;
  bool progressive = false;
  bool arithmetic = false;
  J_COLOR_SPACE space = JCS_RGB;
};

constexpr Variant kVariants[] = {
    {"4:2:0", 2, 2},        {"4:2:2", 2, 1},      {"4:4:0", 1, 2},
    {"4:4:4", 1, 1},        {"4:1:1", 4, 1},      {"progressive 4:2:0", 2, 2, true},
    {"arithmetic 4:2:0", 2, 2, false, true},      {"progressive arithmetic 4:2:2", 2, 1, true, true},
    {"grey", 1, 1, false, false, JCS_GRAYSCALE},  {"CMYK 4:2:0", 2, 2, false, false, JCS_CMYK},
};

std::vector<std::uint8_t> EncodeVariant(const RgbPicture& picture, const Variant& v, int orientation) {
  JpegOptions options;
  options.space = v.space;
  options.progressive = v.progressive;
  options.arithmetic = v.arithmetic;
  options.lumaColumns = v.space == JCS_GRAYSCALE ? 1 : v.lumaColumns;
  options.lumaRows = v.space == JCS_GRAYSCALE ? 1 : v.lumaRows;
  if (orientation != kUpright) options.app1 = ExifWithOrientation(orientation, false);
  if (v.space != JCS_CMYK) return EncodeJpeg(picture, options);
  return EncodeJpeg(picture, options, [&](int x, int y) { return picture.At(x, y) << 8 | ((x + y) & 0xFF); });
}

// Draws `jpeg` whole and into an area sink for each of `areas`, the run
// having `workers` worker threads; expects the area's pixels as decoded
// whole, nothing put twice, puts no further than `margin` pixels outside
// the area (the library's alignment and the edges the upsampling needs),
// from `expectedThreads` threads.
void ExpectPartsDecodeAlone(const std::vector<std::uint8_t>& jpeg, const std::vector<PixelRect>& areas,
                            std::int32_t margin, unsigned workers, std::size_t expectedThreads) {
  const auto decoder = FormatNamed("JPEG")->makeDecoder(CPictureBytes(jpeg));
  const Result<PictureSize> size = decoder->ReadHeader();
  ASSERT_TRUE(size.ok()) << size.status().reason();
  CPixelImage whole;
  ASSERT_TRUE(whole.Create(size->width, size->height));
  ASSERT_TRUE(decoder->Decode(whole).ok());
  const CWorkerBudgetScope budget(workers);
  for (const PixelRect& area : areas) {
    SCOPED_TRACE(testing::Message() << "area " << area.x << "," << area.y << " " << area.width << "x" << area.height);
    CAreaSink sink(size->width, size->height, area);
    ASSERT_TRUE(decoder->Draw(sink).ok());
    EXPECT_EQ(sink.Problems(whole), "");
    const PixelRect put = sink.Bounds();
    EXPECT_GE(put.x, area.x - margin);
    EXPECT_GE(put.y, area.y - margin);
    EXPECT_LE(put.x + put.width, area.x + area.width + margin);
    EXPECT_LE(put.y + put.height, area.y + area.height + margin);
    EXPECT_EQ(sink.ThreadCount(), area.width > 0 && area.height > 0 ? expectedThreads : 0);
  }
}

TEST(JpegPart, EveryOrientationAndKindDecodesItsPartAsTheWholeDecodeDoes) {
  // Odd sides, so that the last MCUs are partial.
  const RgbPicture stored = BusyPicture(203, 157);
  for (const Variant& v : kVariants)
    for (int orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << v.what << ", orientation " << orientation);
      const bool turned = SwapsSides(orientation);
      const std::int32_t w = turned ? stored.height : stored.width, h = turned ? stored.width : stored.height;
      const std::vector<PixelRect> areas = {
          {32, 48, 64, 32},         // starts on whole MCUs
          {37, 21, 50, 33},         // starts inside them
          {w - 45, h - 30, 45, 30},  // reaches the far edges
          {w - 1, h - 1, 1, 1},      // the last pixel alone
          {0, 60, w, 17},            // a band of whole rows
          {90, 0, 3, h},             // a band of whole columns
          {0, 0, w, h},              // the whole picture
          {5, 5, 0, 0},              // nothing
      };
      // Two iMCUs of 4:1:1 (the widest): one for the alignment, one before it.
      ExpectPartsDecodeAlone(EncodeVariant(stored, v, orientation), areas, 64, 0, 1);
    }
}

TEST(JpegPart, ALargePictureOnTwoThreadsPutsEachPixelOnceAsDecodedWhole) {
  // Above the size at which a second session pays, with a share of two
  // workers or more: the lower rows come from a second thread, the upper
  // from this one. A file of several scans (progressive) stays on one, and
  // so does a picture whose share is a single worker.
  const RgbPicture stored = BusyPicture(1280, 913);
  struct Case {
    Variant variant;
    int orientation;
    unsigned workers;
    std::size_t threads;
  };
  const Case cases[] = {
      {{"4:2:0", 2, 2}, 1, 8, 2},
      {{"4:2:2", 2, 1}, 3, 8, 2},
      {{"4:2:0", 2, 2}, 6, 2, 2},
      {{"CMYK 4:4:4", 1, 1, false, false, JCS_CMYK}, 8, 8, 2},
      {{"arithmetic 4:2:0", 2, 2, false, true}, 2, 8, 2},
      {{"progressive 4:2:0", 2, 2, true}, 1, 8, 1},
      {{"4:2:0", 2, 2}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant.what << ", orientation " << c.orientation);
    const bool turned = SwapsSides(c.orientation);
    const std::int32_t w = turned ? stored.height : stored.width, h = turned ? stored.width : stored.height;
    // The centre crop's part, the whole picture, and one low band.
    const PixelRect centre = w > h ? PixelRect{(w - h * 8 / 7) / 2, 0, h * 8 / 7, h}
                                   : PixelRect{0, (h - w * 7 / 8) / 2, w, w * 7 / 8};
    ExpectPartsDecodeAlone(EncodeVariant(stored, c.variant, c.orientation), {centre, {0, 0, w, h}}, 32, c.workers,
                           c.threads);
  }
}

TEST(JpegPart, DataCutBelowThePartFailsAsTheWholeDecodeDoes) {
  // The rows after the part are not painted, but their data is read: a
  // file cut there is refused, as it is when drawn whole.
  for (const unsigned workers : {0u, 8u}) {
    for (const int orientation : {1, 3, 6}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, orientation " << orientation);
      std::vector<std::uint8_t> jpeg = EncodeVariant(BusyPicture(1280, 900), kVariants[0], orientation);
      jpeg.resize(jpeg.size() * 9 / 10);
      const auto decoder = FormatNamed("JPEG")->makeDecoder(CPictureBytes(jpeg));
      const Result<PictureSize> size = decoder->ReadHeader();
      ASSERT_TRUE(size.ok());
      const CWorkerBudgetScope budget(workers);
      // The upright band the first stored rows make.
      const PixelRect first = orientation == 1 ? PixelRect{0, 0, size->width, 40}
                              : orientation == 3 ? PixelRect{0, size->height - 40, size->width, 40}
                                                 : PixelRect{size->width - 40, 0, 40, size->height};
      CAreaSink sink(size->width, size->height, first);
      EXPECT_EQ(decoder->Draw(sink).kind(), StatusKind::kTruncated);
    }
  }
}

}  // namespace
}  // namespace tavrel::test
