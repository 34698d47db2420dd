#include <gtest/gtest.h>

#include <cstdint>

#include "color/dither.h"
#include "color/system_palette.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// Red, green and blue summed over the image.
std::array<double, 3> ChannelSums(const CPixelImage& image) {
  std::array<double, 3> sums{};
  for (std::int32_t y = 0; y < image.height; ++y)
    for (std::int32_t x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) sums[c] += (image.GetPixel(x, y) >> (16 - 8 * c)) & 0xFF;
  return sums;
}

TEST(DitherToPalette, KeepsPaletteColorsAndTheMeanOfOthers) {
  struct Case {
    std::uint32_t color;
    bool isEntry;
  };
  // (51, 102, 153) is in the system palette; the others fall between its levels.
  const Case cases[] = {{0x336699, true}, {0x4070A8, false}, {0x808080, false}, {0xF0E010, false}};
  for (const Case& c : cases) {
    CPixelImage image;
    test::MakeImage(image, 40, 40, [&](std::int32_t, std::int32_t) { return c.color; });
    DitherToPalette(image, SystemPalette());
    std::int32_t kept = 0;
    for (std::int32_t y = 0; y < 40; ++y)
      for (std::int32_t x = 0; x < 40; ++x) {
        const std::uint32_t p = image.GetPixel(x, y);
        const std::uint16_t nearest = SystemPalette().FindNearest(p >> 16, (p >> 8) & 0xFF, p & 0xFF);
        EXPECT_EQ(test::EntryOf(SystemPalette(), nearest), (test::Rgb{int(p >> 16), int(p >> 8 & 0xFF), int(p & 0xFF)}));
        kept += p == c.color;
      }
    if (c.isEntry) {
      EXPECT_EQ(kept, 40 * 40);
    }
    const std::array<double, 3> sums = ChannelSums(image);
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(sums[ch] / (40 * 40), (c.color >> (16 - 8 * ch)) & 0xFF, 1.0) << std::hex << c.color << " channel " << ch;
  }
}

// The order: rows from the top, even rows rightwards, odd rows leftwards.
TEST(DiffuseErrors, VisitsInSerpentineOrderAndSpreadsTheWholeError) {
  std::vector<std::pair<int, int>> order;
  int spreadIn = 0;
  DiffuseErrors<1>(
      3, 2, [](std::int32_t, std::int32_t, std::array<int, 1>& v) { v[0] = 100; },
      [&](std::int32_t x, std::int32_t top, std::array<int, 1>& v) {
        order.emplace_back(x, top);
        if (x == 0 && top == 0) v[0] = 84;  // 16 too dark: 7 go right, 5 below, 1 below right
        else spreadIn += v[0] - 100;
      });
  EXPECT_EQ(order, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}));
  EXPECT_EQ(spreadIn, 16 - 3);  // the 3/16 below-left fall off the picture
}

}  // namespace
}  // namespace tavrel
