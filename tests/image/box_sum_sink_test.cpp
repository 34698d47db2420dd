#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/memory.h"
#include "image/resample.h"
#include "tests/support/reference_resample.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Puts the whole of `picture` into `sink` in one of the orders decoders use.
using PutOrder = std::function<void(const CPixelImage& picture, CPictureSink& sink)>;

void TopDown(const CPixelImage& p, CPictureSink& sink) {
  for (std::int32_t y = p.height - 1; y >= 0; --y) sink.PutRow(y, p.Row(y));
}

void BottomUp(const CPixelImage& p, CPictureSink& sink) {
  for (std::int32_t y = 0; y < p.height; ++y) sink.PutRow(y, p.Row(y));
}

// Rows in the GIF interlace order: every 8th from the top, then the 4th,
// the 2nd and the rest.
void Interlaced(const CPixelImage& p, CPictureSink& sink) {
  const std::int32_t starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (std::int32_t top = starts[pass]; top < p.height; top += steps[pass]) sink.PutRow(p.height - 1 - top, p.Row(p.height - 1 - top));
}

// Runs of up to 64 pixels, a band of columns at a time across every row:
// the order of a photo turned by a quarter.
void ColumnBands(const CPixelImage& p, CPictureSink& sink) {
  for (std::int32_t x = 0; x < p.width; x += 64)
    for (std::int32_t y = 0; y < p.height; ++y)
      sink.PutPixels(y, x, std::min(64, p.width - x), 1, p.Row(y) + 3 * static_cast<std::size_t>(x));
}

// The seven Adam7 passes, each putting its pixels of a row with its step.
void Adam7(const CPixelImage& p, CPictureSink& sink) {
  struct Pass {
    std::int32_t x, y, dx, dy;
  };
  const Pass passes[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  for (const Pass& pass : passes) {
    if (pass.x >= p.width) continue;
    const std::int32_t count = (p.width - pass.x + pass.dx - 1) / pass.dx;
    for (std::int32_t top = pass.y; top < p.height; top += pass.dy) {
      const std::int32_t y = p.height - 1 - top;
      sink.PutPixels(y, pass.x, count, pass.dx, p.Row(y) + 3 * static_cast<std::size_t>(pass.x));
    }
  }
}

struct Order {
  const char* name;
  PutOrder put;
};

const Order kOrders[] = {{"top down", TopDown},           {"bottom up", BottomUp}, {"interlaced", Interlaced},
                         {"column bands", ColumnBands}, {"Adam7", Adam7}};

void ExpectSameImage(const CPixelImage& got, const CPixelImage& want, const std::string& what) {
  for (std::int32_t y = 0; y < want.height; ++y)
    for (std::int32_t x = 0; x < want.width; ++x)
      ASSERT_EQ(got.GetPixel(x, y), want.GetPixel(x, y)) << what << " at " << x << "," << y;
}

// The summing sink against the box filter over the whole picture, for the
// cut of `choice`, in every order.
void ExpectSameAsResampleCut(std::int32_t width, std::int32_t height, const CropChoice& choice, std::int32_t destW = kPreviewWidth,
                             std::int32_t destH = kPreviewHeight) {
  CPixelImage picture, want;
  test::MakeImage(picture, width, height, test::ScrambledColor);
  const Result<PreviewCut> planned = PlanPreviewCut(choice, width, height);
  ASSERT_TRUE(planned.ok());
  const PreviewCut cut = *planned;
  ASSERT_TRUE(want.Create(destW, destH));
  test::ResampleCut(picture, cut, want);
  for (const Order& order : kOrders) {
    CPixelImage got;
    ASSERT_TRUE(got.Create(destW, destH));
    FillBytes(got.Pixels(), 0xAB, static_cast<std::size_t>(got.Stride()) * got.height);
    CBoxSumSink sink(width, height, cut, got);
    order.put(picture, sink);
    ASSERT_TRUE(sink.Finish().ok());
    ExpectSameImage(got, want, std::to_string(width) + " x " + std::to_string(height) + ", " + order.name);
  }
}

CropChoice Placed(CropPlacement placement) { return {placement, {}}; }

TEST(BoxSumSink, MakesTheBoxFiltersPreviewInEveryOrder) {
  struct Case {
    std::int32_t width, height;
    CropChoice choice;
  };
  const Case cases[] = {
      {1600, 1400, {}},                      // boxes of 11 overlapping by one
      {160, 140, {}},                        // one pixel a box
      {80, 70, {}},                          // smaller than the preview: pixels shared by boxes
      {1001, 1000, {}},                      // crop inside the rows, boxes reaching past it
      {1000, 1500, Placed(CropPlacement::kTop)},
      {1, 1, {}},
      {7, 3, {}},
      {600, 900, Placed(CropPlacement::kFit)},  // white canvas beside the picture
      {900, 301, Placed(CropPlacement::kFit)},
      {700, 500, {CropPlacement::kBox, {13, 21, 333, 250}}},
      {100, 40000, {}},                       // boxes of 286 rows: 32-bit column sums
  };
  for (const Case& c : cases) ExpectSameAsResampleCut(c.width, c.height, c.choice);
}

TEST(BoxSumSink, MakesTheReducedCopyOfTheAttentionCrop) {
  // The whole picture into a 256 x 171 copy.
  ExpectSameAsResampleCut(3000, 2000, Placed(CropPlacement::kCentre), 256, 171);
}

TEST(BoxSumSink, SumsBoxByBoxPastItsColumnSumMemory) {
  // Column bands keep every row's column sums open at once: 140 rows of
  // 20000 columns pass the limit, and the rest is summed box by box.
  ASSERT_GT(140u * 20000 * 3 * 2, CBoxSumSink::kMaxColumnSumBytes);
  ExpectSameAsResampleCut(20000, 300, {});
}

TEST(BoxSumSink, IgnoresPutsOutsideThePicture) {
  CPixelImage picture, want, got;
  test::MakeImage(picture, 320, 280, test::ScrambledColor);
  ASSERT_TRUE(want.Create(kPreviewWidth, kPreviewHeight));
  ASSERT_TRUE(got.Create(kPreviewWidth, kPreviewHeight));
  const PreviewCut cut = CentreCut(320, 280);
  test::ResampleCut(picture, cut, want);
  CBoxSumSink sink(320, 280, cut, got);
  const std::vector<std::uint8_t> junk(3 * 400, 0x11);
  sink.PutPixels(-1, 0, 320, 1, junk.data());
  sink.PutPixels(280, 0, 320, 1, junk.data());
  sink.PutPixels(0, 320, 10, 1, junk.data());
  sink.PutPixels(5, -80, 400, 1, junk.data() + 0);  // cut to columns 0 .. 319 of row 5
  for (std::int32_t y = 0; y < 280; ++y)
    if (y != 5) sink.PutRow(y, picture.Row(y));
  ASSERT_TRUE(sink.Finish().ok());
  // Only preview row 2 (picture rows 4 and 5) differs: it got the junk row.
  for (std::int32_t i = 0; i < kPreviewHeight; ++i)
    for (std::int32_t x = 0; x < kPreviewWidth; ++x)
      if (i != 2) {
        ASSERT_EQ(got.GetPixel(x, i), want.GetPixel(x, i)) << x << "," << i;
      }
}

TEST(BoxSumSink, SaysWhenMemoryForItsSumsRanOut) {
  CPixelImage picture, got;
  test::MakeImage(picture, 400, 350, test::ScrambledColor);
  ASSERT_TRUE(got.Create(kPreviewWidth, kPreviewHeight));
  CBoxSumSink sink(400, 350, CentreCut(400, 350), got);
  {
    CAllocationFailure noMemory(0);
    TopDown(picture, sink);
  }
  EXPECT_EQ(sink.Finish().kind(), StatusKind::kOutOfMemory);
}

}  // namespace
}  // namespace tavrel
