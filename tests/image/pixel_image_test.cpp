/*
 * Checks the memory under a picture, from row length to image to raw block. Rows are padded to 4
 * bytes and stored bottom-up, and creating an image or allocating a block works only while it is
 * empty. A refused or failed attempt must leave the object as it was, so the tests look at its
 * state after each failure and then try again.
 */
#include <gtest/gtest.h>

#include "image/memory.h"
#include "image/pixel_image.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

TEST(RowStride, RoundsRowsUpToWholeWords) {
  struct Case { int bits; std::int32_t width; std::int32_t stride; };
  // For example, 5 pixels of 24 bits are 120 bits, which round up to 128, or 16 bytes. Widths of
  // zero or less, and rows too long for the result type, give 0.
  for (const Case& c : {Case{24, 1, 4}, Case{24, 4, 12}, Case{24, 5, 16}, Case{24, 40, 120},
                        Case{24, 160, 480}, Case{1, 1, 4}, Case{8, 5, 8}, Case{24, 0, 0}, Case{24, -3, 0},
                        Case{24, 1000000, 3000000}, Case{24, 0x7FFFFFFF, 0}}) {
    EXPECT_EQ(RowStride(c.bits, c.width), c.stride) << c.bits << " bits, width " << c.width;
  }
}

TEST(PixelImage, CreateRefusesEmptyAndUnaddressableSizesAndRunsOnce) {
  struct Case { std::int32_t width, height; StatusKind kind; };
  for (const Case& c : {Case{0, 10, StatusKind::kEmpty}, Case{10, 0, StatusKind::kEmpty},
                        Case{-1, 5, StatusKind::kEmpty}, Case{5, -1, StatusKind::kEmpty},
                        Case{0x7FFFFFFF, 1, StatusKind::kTooLarge}}) {
    CPixelImage image;
    EXPECT_EQ(image.Create(c.width, c.height).kind(), c.kind) << c.width << " x " << c.height;
    EXPECT_FALSE(image.IsCreated());
    EXPECT_EQ(image.width, 0);
  }
  CPixelImage image;
  ASSERT_TRUE(image.Create(3, 2));
  // A second Create is refused even with a valid size, and the first size stays.
  EXPECT_EQ(image.Create(4, 4).kind(), StatusKind::kFailed);
  EXPECT_EQ(image.width, 3);
  EXPECT_EQ(image.height, 2);
}

TEST(PixelImage, GetPixelPacksBottomUpAndReadsBlackOutside) {
  CPixelImage image;
  // Top-left (x 0, top row 0) red, bottom-left blue-green-red 16, 32, 48.
  test::MakeImage(image, 5, 3, [](int x, int top) -> std::uint32_t {
    if (x == 0 && top == 0) return 0xFF0000;
    if (x == 0 && top == 2) return 0x302010;
    return 0x010203;
  });
  EXPECT_EQ(image.Stride(), 16);
  // Row 0 is the bottom one, which the lambda above calls top row 2. Blue is in the lowest byte.
  EXPECT_EQ(image.GetPixel(0, 0), 16u + 32u * 256u + 48u * 65536u);
  EXPECT_EQ(image.GetPixel(0, 2), 0xFF0000u);
  EXPECT_EQ(image.GetPixel(4, 1), 0x010203u);
  for (auto [x, y] : {std::pair{-1, 0}, {5, 0}, {0, -1}, {0, 3}}) EXPECT_EQ(image.GetPixel(x, y), 0u);
}

TEST(PixelImage, CreateWithoutMemoryLeavesAnEmptyImageThatCanBeCreatedLater) {
  CImageCanvas canvas;
  {
    // Allocations fail only while this object lives, so the inner block must close before the
    // retry.
    CAllocationFailure none(0);
    EXPECT_EQ(canvas.Create(40, 40).kind(), StatusKind::kOutOfMemory);
  }
  EXPECT_EQ(canvas.Surface().pixels, nullptr);
  EXPECT_EQ(canvas.Surface().width, 0);
  ASSERT_TRUE(canvas.Create(40, 40));
  EXPECT_EQ(canvas.Surface().stride, 120);
}

TEST(MemoryBlock, SecondAllocateIsRefusedAndKeepsTheBlock) {
  CMemoryBlock block(16);
  ASSERT_NE(block.Data(), nullptr);
  std::uint8_t* first = block.Data();
  EXPECT_FALSE(block.Allocate(32));
  EXPECT_EQ(block.Data(), first);
  EXPECT_EQ(block.Size(), 16u);
  block.Free();
  EXPECT_EQ(block.Data(), nullptr);
  EXPECT_EQ(block.Size(), 0u);
  {
    CAllocationFailure none(0);
    EXPECT_FALSE(block.Allocate(8));
  }
  // Succeeds because neither Free nor the failed attempt leaves the block in use.
  EXPECT_TRUE(block.Allocate(8));
}

TEST(MemoryFunctions, MoveHandlesOverlapAndFillUsesTheLowByte) {
  std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The target overlaps the source from 2 bytes on, so a plain forward copy would repeat 1, 2 and
  // lose 3, 4, 5.
  MoveBytes(bytes + 2, bytes, 5);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 8), (std::vector<std::uint8_t>{1, 2, 1, 2, 3, 4, 5, 8}));
  FillBytes(bytes, 0x1AB, 3);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[2], 0xAB);
  EXPECT_EQ(bytes[3], 2);
}

}  // namespace
}  // namespace tavrel
