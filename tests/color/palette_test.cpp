#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "color/system_palette.h"
#include "image/memory.h"
#include "res/resources.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using Rgb = std::array<int, 3>;

Rgb EntryOf(const CColorPalette& palette, std::uint16_t i) {
  std::uint8_t r, g, b;
  palette.GetEntry(i, r, g, b);
  return {r, g, b};
}

CSystemPalette& SystemPalette() {
  static CSystemPalette palette;
  static const bool loaded = palette.LoadFromResource(kSystemPaletteResource);
  EXPECT_TRUE(loaded);
  return palette;
}

TEST(SystemPalette, EntriesFollowTheCubeGreysAndExtras) {
  const CSystemPalette& palette = SystemPalette();
  ASSERT_EQ(palette.entryCount, 256);
  struct Case { int position; Rgb rgb; };
  for (const Case& c : {Case{0, {255, 255, 255}}, Case{1, {255, 204, 255}}, Case{6, {255, 255, 204}},
                        Case{18, {204, 255, 255}}, Case{108, {255, 255, 102}}, Case{214, {0, 51, 0}},
                        Case{215, {17, 17, 17}}, Case{224, {238, 238, 238}}, Case{225, {192, 192, 192}},
                        Case{226, {128, 0, 0}}, Case{227, {128, 0, 128}}, Case{228, {0, 128, 0}},
                        Case{229, {0, 128, 128}}, Case{230, {0, 0, 0}}, Case{255, {0, 0, 0}}}) {
    EXPECT_EQ(EntryOf(palette, c.position), c.rgb) << "position " << c.position;
  }
  EXPECT_EQ(FindResource("PALETTE", 130).size(), 768u);
}

TEST(SystemPalette, FindNearestTakesTheFirstOfEquallyNearEntries) {
  const CSystemPalette& palette = SystemPalette();
  struct Case { Rgb rgb; int index; };
  for (const Case& c : {Case{{0, 0, 0}, 230}, Case{{255, 255, 255}, 0}, Case{{192, 192, 192}, 225},
                        Case{{128, 128, 128}, 220}, Case{{8, 8, 8}, 230}, Case{{9, 9, 9}, 215},
                        Case{{198, 198, 198}, 25}, Case{{115, 0, 0}, 179}}) {
    EXPECT_EQ(palette.FindNearest(c.rgb[0], c.rgb[1], c.rgb[2]), c.index)
        << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
  }
  CColorPalette empty;
  EXPECT_EQ(empty.FindNearest(1, 2, 3), 0);
}

// netpbm's palmtopnm carries the handheld's 8-bit map for bitmaps without a
// colour table: decode a bitmap of the indices 0..230 and compare.
TEST(SystemPalette, MatchesTheMapNetpbmUsesForEightBitBitmaps) {
  if (!test::HaveProgram("palmtopnm")) GTEST_SKIP() << "palmtopnm not installed (Debian netpbm)";
  test::CTempFolder folder;
  std::vector<std::uint8_t> bitmap = {0, 231, 0, 1, 0, 232, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 231; ++i) bitmap.push_back(static_cast<std::uint8_t>(i));
  bitmap.push_back(0);
  test::WriteFileBytes(folder / "indices.palm", bitmap);
  const auto result = test::RunCommand("palmtopnm '" + (folder / "indices.palm").string() + "' > '" +
                                       (folder / "indices.ppm").string() + "'");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto ppm = test::ReadFileBytes(folder / "indices.ppm");
  const std::string header = "P6\n231 1\n255\n";
  ASSERT_GE(ppm.size(), header.size() + 3 * 231);
  ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
  const CSystemPalette& palette = SystemPalette();
  for (int i = 0; i < 231; ++i) {
    const std::size_t at = header.size() + 3 * i;
    EXPECT_EQ(EntryOf(palette, i), (Rgb{ppm[at], ppm[at + 1], ppm[at + 2]})) << "index " << i;
  }
}

TEST(SystemPalette, ResourceSizeDecidesTheEntries) {
  std::vector<std::uint8_t> bytes(770, 7);
  {
    CResourceOverride longer("PALETTE", 130, std::span<const std::uint8_t>(bytes));
    CSystemPalette palette;
    ASSERT_TRUE(palette.LoadFromResource(130));
    EXPECT_EQ(palette.entryCount, 256);  // the two trailing bytes are ignored
  }
  {
    CResourceOverride tooShort("PALETTE", 130, std::span<const std::uint8_t>(bytes.data(), 2));
    CSystemPalette palette;
    EXPECT_FALSE(palette.LoadFromResource(130));
    EXPECT_EQ(palette.Entries(), nullptr);
  }
  {
    CResourceOverride missing("PALETTE", 130, std::nullopt);
    CSystemPalette palette;
    EXPECT_FALSE(palette.LoadFromResource(130));
  }
  CSystemPalette other;
  EXPECT_FALSE(other.LoadFromResource(131));
  EXPECT_TRUE(other.LoadFromResource(0x10000 + 130));  // only the low 16 bits name it
  EXPECT_EQ(BuildLogPalette(FindResource("PALETTE", 130), 257), nullptr);
}

TEST(ColorPalette, AllocateGivesBlackEntriesWithTheirOwnIndexByte) {
  CColorPalette palette;
  EXPECT_FALSE(palette.Allocate());  // no entries asked for
  palette.entryCount = 300;
  ASSERT_TRUE(palette.Allocate());
  EXPECT_EQ(palette.Entries()[256].index, 0);
  EXPECT_EQ(palette.Entries()[257].index, 1);
  EXPECT_EQ(EntryOf(palette, 299), (Rgb{0, 0, 0}));
  palette.SetEntry(5, 1, 2, 3);
  EXPECT_EQ(palette.Entries()[5].index, 5);
  CColorPalette starved;
  starved.entryCount = 4;
  CAllocationFailure none(0);
  EXPECT_FALSE(starved.Allocate());
}

TEST(SnapThumbnail, SnapsToSystemColoursOnceAndLeavesItAloneWithoutTheResource) {
  CPixelImage thumbnail;
  test::MakeImage(thumbnail, 40, 40, [](int x, int y) -> std::uint32_t { return (x * 6) << 16 | (y * 6) << 8 | 77; });
  CPixelImage untouched;
  test::MakeImage(untouched, 40, 40, [](int x, int y) -> std::uint32_t { return (x * 6) << 16 | (y * 6) << 8 | 77; });
  {
    CResourceOverride missing("PALETTE", 130, std::nullopt);
    SnapThumbnail(untouched);
  }
  EXPECT_EQ(untouched.GetPixel(13, 17), std::uint32_t(77 | (22 * 6) << 8 | (13 * 6) << 16));

  SnapThumbnail(thumbnail);
  const CSystemPalette& palette = SystemPalette();
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const std::uint32_t p = thumbnail.GetPixel(x, y);
      const std::uint8_t r = p >> 16, g = p >> 8, b = p;
      EXPECT_EQ(EntryOf(palette, palette.FindNearest(r, g, b)), (Rgb{r, g, b}));
    }
  }
  std::vector<std::uint32_t> before;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) before.push_back(thumbnail.GetPixel(x, y));
  SnapThumbnail(thumbnail);
  std::vector<std::uint32_t> after;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) after.push_back(thumbnail.GetPixel(x, y));
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace tavrel
