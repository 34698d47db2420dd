#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/resample.h"
#include "tests/support/reference_resample.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::ScrambledColor;

void CreateImage(CPixelImage& image, std::int32_t width, std::int32_t height) {
  ASSERT_TRUE(image.Create(width, height));
}

// The preview as a load makes it.
void MakePreview(const CPixelImage& picture, CPixelImage& preview) { ASSERT_TRUE(test::SumPreview(picture, preview)); }

// Both box filters: the core's summing sink and the reference over a whole picture.
void SumResample(const CPixelImage& source, const CropRect& crop, CPixelImage& dest) {
  ASSERT_TRUE(test::SumResample(source, crop, dest));
}
struct Resampler {
  const char* name;
  void (*resample)(const CPixelImage& source, const CropRect& crop, CPixelImage& dest);
};
const Resampler kResamplers[] = {{"summing sink", SumResample}, {"reference", test::Resample}};

void ExpectMatchesReference(const CPixelImage& source, const CropRect& crop, const CPixelImage& dest) {
  int mismatches = 0;
  for (std::int32_t i = 0; i < dest.height; ++i) {
    for (std::int32_t j = 0; j < dest.width; ++j) {
      const std::uint32_t want = test::PlainBoxFilterPixel(source, crop, dest.width, dest.height, j, i);
      if (dest.GetPixel(j, i) != want && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel (" << j << ", " << i << ") is " << std::hex << dest.GetPixel(j, i)
                      << ", want " << want;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(PreviewCrop, KeepsTheWholeSideThatTheShapeAllows) {
  struct Case { std::int32_t w, h; CropRect crop; };
  const Case cases[] = {
      {160, 140, {0, 0, 160, 140}},          // exactly 8:7: all of it
      {1600, 1400, {0, 0, 1600, 1400}},
      {80, 70, {0, 0, 80, 70}},
      {1001, 1000, {0, 62, 1001, 875}},      // wider than high but under 8:7: cut top and bottom
      {1142, 1000, {0, 0, 1142, 999}},       // just under 8:7
      {1143, 1000, {0, 0, 1142, 1000}},      // just over: odd margin, extra column cut on the right
      {2000, 1000, {429, 0, 1142, 1000}},
      {1000, 1000, {0, 62, 1000, 875}},      // square
      {1000, 1500, {0, 312, 1000, 875}},     // 312 rows cut at the bottom, 313 at the top
      {1, 1, {0, 0, 1, 0}},                  // crop height 0
      {70000, 1000, {34429, 0, 1142, 1000}}, // offset past 32767
      {1, 40000, {0, 20000, 1, 0}},
  };
  for (const Case& c : cases) {
    const CropRect crop = PreviewCrop(c.w, c.h);
    EXPECT_EQ(crop.x, c.crop.x) << c.w << " x " << c.h;
    EXPECT_EQ(crop.y, c.crop.y) << c.w << " x " << c.h;
    EXPECT_EQ(crop.width, c.crop.width) << c.w << " x " << c.h;
    EXPECT_EQ(crop.height, c.crop.height) << c.w << " x " << c.h;
  }
}

TEST(PreviewCrop, NeverReachesPastThePicture) {
  for (std::int32_t w = 1; w <= 80; ++w) {
    for (std::int32_t h = 1; h <= 80; ++h) {
      const CropRect c = PreviewCrop(w, h);
      ASSERT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.width <= w && c.y + c.height <= h) << w << " x " << h;
      // One side is whole, and the cut one is as long as the shape allows.
      ASSERT_TRUE((c.width == w && c.height == 7 * w / 8) || (c.height == h && c.width == 8 * h / 7))
          << w << " x " << h;
    }
  }
}

TEST(ThumbnailCrop, TakesTheCentreSquare) {
  struct Case { std::int32_t w, h; CropRect crop; };
  for (const Case& c : {Case{160, 140, {10, 0, 140, 140}}, Case{40, 40, {0, 0, 40, 40}},
                        Case{5, 8, {0, 1, 5, 5}}, Case{8, 5, {1, 0, 5, 5}}}) {
    const CropRect crop = ThumbnailCrop(c.w, c.h);
    EXPECT_TRUE(crop.x == c.crop.x && crop.y == c.crop.y && crop.width == c.crop.width &&
                crop.height == c.crop.height)
        << c.w << " x " << c.h;
  }
}

TEST(MakePreview, WhitePictureOfAnySizeStaysWhite) {
  // Before samples outside the picture were left out, boxes that reached one
  // pixel past the edge darkened the right column and the top row.
  struct Size { std::int32_t w, h; };
  for (const Size& s : {Size{160, 140}, Size{1600, 1400}, Size{1001, 1000}, Size{1000, 1500}, Size{161, 141},
                        Size{80, 70}, Size{1, 1}, Size{3, 700}, Size{700, 3}}) {
    CPixelImage picture, preview;
    test::MakeImage(picture, s.w, s.h, [](int, int) { return 0xFFFFFFu; });
    CreateImage(preview, kPreviewWidth, kPreviewHeight);
    MakePreview(picture, preview);
    int grey = 0;
    for (std::int32_t y = 0; y < kPreviewHeight; ++y)
      for (std::int32_t x = 0; x < kPreviewWidth; ++x) grey += preview.GetPixel(x, y) != 0xFFFFFFu;
    EXPECT_EQ(grey, 0) << s.w << " x " << s.h;
  }
}

TEST(MakePreview, MatchesTheBoxFilterWrittenPlainly) {
  struct Size { std::int32_t w, h; };
  for (const Size& s : {Size{160, 140}, Size{161, 140}, Size{1001, 1000}, Size{1000, 1500}, Size{37, 23},
                        Size{319, 281}, Size{2, 900}}) {
    CPixelImage picture, preview;
    test::MakeImage(picture, s.w, s.h, ScrambledColor);
    CreateImage(preview, kPreviewWidth, kPreviewHeight);
    MakePreview(picture, preview);
    SCOPED_TRACE(testing::Message() << s.w << " x " << s.h);
    ExpectMatchesReference(picture, PreviewCrop(s.w, s.h), preview);
  }
}

TEST(Resample, CropsReachingOutsideTheSourceAverageOnlyInsideSamples) {
  CPixelImage source;
  test::MakeImage(source, 20, 15, ScrambledColor);
  for (const CropRect& crop : {CropRect{-5, -3, 30, 20}, CropRect{12, 9, 13, 11}, CropRect{-2, 4, 3, 0},
                               CropRect{0, 0, 0, 0}}) {
    for (const Resampler& r : kResamplers) {
      CPixelImage dest;
      CreateImage(dest, 16, 14);
      r.resample(source, crop, dest);
      SCOPED_TRACE(testing::Message() << r.name << ", crop " << crop.x << "," << crop.y << " " << crop.width << "x"
                                      << crop.height);
      ExpectMatchesReference(source, crop, dest);
    }
  }
}

TEST(Resample, CropsAndOffsetsBeyondSixteenBitsDoNotWrap) {
  // A 70000-column source: offsets past 32767 and a crop of 40000 columns
  // overflow 16.16 positions held in 32 bits. Two rows keep it small.
  CPixelImage source;
  test::MakeImage(source, 70000, 2, [](int x, int top) {
    return static_cast<std::uint32_t>((x * 7 + top * 50) & 0xFF) << 8 | static_cast<std::uint32_t>(x / 300 & 0xFF);
  });
  for (const CropRect& crop : {CropRect{34429, 0, 1142, 2}, CropRect{0, 0, 40000, 2}, CropRect{69000, 0, 40000, 1}}) {
    for (const Resampler& r : kResamplers) {
      CPixelImage dest;
      CreateImage(dest, kPreviewWidth, kPreviewHeight);
      r.resample(source, crop, dest);
      SCOPED_TRACE(testing::Message() << r.name << ", crop x " << crop.x << " width " << crop.width);
      ExpectMatchesReference(source, crop, dest);
    }
  }
}

TEST(MakePreview, SmallPicturesRepeatTheirPixels) {
  // 80 x 70: steps of one half, one-sample boxes, each pixel a 2 x 2 block.
  CPixelImage small, preview;
  test::MakeImage(small, 80, 70, ScrambledColor);
  CreateImage(preview, kPreviewWidth, kPreviewHeight);
  MakePreview(small, preview);
  int wrong = 0;
  for (std::int32_t y = 0; y < kPreviewHeight; ++y)
    for (std::int32_t x = 0; x < kPreviewWidth; ++x) wrong += preview.GetPixel(x, y) != small.GetPixel(x / 2, y / 2);
  EXPECT_EQ(wrong, 0);

  // 1 x 1: crop height 0, yet the one colour fills the preview and the thumbnail.
  CPixelImage dot, thumbnail;
  test::MakeImage(dot, 1, 1, [](int, int) { return 0x123456u; });
  CreateImage(thumbnail, kThumbnailSide, kThumbnailSide);
  MakePreview(dot, preview);
  ASSERT_TRUE(MakeThumbnail(preview, thumbnail));
  for (std::int32_t y = 0; y < kPreviewHeight; ++y)
    for (std::int32_t x = 0; x < kPreviewWidth; ++x) wrong += preview.GetPixel(x, y) != 0x123456u;
  for (std::int32_t y = 0; y < kThumbnailSide; ++y)
    for (std::int32_t x = 0; x < kThumbnailSide; ++x) wrong += thumbnail.GetPixel(x, y) != 0x123456u;
  EXPECT_EQ(wrong, 0);
}

TEST(MakeThumbnail, AveragesFourByFourBoxesOfTheCentreColumns) {
  // Columns 0..9 and 150..159 are a colour that must not reach the thumbnail.
  CPixelImage preview, thumbnail;
  test::MakeImage(preview, kPreviewWidth, kPreviewHeight, [](int x, int top) {
    return x < 10 || x >= 150 ? 0xFF00FFu : ScrambledColor(x, top);
  });
  CreateImage(thumbnail, kThumbnailSide, kThumbnailSide);
  ASSERT_TRUE(MakeThumbnail(preview, thumbnail));
  int wrong = 0;
  for (std::int32_t i = 0; i < kThumbnailSide; ++i) {
    for (std::int32_t j = 0; j < kThumbnailSide; ++j) {
      // Steps of 3.5: box j starts at column 10 + floor(3.5 j), row floor(3.5 i).
      std::uint32_t sum[3] = {};
      for (std::int32_t y = 7 * i / 2; y < 7 * i / 2 + 4; ++y)
        for (std::int32_t x = 10 + 7 * j / 2; x < 10 + 7 * j / 2 + 4; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += (preview.GetPixel(x, y) >> (8 * c)) & 0xFF;
      const std::uint32_t want = sum[0] / 16 | (sum[1] / 16) << 8 | (sum[2] / 16) << 16;
      wrong += thumbnail.GetPixel(j, i) != want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace tavrel
