#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "color/system_palette.h"
#include "image/memory.h"
#include "palm/depth_conversion.h"
#include "palm/palm_bitmap.h"
#include "tests/palm/palm_test_helpers.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

using test::AllocateBitmap;
using test::Bytes;
using test::SerializeBitmap;

constexpr std::uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;
constexpr std::uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00;

// The serialised rows of a bitmap, row by row, without header or tail.
std::vector<Bytes> RowsOf(CPalmBitmap& bitmap) {
  std::vector<Bytes> rows;
  const Bytes serialised = SerializeBitmap(bitmap);
  const int height = serialised[2] << 8 | serialised[3];  // big-endian in the header
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bitmap.GetBits() + y * bitmap.GetRowBytes();
    rows.emplace_back(row, row + bitmap.GetRowBytes());
  }
  return rows;
}

// A one-row image of the given colours (0xRRGGBB), left to right.
void MakeRow(CPixelImage& image, const std::vector<std::uint32_t>& colors) {
  test::MakeImage(image, static_cast<std::int32_t>(colors.size()), 1,
                  [&](std::int32_t x, std::int32_t) { return colors[x]; });
}

TEST(PalmBitmap, RowBytesAndSizeFollowDepthAndWidth) {
  struct Case {
    std::int16_t width, height;
    std::uint8_t depth;
    std::uint16_t rowBytes;
    std::int32_t size;
    std::uint8_t version;
  };
  const Case cases[] = {
      {40, 40, 2, 10, 420, 1},    {40, 40, 4, 20, 820, 1},      {40, 40, 8, 40, 1620, 2},
      {160, 140, 8, 160, 22420, 2}, {160, 140, 1, 20, 2820, 1},   {1, 1, 8, 2, 20, 2},
      {41, 1, 2, 12, 32, 1},      {41, 3, 4, 22, 84, 1},  // 16 + 66 pixel bytes + 2 zero bytes
  };
  for (const Case& c : cases) {
    CPalmBitmap bitmap;
    ASSERT_TRUE(AllocateBitmap(bitmap, c.width, c.height, c.depth));
    const Bytes out = SerializeBitmap(bitmap);
    EXPECT_EQ(bitmap.GetRowBytes(), c.rowBytes) << c.width << "x" << c.height << "x" << int(c.depth);
    EXPECT_EQ(bitmap.GetSize(), c.size) << c.width << "x" << c.height << "x" << int(c.depth);
    EXPECT_EQ(out[9], c.version) << c.width << "x" << c.height << "x" << int(c.depth);
    EXPECT_EQ(bitmap.GetSize() % 4, 0);
  }
}

TEST(PalmBitmap, SerialisesItsHeaderBigEndian) {
  struct Case {
    std::int16_t width, height;
    std::uint8_t depth;
    std::uint16_t nextDepth;
    Bytes header;
  };
  const Case cases[] = {
      {160, 140, 8, 0, {0x00, 0xA0, 0x00, 0x8C, 0x00, 0xA0, 0x00, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {40, 40, 2, 105, {0x00, 0x28, 0x00, 0x28, 0x00, 0x0A, 0x00, 0x00, 0x02, 0x01, 0x00, 0x69, 0x00, 0x00, 0x00, 0x00}},
      {40, 40, 4, 0x1234, {0x00, 0x28, 0x00, 0x28, 0x00, 0x14, 0x00, 0x00, 0x04, 0x01, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    CPalmBitmap bitmap;
    ASSERT_TRUE(AllocateBitmap(bitmap, c.width, c.height, c.depth));
    bitmap.SetNextDepthOffset(c.nextDepth);
    const Bytes out = SerializeBitmap(bitmap);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), c.header) << int(c.depth) << " bits";
  }
}

TEST(PalmBitmap, SerialisesRowsAsFilledAndZeroesTheRestOfItsArea) {
  CPalmBitmap bitmap;
  // 2 pixel bytes a row at 4 bits: the pixel area, 4 bytes, gets 4 zero bytes.
  ASSERT_TRUE(AllocateBitmap(bitmap, 3, 2, 4));
  ASSERT_EQ(bitmap.GetSize(), 24);
  // A fresh bitmap serialises as its header followed by zero bytes only.
  Bytes area(bitmap.GetSize() + 1, 0xAA);
  bitmap.Serialize(area.data());
  EXPECT_EQ(Bytes(area.begin() + 16, area.end() - 1), Bytes(8, 0));
  EXPECT_EQ(area.back(), 0xAA) << "wrote past GetSize()";

  const std::uint8_t rows[] = {0x12, 0x30, 0x45, 0x60};
  std::copy(rows, rows + 4, bitmap.GetBits());
  area.assign(bitmap.GetSize() + 1, 0xAA);
  bitmap.Serialize(area.data());
  EXPECT_EQ(Bytes(area.begin() + 16, area.end() - 1), (Bytes{0x12, 0x30, 0x45, 0x60, 0, 0, 0, 0}));
  EXPECT_EQ(area.back(), 0xAA);
}

TEST(PalmBitmap, FailsWithoutMemoryOrWhenItCannotBeWritten) {
  {
    CPalmBitmap bitmap;
    CAllocationFailure noMemory(0);
    EXPECT_FALSE(AllocateBitmap(bitmap, 40, 40, 8));
    EXPECT_EQ(bitmap.GetBits(), nullptr);
  }
  {
    CPalmBitmap bitmap;
    EXPECT_EQ(bitmap.Create(4, -1, 8).kind(), StatusKind::kEmpty);
    ASSERT_TRUE(bitmap.Create(4, 4, 8));
    EXPECT_EQ(bitmap.Create(4, 4, 8).kind(), StatusKind::kFailed) << "created once";
  }
}

// Grey g = (blue >> 2) + (green >> 1) + (red >> 3); 2 bits: 3 - (g >> 6),
// 4 bits: 15 - (g >> 4), leftmost pixel in the high bits.
TEST(DepthConversion, PacksInvertedGreyLevels) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> pixels;  // four, left to right
    std::uint8_t twoBit;
    Bytes fourBit;
  };
  const Case cases[] = {
      {"white (g 221)", {kWhite, kWhite, kWhite, kWhite}, 0x00, {0x22, 0x22}},
      {"black (g 0)", {kBlack, kBlack, kBlack, kBlack}, 0xFF, {0xFF, 0xFF}},
      {"white, black alternating", {kWhite, kBlack, kWhite, kBlack}, 0x33, {0x2F, 0x2F}},
      // Blue weighs more than red: blue g 63, red 31, green 127.
      {"blue, red, green, white", {kBlue, kRed, kGreen, kWhite}, 0xF8, {0xCE, 0x82}},
      // Green 128 is g 64, the first of level 2; green 127 is g 63.
      {"green 128 and 127", {0x008000, 0x007F00, kWhite, kWhite}, 0xB0, {0xBC, 0x22}},
  };
  for (const Case& c : cases) {
    CPixelImage image;
    MakeRow(image, c.pixels);
    CPalmBitmap two, four;
    ASSERT_TRUE(ConvertTo2Bit(image, two));
    ASSERT_TRUE(ConvertTo4Bit(image, four));
    EXPECT_EQ(RowsOf(two)[0], (Bytes{c.twoBit, 0x00})) << c.what;
    EXPECT_EQ(RowsOf(four)[0], c.fourBit) << c.what;
  }
}

TEST(DepthConversion, WholeThumbnailOfOneColorGivesUniformRows) {
  struct Case {
    std::uint32_t color;
    Bytes twoBitRow, fourBitRow, eightBitRow;
  };
  const Case cases[] = {
      {kWhite, Bytes(10, 0x00), Bytes(20, 0x22), Bytes(40, 0)},
      {kBlack, Bytes(10, 0xFF), Bytes(20, 0xFF), Bytes(40, 230)},  // the first black entry
  };
  for (const Case& c : cases) {
    CPixelImage image;
    test::MakeImage(image, 40, 40, [&](std::int32_t, std::int32_t) { return c.color; });
    CPalmBitmap two, four, eight;
    ASSERT_TRUE(ConvertTo2Bit(image, two));
    ASSERT_TRUE(ConvertTo4Bit(image, four));
    ASSERT_TRUE(ConvertTo8Bit(image, eight));
    EXPECT_EQ(SerializeBitmap(two).size(), 420u);
    EXPECT_EQ(SerializeBitmap(four).size(), 820u);
    EXPECT_EQ(SerializeBitmap(eight).size(), 1620u);
    EXPECT_EQ(RowsOf(two), std::vector<Bytes>(40, c.twoBitRow));
    EXPECT_EQ(RowsOf(four), std::vector<Bytes>(40, c.fourBitRow));
    EXPECT_EQ(RowsOf(eight), std::vector<Bytes>(40, c.eightBitRow));
  }
}

// The lightness of each stored level of a dithered grey bitmap, averaged,
// on 0..255: 0 is the lightest level, so it counts as 255.
double MeanLightness(CPalmBitmap& bitmap, int bits, std::int32_t width) {
  const int levels = (1 << bits) - 1;
  double sum = 0;
  std::int32_t count = 0;
  for (const Bytes& row : RowsOf(bitmap))
    for (std::int32_t x = 0; x < width; ++x, ++count) {
      const int level = (row[x * bits / 8] >> (8 - bits * (1 + x % (8 / bits)))) & levels;
      sum += 255.0 * (levels - level) / levels;
    }
  return sum / count;
}

TEST(DepthConversion, DitheredGreysKeepTheMeanLightnessAndWhiteAndBlackStayPure) {
  struct Case {
    std::uint32_t color;
    double lightness;  // (2 blue + 4 green + red) / 7
  };
  const Case cases[] = {{kWhite, 255}, {kBlack, 0}, {0x808080, 128}, {0x4060A0, (2 * 160 + 4 * 96 + 64) / 7.0}};
  for (const Case& c : cases) {
    CPixelImage image;
    test::MakeImage(image, 40, 40, [&](std::int32_t, std::int32_t) { return c.color; });
    for (int bits : {2, 4}) {
      CPalmBitmap bitmap;
      ASSERT_TRUE(bits == 2 ? ConvertTo2BitDithered(image, bitmap) : ConvertTo4BitDithered(image, bitmap));
      // Within a level's share of the error the last pixels keep.
      EXPECT_NEAR(MeanLightness(bitmap, bits, 40), c.lightness, 1.0) << std::hex << c.color << " at " << std::dec << bits;
    }
  }
  CPixelImage white;
  test::MakeImage(white, 40, 40, [](std::int32_t, std::int32_t) { return kWhite; });
  CPalmBitmap four;
  ASSERT_TRUE(ConvertTo4BitDithered(white, four));
  EXPECT_EQ(RowsOf(four), std::vector<Bytes>(40, Bytes(20, 0x00)));  // white is level 0, not 2 as undithered
}

TEST(DepthConversion, FirstRowIsTheTopOfThePicture) {
  CPixelImage image;
  // Top row black, the rest white.
  test::MakeImage(image, 4, 3, [](std::int32_t, std::int32_t top) { return top == 0 ? kBlack : kWhite; });
  CPalmBitmap two, four, eight;
  ASSERT_TRUE(ConvertTo2Bit(image, two));
  ASSERT_TRUE(ConvertTo4Bit(image, four));
  ASSERT_TRUE(ConvertTo8Bit(image, eight));
  EXPECT_EQ(RowsOf(two), (std::vector<Bytes>{{0xFF, 0}, {0x00, 0}, {0x00, 0}}));
  EXPECT_EQ(RowsOf(four), (std::vector<Bytes>{{0xFF, 0xFF}, {0x22, 0x22}, {0x22, 0x22}}));
  EXPECT_EQ(RowsOf(eight), (std::vector<Bytes>{{230, 230, 230, 230}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
}

// A last, incomplete group packs only the pixels there are; the bits of the
// missing ones stay 0 like every byte of a row that holds no pixel. Widths
// that leave no filler after the row (5 pixels, 15 bytes, stride 16; 3 pixels,
// 9 bytes, stride 12) put the end of the top row at the end of the pixel
// memory, where a read of a whole group would run past it.
TEST(DepthConversion, IncompleteLastGroupPacksOnlyRealPixels) {
  struct Case {
    int width;
    Bytes twoBitRow, fourBitRow;
  };
  const Case cases[] = {
      {5, {0xFF, 0xC0}, {0xFF, 0xFF, 0xF0, 0x00}},
      {3, {0xFC, 0x00}, {0xFF, 0xF0}},
      {1, {0xC0, 0x00}, {0xF0, 0x00}},
      {6, {0xFF, 0xF0}, {0xFF, 0xFF, 0xFF, 0x00}},
  };
  for (const Case& c : cases) {
    CPixelImage image;
    test::MakeImage(image, c.width, 2, [](std::int32_t, std::int32_t) { return kBlack; });
    CPalmBitmap two, four;
    ASSERT_TRUE(ConvertTo2Bit(image, two));
    ASSERT_TRUE(ConvertTo4Bit(image, four));
    EXPECT_EQ(RowsOf(two), std::vector<Bytes>(2, c.twoBitRow)) << "width " << c.width;
    EXPECT_EQ(RowsOf(four), std::vector<Bytes>(2, c.fourBitRow)) << "width " << c.width;
  }
}

TEST(DepthConversion, EightBitIndexesTheSystemPaletteFirstNearestWins) {
  CPixelImage image;
  // (198,198,198) is as near to 25 as to 225; (115,0,0) as near to 179 as to 226.
  MakeRow(image, {kWhite, kBlack, 0xC6C6C6, 0x730000, 0xC0C0C0});
  CPalmBitmap eight;
  ASSERT_TRUE(ConvertTo8Bit(image, eight));
  EXPECT_EQ(RowsOf(eight)[0], (Bytes{0, 230, 25, 179, 225, 0}));
}

TEST(DepthConversion, FailsWhenTheBitmapCannotBeHad) {
  CPixelImage image;
  test::MakeImage(image, 40, 40, [](std::int32_t, std::int32_t) { return kWhite; });
  using Convert = bool (*)(const CPixelImage&, CPalmBitmap&);
  for (Convert convert : {Convert(ConvertTo2Bit), Convert(ConvertTo4Bit), Convert(ConvertTo8Bit)}) {
    // Every allocation the conversion makes, in turn, fails.
    for (long allowed = 0;; ++allowed) {
      CPalmBitmap bitmap;
      CAllocationFailure limit(allowed);
      if (convert(image, bitmap)) break;
      EXPECT_EQ(bitmap.GetBits(), nullptr);
      ASSERT_LT(allowed, 10) << "never succeeds";
    }
  }
  CPixelImage notCreated;
  CPalmBitmap bitmap;
  EXPECT_FALSE(ConvertTo2Bit(notCreated, bitmap));
}

}  // namespace
}  // namespace tavrel
