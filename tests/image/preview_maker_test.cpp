#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "image/memory.h"
#include "image/resample.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

void CreatePoisonedPreview(CPixelImage& preview) {
  ASSERT_TRUE(preview.Create(kPreviewWidth, kPreviewHeight));
  FillBytes(preview.Pixels(), 0xAB, static_cast<std::size_t>(preview.Stride()) * preview.height);
}

bool RowIsPoisoned(const CPixelImage& image, std::int32_t y) {
  for (std::int32_t x = 0; x < image.width; ++x)
    if (image.GetPixel(x, y) != 0xABABABu) return false;
  return true;
}

void ExpectSamePreview(const CPixelImage& got, const CPixelImage& want) {
  for (std::int32_t y = 0; y < kPreviewHeight; ++y)
    for (std::int32_t x = 0; x < kPreviewWidth; ++x) ASSERT_EQ(got.GetPixel(x, y), want.GetPixel(x, y)) << x << ", " << y;
}

// A picture, the preview MakePreview makes of it, and a poisoned preview
// for the maker to fill.
struct Previews {
  CPixelImage picture, whileDrawn, after;
};

void Prepare(Previews& p, std::int32_t width, std::int32_t height) {
  test::MakeImage(p.picture, width, height, test::ScrambledColor);
  CreatePoisonedPreview(p.whileDrawn);
  CreatePoisonedPreview(p.after);
  MakePreview(p.picture, p.after);
}

// Preview row i of a 1600 x 1400 picture averages picture rows 10 i to
// 10 i + 10: steps of 10, boxes of 11 rows.
TEST(PreviewMaker, MakesEachRowOnceItsPictureRowsAreDrawn) {
  Previews p;
  Prepare(p, 1600, 1400);
  CPixelImage& whileDrawn = p.whileDrawn;
  CPreviewMaker maker(p.picture, whileDrawn);
  maker.RowsDrawn(1300, 1400);  // the top 100 rows, as a decoder finishes them first
  // Preview rows 130..139 need rows 1300..1400 (the last box is cut at the top).
  for (std::int32_t y = 130; y < kPreviewHeight; ++y) EXPECT_FALSE(RowIsPoisoned(whileDrawn, y)) << y;
  EXPECT_TRUE(RowIsPoisoned(whileDrawn, 129));  // needs rows 1290 .. 1300
  maker.RowsDrawn(0, 10);  // not joined to the band: left for Finish
  EXPECT_TRUE(RowIsPoisoned(whileDrawn, 0));
  maker.RowsDrawn(700, 1300);  // joins at the bottom of the band
  for (std::int32_t y = 70; y < kPreviewHeight; ++y) EXPECT_FALSE(RowIsPoisoned(whileDrawn, y)) << y;
  EXPECT_TRUE(RowIsPoisoned(whileDrawn, 69));
  maker.Finish();
  ExpectSamePreview(whileDrawn, p.after);
}

TEST(PreviewMaker, BottomUpDrawingAndAPictureNeverDrawnAreHandled) {
  Previews p;
  Prepare(p, 300, 900);
  {
    CPreviewMaker maker(p.picture, p.whileDrawn);
    for (std::int32_t y = 0; y < 900; y += 16) maker.RowsDrawn(y, std::min(y + 16, 900));
    maker.Finish();
  }
  ExpectSamePreview(p.whileDrawn, p.after);

  // A drawing that failed before creating its picture: nothing is made.
  CPixelImage never, untouched;
  CreatePoisonedPreview(untouched);
  CPreviewMaker idle(never, untouched);
  idle.RowsDrawn(0, 10);
  idle.Finish();
  EXPECT_TRUE(RowIsPoisoned(untouched, 0));
}

}  // namespace
}  // namespace tavrel
