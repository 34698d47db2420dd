#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "color/octree.h"
#include "image/memory.h"
#include "image/resample.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::EntryOf;
using test::Rgb;
using test::ScrambledColor;


std::uint32_t Packed(const Rgb& c) { return static_cast<std::uint32_t>(c[0] << 16 | c[1] << 8 | c[2]); }

struct Quantized {
  std::int32_t leaves = 0;
  std::vector<Rgb> palette;  // all maximumColors entries
};

// Feeds the colours in order to a quantizer with the given limit and reads its palette.
Quantized Quantize(const std::vector<Rgb>& colors, std::int32_t maximum) {
  COctreeQuantizer quantizer;
  quantizer.maximumColors = maximum;
  for (const Rgb& c : colors) {
    EXPECT_TRUE(quantizer.AddColor(c[0], c[1], c[2]));
  }
  Quantized result;
  result.leaves = quantizer.LeafCount();
  CColorPalette palette;
  EXPECT_TRUE(quantizer.GetPalette(palette));
  for (std::uint16_t i = 0; i < palette.EntryCount(); ++i) result.palette.push_back(EntryOf(palette, i));
  return result;
}

// A preview whose left half is one colour and right half another.
void MakeHalves(CPixelImage& preview, const Rgb& left, const Rgb& right) {
  test::MakeImage(preview, kPreviewWidth, kPreviewHeight,
                  [&](int x, int) { return Packed(x < kPreviewWidth / 2 ? left : right); });
}

std::vector<std::uint8_t> PixelBytes(const CPixelImage& image) {
  std::vector<std::uint8_t> bytes;
  for (std::int32_t y = 0; y < image.height; ++y)
    bytes.insert(bytes.end(), image.Row(y), image.Row(y) + 3 * image.width);
  return bytes;
}

TEST(Octree, LeavesComeOutInChildIndexOrder) {
  // Child index: red the high bit, green the middle, blue the low one; the
  // palette walks children 0 to 7, so it sorts colours by their interleaved
  // top bits whatever order they arrive in.
  struct Case { const char* what; std::vector<Rgb> fed; std::vector<Rgb> palette; };
  const Case cases[] = {
      {"level 0 children 7, 4, 2, 1, 0",
       {{255, 255, 255}, {128, 0, 0}, {0, 128, 0}, {0, 0, 128}, {0, 0, 0}},
       {{0, 0, 0}, {0, 0, 128}, {0, 128, 0}, {128, 0, 0}, {255, 255, 255}}},
      {"a higher bit outranks a channel", {{0, 16, 0}, {8, 0, 0}}, {{8, 0, 0}, {0, 16, 0}}},
      {"one leaf per level-4 box", {{0, 0, 64}, {0, 0, 32}, {0, 0, 16}, {0, 0, 8}},
       {{0, 0, 8}, {0, 0, 16}, {0, 0, 32}, {0, 0, 64}}},
  };
  for (const Case& c : cases) {
    const Quantized q = Quantize(c.fed, 256);
    EXPECT_EQ(q.leaves, static_cast<std::int32_t>(c.palette.size())) << c.what;
    EXPECT_EQ(std::vector<Rgb>(q.palette.begin(), q.palette.begin() + c.palette.size()), c.palette) << c.what;
  }
}

TEST(Octree, LowThreeBitsShareALeaf) {
  struct Case { Rgb a, b; std::int32_t leaves; Rgb first; };
  for (const Case& c : {Case{{0, 0, 0}, {0, 0, 7}, 1, {0, 0, 3}}, Case{{0, 0, 0}, {0, 0, 8}, 2, {0, 0, 0}},
                        Case{{255, 255, 255}, {248, 248, 248}, 1, {251, 251, 251}},
                        Case{{255, 255, 255}, {247, 255, 255}, 2, {247, 255, 255}}}) {
    const Quantized q = Quantize({c.a, c.b}, 256);
    EXPECT_EQ(q.leaves, c.leaves) << c.b[0] << "," << c.b[1] << "," << c.b[2];
    EXPECT_EQ(q.palette[0], c.first) << c.b[0] << "," << c.b[1] << "," << c.b[2];
  }
}

TEST(Octree, MergesTheNewestNodeOfTheDeepestLevel) {
  struct Case { const char* what; std::int32_t maximum; std::vector<Rgb> fed; std::int32_t leaves; std::vector<Rgb> palette; };
  const Case cases[] = {
      // The level-4 node made for the third colour goes first (one child, no
      // change in the count), then the older one holding the first two.
      {"one-child node first", 2, {{0, 0, 0}, {0, 0, 8}, {0, 0, 16}}, 2, {{0, 0, 4}, {0, 0, 16}}},
      // The colours part at the root; every merge of a one-child node leaves
      // the count as it is, so the merges climb from level 4 to the root.
      {"climbing to the root", 2, {{0, 0, 0}, {255, 255, 255}, {0, 0, 255}}, 1, {{85, 85, 170}, {0, 0, 0}}},
      // Newest, not largest or oldest: the node holding 16 and 24 is merged
      // although it has more pixels than the older one holding 0 and 8.
      {"newest wins over pixel counts", 3,
       {{0, 0, 0}, {0, 0, 8}, {0, 0, 16}, {0, 0, 16}, {0, 0, 16}, {0, 0, 24}}, 3,
       {{0, 0, 0}, {0, 0, 8}, {0, 0, 18}}},
      // A colour arriving below a merged node is added to it.
      {"merged node keeps taking colours", 2, {{0, 0, 0}, {0, 0, 8}, {0, 0, 16}, {0, 0, 24}}, 2,
       {{0, 0, 4}, {0, 0, 20}}},
  };
  for (const Case& c : cases) {
    const Quantized q = Quantize(c.fed, c.maximum);
    EXPECT_EQ(q.leaves, c.leaves) << c.what;
    EXPECT_EQ(q.palette, c.palette) << c.what;
  }
}

TEST(Octree, LeafCountStaysWithinTheMaximumAndIsExact) {
  for (std::int32_t maximum : {1, 2, 7, 240}) {
    COctreeQuantizer quantizer;
    quantizer.maximumColors = maximum;
    for (std::int32_t i = 0; i < 5000; ++i) {
      // Red at least 8 keeps every leaf's average off black, so the used
      // entries can be told from the spare ones.
      const std::uint32_t c = ScrambledColor(i, maximum) | 0x080000;
      ASSERT_TRUE(quantizer.AddColor(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
      ASSERT_LE(quantizer.LeafCount(), maximum) << "after colour " << i;
      ASSERT_GE(quantizer.LeafCount(), 1);
    }
    CColorPalette palette;
    ASSERT_TRUE(quantizer.GetPalette(palette));
    ASSERT_EQ(palette.EntryCount(), maximum);
    for (std::int32_t i = 0; i < maximum; ++i) {
      const bool used = EntryOf(palette, static_cast<std::uint16_t>(i)) != Rgb{0, 0, 0};
      EXPECT_EQ(used, i < quantizer.LeafCount())
          << "entry " << i << " of " << maximum;
    }
  }
}

TEST(Octree, ARunAddedAtOnceGivesTheTreeOfItsColorsAddedOneByOne) {
  // Runs of every length, some long enough to cross the merges a small
  // limit forces while they go in.
  std::vector<std::pair<Rgb, std::uint32_t>> runs;
  for (int i = 0; i < 300; ++i) {
    const std::uint32_t color = ScrambledColor(i * 7, i);
    runs.push_back({Rgb{static_cast<std::uint8_t>(color >> 16), static_cast<std::uint8_t>(color >> 8),
                        static_cast<std::uint8_t>(color)},
                    static_cast<std::uint32_t>(1 + i % 5 * (i % 7))});
  }
  for (const std::int32_t maximum : {240, 16, 3}) {
    SCOPED_TRACE(maximum);
    std::vector<Rgb> single;
    COctreeQuantizer atOnce;
    atOnce.maximumColors = maximum;
    for (const auto& [color, length] : runs) {
      single.insert(single.end(), length, color);
      ASSERT_TRUE(atOnce.AddColors(color[0], color[1], color[2], length));
    }
    const Quantized oneByOne = Quantize(single, maximum);
    EXPECT_EQ(atOnce.LeafCount(), oneByOne.leaves);
    CColorPalette palette;
    ASSERT_TRUE(atOnce.GetPalette(palette));
    for (std::uint16_t i = 0; i < palette.EntryCount(); ++i) EXPECT_EQ(EntryOf(palette, i), oneByOne.palette[i]) << i;
  }
}

TEST(QuantizePreview, FewColorPreviews) {
  struct Case {
    const char* what;
    Rgb left, right;
    std::vector<Rgb> palette;  // the leading entries; the rest must be black
    Rgb leftAfter, rightAfter;
  };
  const Case cases[] = {
      {"one colour", {12, 34, 56}, {12, 34, 56}, {{12, 34, 56}}, {12, 34, 56}, {12, 34, 56}},
      {"quotient drops its remainder", {0, 0, 1}, {0, 0, 2}, {{0, 0, 1}}, {0, 0, 1}, {0, 0, 1}},
      // Entry 0 is (3, 3, 3); black pixels find the spare black entry 1.
      {"spare black entries snap", {0, 0, 0}, {6, 6, 6}, {{3, 3, 3}}, {0, 0, 0}, {3, 3, 3}},
      {"black first", {0, 0, 0}, {255, 255, 255}, {{0, 0, 0}, {255, 255, 255}}, {0, 0, 0}, {255, 255, 255}},
      {"white first", {255, 255, 255}, {0, 0, 0}, {{0, 0, 0}, {255, 255, 255}}, {255, 255, 255}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    CPixelImage preview;
    MakeHalves(preview, c.left, c.right);
    const std::unique_ptr<CColorPalette> palette = QuantizePreview(preview);
    ASSERT_TRUE(palette) << c.what;
    ASSERT_EQ(palette->EntryCount(), kAdaptivePaletteSize) << c.what;
    for (std::uint16_t i = 0; i < kAdaptivePaletteSize; ++i) {
      const Rgb want = i < c.palette.size() ? c.palette[i] : Rgb{0, 0, 0};
      ASSERT_EQ(EntryOf(*palette, i), want) << c.what << ", entry " << i;
    }
    EXPECT_EQ(preview.GetPixel(0, 0), Packed(c.leftAfter)) << c.what;
    EXPECT_EQ(preview.GetPixel(kPreviewWidth - 1, kPreviewHeight - 1), Packed(c.rightAfter)) << c.what;
    std::uint32_t changed = 0;
    for (std::int32_t y = 0; y < kPreviewHeight; ++y)
      for (std::int32_t x = 0; x < kPreviewWidth; ++x)
        changed += preview.GetPixel(x, y) != Packed(x < kPreviewWidth / 2 ? c.leftAfter : c.rightAfter);
    EXPECT_EQ(changed, 0u) << c.what;
  }
}

TEST(QuantizePreview, FeedsStoredRowsBottomFirstAndSnapsEveryPixel) {
  CPixelImage preview;
  test::MakeImage(preview, kPreviewWidth, kPreviewHeight, ScrambledColor);
  const std::vector<std::uint8_t> before = PixelBytes(preview);

  // Storage order and the top-down order give different merges, so the
  // comparison shows which one was used.
  auto quantizeInRowOrder = [&](bool bottomFirst, CColorPalette& palette) {
    COctreeQuantizer quantizer;
    quantizer.maximumColors = kAdaptivePaletteSize;
    for (std::int32_t n = 0; n < kPreviewHeight; ++n) {
      const std::int32_t y = bottomFirst ? n : kPreviewHeight - 1 - n;
      for (std::int32_t x = 0; x < kPreviewWidth; ++x) {
        const std::uint32_t p = preview.GetPixel(x, y);
        quantizer.AddColor(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF);
      }
    }
    ASSERT_TRUE(quantizer.GetPalette(palette));
  };
  CColorPalette storageOrder, topDown;
  quantizeInRowOrder(true, storageOrder);
  quantizeInRowOrder(false, topDown);

  const std::unique_ptr<CColorPalette> palette = QuantizePreview(preview);
  ASSERT_TRUE(palette);
  std::vector<Rgb> got, want, other;
  for (std::uint16_t i = 0; i < kAdaptivePaletteSize; ++i) {
    got.push_back(EntryOf(*palette, i));
    want.push_back(EntryOf(storageOrder, i));
    other.push_back(EntryOf(topDown, i));
  }
  EXPECT_EQ(got, want);
  EXPECT_NE(want, other) << "fixture does not tell the row orders apart";

  int wrong = 0;
  for (std::size_t at = 0; at < before.size(); at += 3) {
    const Rgb snapped = EntryOf(*palette, palette->FindNearest(before[at + 2], before[at + 1], before[at]));
    const std::uint32_t x = static_cast<std::uint32_t>(at / 3 % kPreviewWidth);
    const std::uint32_t y = static_cast<std::uint32_t>(at / 3 / kPreviewWidth);
    wrong += preview.GetPixel(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) != Packed(snapped);
  }
  EXPECT_EQ(wrong, 0);
}

TEST(QuantizePreview, RunningOutOfMemoryLeavesThePreviewUnchanged) {
  // Every allocation in turn is made to fail (each node, then the entries);
  // the first run that is allowed them all succeeds.
  CPixelImage preview;
  test::MakeImage(preview, 24, 16, ScrambledColor);
  const std::vector<std::uint8_t> before = PixelBytes(preview);
  long allowed = 0;
  for (;; ++allowed) {
    std::unique_ptr<CColorPalette> palette;
    {
      CAllocationFailure failure(allowed);
      palette = QuantizePreview(preview);
    }
    if (palette) break;
    ASSERT_EQ(PixelBytes(preview), before) << "with " << allowed << " allocations";
    ASSERT_LT(allowed, 100000);
  }
  EXPECT_GT(allowed, 10);
  EXPECT_NE(PixelBytes(preview), before);
}

TEST(QuantizePreview, RefusesAPreviewWithoutPixels) {
  CPixelImage empty;
  EXPECT_EQ(QuantizePreview(empty), nullptr);
}

}  // namespace
}  // namespace tavrel
