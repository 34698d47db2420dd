// The colour descriptions a HEIF or AVIF file can carry, as H.273 code
// points: what is sRGB already, what is converted and what cannot be.

#include <gtest/gtest.h>

#include <string>

#include "image/color_profile.h"

namespace tavrel {
namespace {

TEST(ColorDescription, SrgbIsLeftAloneWiderSpacesConvertAndTheRestIsIgnoredWithAWarning) {
  const struct {
    const char* what;
    NclxColor nclx;
    bool converts;
    std::string warning;
  } cases[] = {
      {"sRGB", {1, 13, 6, true}, false, ""},
      {"nothing specified", {2, 2, 2, true}, false, ""},
      {"BT.709 primaries, sRGB curve, a video matrix", {1, 13, 1, false}, false, ""},
      {"BT.709 primaries and curve", {1, 1, 1, true}, true, ""},
      {"Display P3", {12, 13, 0, true}, true, ""},
      {"BT.2020", {9, 14, 9, true}, true, ""},
      {"DCI-P3 with its own white", {11, 13, 0, true}, true, ""},
      {"EBU 3213", {22, 13, 0, true}, true, ""},
      {"HDR, PQ", {9, 16, 9, true}, false, "colour description with transfer characteristics 16 is not converted"},
      {"HDR, HLG", {9, 18, 9, true}, false, "colour description with transfer characteristics 18 is not converted"},
      {"CIE XYZ", {10, 8, 0, true}, false, "colour description with primaries 10 is not converted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PictureColor color;
    color.nclx = c.nclx;
    const CColorConversion conversion = CColorConversion::Plan(color);
    EXPECT_EQ(conversion.Converts(), c.converts);
    EXPECT_EQ(conversion.Warning(), c.warning);
  }
}

// A picture converted through a wider space keeps its greys grey and its
// white white: the white points are adapted, not shown as colours.
TEST(ColorDescription, GreysStayGrey) {
  PictureColor color;
  color.nclx = NclxColor{12, 13, 0, true};
  const CColorConversion conversion = CColorConversion::Plan(color);
  ASSERT_TRUE(conversion.Converts());
  CPixelImage image;
  ASSERT_TRUE(image.Create(256, 1));
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) image.Row(0)[3 * v + c] = static_cast<std::uint8_t>(v);
  conversion.ConvertImage(image);
  for (int v = 0; v < 256; ++v)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(image.Row(0)[3 * v + c], v, 1) << "level " << v;
}

}  // namespace
}  // namespace tavrel
