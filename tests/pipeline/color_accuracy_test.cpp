// --colour exact: a tagged picture's colours converted at full size, each
// pixel as it is decoded, before the box filter. Its document is the one
// of the picture converted to sRGB whole beforehand and then loaded as an
// untagged picture. The usual conversion, after scaling, stays as it was
// (the byte-identity tests hold it), and is far from it here.

#include <gtest/gtest.h>

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/picture_file.h"
#include "palm/clock.h"
#include "pipeline/conversion_state.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/color_profiles.h"

namespace tavrel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::RgbPicture;

constexpr std::int32_t kWidth = 480, kHeight = 420;  // boxes of 3 x 3 and 4 x 4

const Bytes& ProPhoto() {
  static const Bytes profile = test::ProPhotoProfile();
  return profile;
}

const Bytes& AdobeRgb() {
  static const Bytes profile = test::AdobeRgbProfile();
  return profile;
}

const Bytes& LinearGrey() {
  static const Bytes profile = [] {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.0);
    const Bytes bytes = test::SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    return bytes;
  }();
  return profile;
}

// Fine saturated texture: one-pixel stripes of saturated red and blue
// across a dark green, where the conversion bends the most.
RgbPicture SaturatedTexture() {
  return test::MakeRgb(kWidth, kHeight, [](std::int32_t x, std::int32_t y) -> std::uint32_t {
    if ((x + y / 3) % 3 == 0) return 0xF01010;
    if ((x + y / 3) % 3 == 1) return 0x1010F0;
    return 0x106010;
  });
}

// Saturated areas with hard edges that no box lines up with.
RgbPicture SaturatedEdges() {
  return test::MakeRgb(kWidth, kHeight, [](std::int32_t x, std::int32_t y) -> std::uint32_t {
    const int band = (x * 7 + y * 3) / 37 % 4;
    const std::uint32_t colors[] = {0xFF0000, 0x00C000, 0x0000FF, 0xFFE000};
    return colors[band];
  });
}

RgbPicture GreyRamp() {
  return test::MakeRgb(kWidth, kHeight, [](std::int32_t x, std::int32_t y) {
    const std::uint32_t v = static_cast<std::uint32_t>((x % 5 == 0 ? 20 : 230) + y % 7) & 0xFF;
    return v * 0x010101u;
  });
}

Bytes TaggedPng(const RgbPicture& picture, const Bytes& profile, bool grey, bool interlaced) {
  test::PngOptions options;
  options.colorType = grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  options.interlaced = interlaced;
  std::vector<Bytes> rows;
  for (std::int32_t y = 0; y < picture.height; ++y) {
    Bytes& row = rows.emplace_back();
    for (std::int32_t x = 0; x < picture.width; ++x) {
      const std::size_t at = 3 * (static_cast<std::size_t>(y) * picture.width + x);
      if (grey) row.push_back(picture.rgb[at]);
      else row.insert(row.end(), picture.rgb.begin() + at, picture.rgb.begin() + at + 3);
    }
  }
  return test::EncodePng(picture.width, picture.height, options, rows, profile);
}

Bytes Document(const CConversionState& state) {
  CMemoryBlock file;
  EXPECT_TRUE(state.BuildDrawingFile("Colours", file, CFixedClock(1234567890)));
  return Bytes(file.Data(), file.Data() + file.Size());
}

// The largest difference of one channel between two previews.
int LargestDifference(const CPixelImage& a, const CPixelImage& b) {
  int largest = 0;
  for (std::int32_t y = 0; y < a.height; ++y)
    for (std::int32_t i = 0; i < 3 * a.width; ++i) largest = std::max(largest, std::abs(a.Row(y)[i] - b.Row(y)[i]));
  return largest;
}

struct ExactCase {
  const char* what;
  RgbPicture (*picture)();
  const Bytes& (*profile)();
  bool grey;
  bool interlaced;  // its rows come in passes, a pixel of each few at a time
  CropPlacement placement;
};

void PrintTo(const ExactCase& c, std::ostream* out) { *out << c.what; }

class ColorAccuracy : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ColorAccuracy, ExactIsThePictureConvertedWholeBeforeScaling) {
  const ExactCase& c = GetParam();
  const Bytes png = TaggedPng(c.picture(), c.profile(), c.grey, c.interlaced);
  ConversionChoice choice;
  choice.crop.placement = c.placement;
  choice.color = tavrel::ColorAccuracy::kExact;

  CConversionState exact;
  ASSERT_TRUE(exact.Create());
  ASSERT_TRUE(exact.LoadPictureBytes(png, choice));
  EXPECT_EQ(exact.LoadWarning(), "");

  // The reference: the whole picture decoded, converted at full size, and
  // loaded as an untagged picture.
  Result<CPictureFile> file = DecodePictureBytes(png);
  ASSERT_TRUE(file);
  CPixelImage full;
  ASSERT_TRUE(file->RenderToImage(full));
  file->ConvertToSrgb(full);
  CConversionState reference;
  ASSERT_TRUE(reference.Create());
  ConversionChoice untagged = choice;
  untagged.color = tavrel::ColorAccuracy::kFast;  // nothing to convert: it is sRGB now
  ASSERT_TRUE(reference.LoadImage(full, untagged));

  EXPECT_EQ(LargestDifference(exact.Preview(), reference.Preview()), 0);
  EXPECT_EQ(Document(exact), Document(reference));

  // The usual conversion, after scaling, is far from it on these pictures.
  ConversionChoice usual;
  usual.crop = choice.crop;
  CConversionState fast;
  ASSERT_TRUE(fast.Create());
  ASSERT_TRUE(fast.LoadPictureBytes(png, usual));
  EXPECT_GT(LargestDifference(fast.Preview(), exact.Preview()), c.grey ? 0 : 20);
}

// The window keeps the picture as drawn and cuts it anew: the exact
// colours come back the same, and the usual ones when chosen again.
TEST(ColorAccuracyKept, AKeptPictureIsCutAnewWithTheColorsChosen) {
  const Bytes png = TaggedPng(SaturatedTexture(), ProPhoto(), false, false);
  ConversionChoice exact, usual;
  exact.color = tavrel::ColorAccuracy::kExact;
  CConversionState once, kept;
  ASSERT_TRUE(once.Create());
  ASSERT_TRUE(kept.Create());
  kept.KeepPicture(true);
  ASSERT_TRUE(once.LoadPictureBytes(png, exact));
  ASSERT_TRUE(kept.LoadPictureBytes(png, exact));
  EXPECT_EQ(Document(kept), Document(once));
  ASSERT_TRUE(kept.Rechoose(usual));
  ASSERT_TRUE(once.LoadPictureBytes(png, usual));
  EXPECT_EQ(Document(kept), Document(once));
  ASSERT_TRUE(kept.Rechoose(exact));
  ASSERT_TRUE(once.LoadPictureBytes(png, exact));
  EXPECT_EQ(Document(kept), Document(once));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ColorAccuracy,
    ::testing::Values(
        ExactCase{"ProPhoto fine saturated texture", SaturatedTexture, ProPhoto, false, false, CropPlacement::kCentre},
        ExactCase{"ProPhoto texture, interlaced", SaturatedTexture, ProPhoto, false, true, CropPlacement::kCentre},
        ExactCase{"Adobe RGB saturated edges", SaturatedEdges, AdobeRgb, false, false, CropPlacement::kCentre},
        ExactCase{"Adobe RGB edges, attention crop", SaturatedEdges, AdobeRgb, false, false,
                  CropPlacement::kAttention},
        ExactCase{"linear grey", GreyRamp, LinearGrey, true, false, CropPlacement::kFit}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
}  // namespace tavrel
