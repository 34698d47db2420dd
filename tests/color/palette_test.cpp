/*
 * Tests the fixed 256-colour system palette, the nearest-colour search over palettes and the
 * snapping of a thumbnail to system colours. The palette's own FindNearest is first pinned down
 * with hand-picked colours, then serves as the reference that the indexer and the memo have to
 * match, index for index. The system table is also compared with the colours an outside program,
 * palmtopnm, gives the same indices. The out-of-memory cases rely on an object that makes
 * allocations fail while it lives, so its scope decides which calls are starved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>

#include "color/system_palette.h"
#include "image/memory.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using Rgb = std::array<int, 3>;

Rgb EntryOf(const CColorPalette& palette, std::uint16_t i) {
  std::uint8_t r, g, b;
  palette.GetEntry(i, r, g, b);
  return {r, g, b};
}

// In the cube, green moves fastest, then blue, then red, in steps of 51 down from 255; blue's
// three upper levels fill positions 0 to 107 and its three lower ones start at 108. Thus (0, 51,
// 0) is 108 + 5 * 18 for red + 2 * 6 for blue + 4 for green = 214. The next place would be black,
// but the greys begin there.
TEST(SystemPalette, EntriesFollowTheCubeGreysAndExtras) {
  const CColorPalette& palette = SystemPalette();
  ASSERT_EQ(palette.EntryCount(), 256);
  struct Case { int position; Rgb rgb; };
  for (const Case& c : {Case{0, {255, 255, 255}}, Case{1, {255, 204, 255}}, Case{6, {255, 255, 204}},
                        Case{18, {204, 255, 255}}, Case{108, {255, 255, 102}}, Case{214, {0, 51, 0}},
                        Case{215, {17, 17, 17}}, Case{224, {238, 238, 238}}, Case{225, {192, 192, 192}},
                        Case{226, {128, 0, 0}}, Case{227, {128, 0, 128}}, Case{228, {0, 128, 0}},
                        Case{229, {0, 128, 128}}, Case{230, {0, 0, 0}}, Case{255, {0, 0, 0}}}) {
    EXPECT_EQ(EntryOf(palette, c.position), c.rgb) << "position " << c.position;
  }
  for (int p = 0; p < 256; ++p) EXPECT_EQ(palette.Entries()[p].index, p);
  EXPECT_EQ(&SystemPalette(), &palette) << "made once";
}

// Two cases are true ties: (198, 198, 198) is 6 per channel from both entry 25 (204) and entry 225
// (192), and (115, 0, 0) is 13 from both entry 179 (102, 0, 0) and entry 226 (128, 0, 0). The
// lower index wins. Black gives 230, the first of the black tail.
TEST(SystemPalette, FindNearestTakesTheFirstOfEquallyNearEntries) {
  const CColorPalette& palette = SystemPalette();
  struct Case { Rgb rgb; int index; };
  for (const Case& c : {Case{{0, 0, 0}, 230}, Case{{255, 255, 255}, 0}, Case{{192, 192, 192}, 225},
                        Case{{128, 128, 128}, 220}, Case{{8, 8, 8}, 230}, Case{{9, 9, 9}, 215},
                        Case{{198, 198, 198}, 25}, Case{{115, 0, 0}, 179}}) {
    EXPECT_EQ(palette.FindNearest(c.rgb[0], c.rgb[1], c.rgb[2]), c.index)
        << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2];
  }
  // Without entries the answer is still 0, so a result of 0 does not prove that an entry exists.
  CColorPalette empty;
  EXPECT_EQ(empty.FindNearest(1, 2, 3), 0);
}

TEST(PaletteIndexer, AnswersAsTheFullScanDoesForEveryColor) {
  // A 240-entry palette with repeated colours and the black tail an
  // adaptive palette has; the system palette (black from 230 on); one too
  // big for the indexer's table (and for the memo's layout), which scans.
  CColorPalette adaptive;
  ASSERT_TRUE(adaptive.Create(240));
  for (std::uint16_t i = 0; i < 200; ++i)
    adaptive.SetEntry(i, static_cast<std::uint8_t>(i * 37 % 256), static_cast<std::uint8_t>(i % 13 * 19), static_cast<std::uint8_t>(i / 3));
  // Entry 0 also works out as black, and 200 to 239 stay black from Create, so a search for black
  // has to pass over all the later ones and answer 0.
  adaptive.SetEntry(150, 0, 0, 0);  // black before the tail
  // Entry 40 is (200, 19, 13); with its double at 170, that colour must still give 40.
  adaptive.SetEntry(170, adaptive.Entries()[40].red, adaptive.Entries()[40].green, adaptive.Entries()[40].blue);
  CColorPalette big;
  ASSERT_TRUE(big.Create(600));
  // Indices here go past 255, so an answer cut to one byte would show up as wrong.
  for (std::uint16_t i = 0; i < 600; ++i) big.SetEntry(i, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 3), 7);
  // A length off the vector width, whose last lanes are padding, and one entry.
  CColorPalette odd, single;
  ASSERT_TRUE(odd.Create(13) && single.Create(1));
  for (std::uint16_t i = 0; i < 13; ++i)
    odd.SetEntry(i, static_cast<std::uint8_t>(255 - i * 19), 40, static_cast<std::uint8_t>(i * 20));
  single.SetEntry(0, 250, 250, 250);
  const CColorPalette* palettes[] = {&adaptive, &SystemPalette(), &big, &odd, &single};
  for (const CColorPalette* palette : palettes) {
    SCOPED_TRACE(palette->EntryCount());
    const CPaletteIndexer indexer(*palette);
    // The memo too, whose table the 5000 colours below overfill, each
    // colour asked twice: once new, once perhaps remembered.
    CNearestMemo memo(*palette);
    std::uint32_t seed = 12345;
    auto check = [&](int r, int g, int b) {
      // The neighbours tried below can leave the byte range: white asks for (256, 255, 254), which
      // becomes (255, 255, 254).
      const auto clamp = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
      const std::uint16_t nearest = palette->FindNearest(clamp(r), clamp(g), clamp(b));
      ASSERT_EQ(indexer.FindNearest(clamp(r), clamp(g), clamp(b)), nearest) << r << "," << g << "," << b;
      for (int ask = 0; ask < 2; ++ask)
        ASSERT_EQ(memo.FindNearest(clamp(r), clamp(g), clamp(b)), nearest) << r << "," << g << "," << b;
    };
    for (std::uint16_t i = 0; i < palette->EntryCount(); ++i) {
      const Rgb rgb = EntryOf(*palette, i);
      check(rgb[0], rgb[1], rgb[2]);
      check(rgb[0] + 1, rgb[1], rgb[2] - 1);
    }
    for (int i = 0; i < 5000; ++i) {
      // The unsigned product wraps, giving every palette the same repeatable colours; the lowest
      // byte, the least random in such a generator, is not used.
      seed = seed * 1103515245 + 12345;
      check(seed >> 24, (seed >> 16) & 0xFF, (seed >> 8) & 0xFF);
    }
  }
}

// netpbm's palmtopnm carries the handheld's 8-bit map for bitmaps without a
// colour table: decode a bitmap of the indices 0..230 and compare.
TEST(SystemPalette, MatchesTheMapNetpbmUsesForEightBitBitmaps) {
  if (!test::HaveProgram("palmtopnm")) GTEST_SKIP() << "palmtopnm not installed (Debian netpbm)";
  test::CTempFolder folder;
  std::vector<std::uint8_t> bitmap = {0, 231, 0, 1, 0, 232, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 231; ++i) bitmap.push_back(static_cast<std::uint8_t>(i));
  // Pads the row of 231 pixels to an even 232 bytes.
  bitmap.push_back(0);
  test::WriteFileBytes(folder / "indices.palm", bitmap);
  const auto result = test::RunCommand("palmtopnm '" + (folder / "indices.palm").string() + "' > '" +
                                       (folder / "indices.ppm").string() + "'");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto ppm = test::ReadFileBytes(folder / "indices.ppm");
  const std::string header = "P6\n231 1\n255\n";
  ASSERT_GE(ppm.size(), header.size() + 3 * 231);
  ASSERT_EQ(std::string(ppm.begin(), ppm.begin() + header.size()), header);
  const CColorPalette& palette = SystemPalette();
  for (int i = 0; i < 231; ++i) {
    const std::size_t at = header.size() + 3 * i;
    EXPECT_EQ(EntryOf(palette, i), (Rgb{ppm[at], ppm[at + 1], ppm[at + 2]})) << "index " << i;
  }
}

TEST(ColorPalette, CreateGivesBlackEntriesWithTheirOwnIndexByte) {
  CColorPalette palette;
  // A refused empty Create leaves the palette unmade, so the next call can still succeed.
  EXPECT_EQ(palette.Create(0).kind(), StatusKind::kEmpty);
  ASSERT_TRUE(palette.Create(300));
  EXPECT_EQ(palette.EntryCount(), 300);
  // The index field is a single byte and wraps: entry 256 holds 0 and entry 257 holds 1.
  EXPECT_EQ(palette.Entries()[256].index, 0);
  EXPECT_EQ(palette.Entries()[257].index, 1);
  EXPECT_EQ(EntryOf(palette, 299), (Rgb{0, 0, 0}));
  palette.SetEntry(5, 1, 2, 3);
  EXPECT_EQ(palette.Entries()[5].index, 5);
  EXPECT_EQ(palette.Create(4).kind(), StatusKind::kFailed) << "created once";
  EXPECT_EQ(palette.EntryCount(), 300);
  CColorPalette starved;
  // Declared last because it lasts to the end of the test; the 300 entries above needed memory.
  CAllocationFailure none(0);
  EXPECT_EQ(starved.Create(4).kind(), StatusKind::kOutOfMemory);
  EXPECT_EQ(starved.Entries(), nullptr);
}

TEST(SnapThumbnail, SnapsToSystemColorsOnceEvenWithoutMemory) {
  CPixelImage thumbnail;
  // The largest channel value is 39 * 6 = 234, so none spills into its neighbour, and blue 77 lies
  // between the cube levels 51 and 102.
  test::MakeImage(thumbnail, 40, 40, [](int x, int y) -> std::uint32_t { return (x * 6) << 16 | (y * 6) << 8 | 77; });
  {
    CAllocationFailure none(0);
    SnapThumbnail(thumbnail);
  }
  const CColorPalette& palette = SystemPalette();
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const std::uint32_t p = thumbnail.GetPixel(x, y);
      const std::uint8_t r = p >> 16, g = p >> 8, b = p;
      // A pixel is a palette colour exactly when its nearest entry equals it.
      EXPECT_EQ(EntryOf(palette, palette.FindNearest(r, g, b)), (Rgb{r, g, b}));
    }
  }
  std::vector<std::uint32_t> before;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) before.push_back(thumbnail.GetPixel(x, y));
  // Snapping again must change nothing, since each pixel already has an entry at distance zero.
  SnapThumbnail(thumbnail);
  std::vector<std::uint32_t> after;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) after.push_back(thumbnail.GetPixel(x, y));
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace tavrel
