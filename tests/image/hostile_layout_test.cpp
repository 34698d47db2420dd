// HEIF and JPEG XL files whose layout costs far more than their pixels
// (tests/image/hostile_files.h), each with its outcome: refused in the
// program's words naming the limit it hit, or, just inside the limits,
// read like any other picture. How fast the refusals come is measured in
// bench/ (bench/compare.sh, the hostile-inputs table), not here.

#include <gtest/gtest.h>

#include <functional>

#include "image/picture_file.h"
#include "image/thread_budget.h"
#include "tests/image/hostile_files.h"
#include "tests/image/picture_test_support.h"

namespace tavrel::test {
namespace {

// 64 x 64 coded pixels, declared as such.
const CodedImage& HevcTile() {
  static const CodedImage tile = TakeCodedImage(EncodeGreyHeif(64, 64, false), false);
  return tile;
}
// The same, declared 8 x 8 (as libheif itself puts a small picture under a
// grid): a grid of many stays small.
CodedImage Declared8(CodedImage tile) {
  tile.width = tile.height = 8;
  return tile;
}
const CodedImage& SmallHevcTile() {
  static const CodedImage tile = Declared8(HevcTile());
  return tile;
}
const CodedImage& SmallAv1Tile() {
  static const CodedImage tile = Declared8(TakeCodedImage(EncodeGreyHeif(64, 64, true), true));
  return tile;
}

struct LayoutCase {
  const char* name;
  std::function<FileBytes()> make;
  StatusKind kind;         // kOk: read
  const char* reason;      // the refusal's whole text
  std::int32_t width = 0;  // of a picture read
  std::int32_t height = 0;
};

TEST(HostileLayout, EachFileIsRefusedForTheLimitItHitsOrRead) {
  // A 64 x 64 tile's bytes under a size property of 8192 x 8192: each use
  // counts as the frame it claims.
  const auto claimedTile = [] {
    CodedImage tile = HevcTile();
    tile.width = tile.height = 8192;
    return tile;
  };
  const LayoutCase cases[] = {
      {"a grid of one tile", [] { return NestedGridHeif(HevcTile(), 1); }, StatusKind::kOk, "", 64, 64},
      {"a grid of a grid", [] { return NestedGridHeif(HevcTile(), 2); }, StatusKind::kUnsupported,
       "unsupported: HEIF image made of derived images (the tiles of a grid must be coded images)"},
      {"a chain of 3000 grids", [] { return NestedGridHeif(HevcTile(), 3000); }, StatusKind::kUnsupported,
       "unsupported: HEIF image made of derived images (the tiles of a grid must be coded images)"},
      {"32 x 32 tiles sharing their bytes", [] { return ManyTileHeif(SmallHevcTile(), 32, 32); }, StatusKind::kOk, "",
       256, 256},
      {"40 x 40 tiles", [] { return ManyTileHeif(SmallHevcTile(), 40, 40); }, StatusKind::kTooLarge,
       "picture too large: HEIF image of 1600 tiles (the limit is 1024)"},
      {"40 x 40 AV1 tiles", [] { return ManyTileHeif(SmallAv1Tile(), 40, 40); }, StatusKind::kTooLarge,
       "picture too large: HEIF image of 1600 tiles (the limit is 1024)"},
      {"3 x 3 tiles claiming 8192 x 8192 each", [&] { return ManyTileHeif(claimedTile(), 3, 3); },
       StatusKind::kTooLarge, "picture too large: HEIF image whose tiles hold 603 megapixels (the limit is 400)"},
      {"a grid 1000001 pixels tall", [] { return ManyTileHeif(SmallHevcTile(), 1, 1, 1, 1'000'001); },
       StatusKind::kTooLarge,
       "picture too large: 1 x 1000001 pixels (the limit is 200 megapixels and 1000000 pixels a side)"},
      {"a still JPEG XL of 20 layers", [] { return LayeredJxl(256, 20); }, StatusKind::kOk, "", 256, 256},
      {"420 layers on 1000 x 1000 pixels", [] { return LayeredJxl(1000, 420); }, StatusKind::kTooLarge,
       "picture too large: JPEG XL whose first frame is composed of at least 401 layers on a 1000 x 1000 canvas "
       "(the limit is 400 megapixels of layers)"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const LoadResult result = LoadBytes(c.make());
    if (c.kind != StatusKind::kOk) {
      EXPECT_EQ(result.kind, c.kind);
      EXPECT_EQ(result.error, c.reason);
      continue;
    }
    ASSERT_TRUE(result.rendered) << result.error;
    EXPECT_EQ(result.picture.width, c.width);
    EXPECT_EQ(result.picture.height, c.height);
  }
}

// A picture 1000000 pixels tall is within the limits, though libheif
// refuses a side as large as the limit it is given.
TEST(HostileLayout, AGridOfTheLargestSideIsRead) {
  const CodedImage tile = TakeCodedImage(EncodeGreyHeif(64, 4096, false), false);
  const LoadResult result = LoadBytes(ManyTileHeif(tile, 245, 1, 1, 1'000'000));
  ASSERT_TRUE(result.rendered) << result.error;
  EXPECT_EQ(result.picture.width, 1);
  EXPECT_EQ(result.picture.height, 1'000'000);
}

// The pixels do not depend on how many workers a decode gets: none at all
// (the decoding thread alone), or every core.
TEST(HostileLayout, PicturesAreTheSameOnAnyNumberOfWorkers) {
  const FileBytes files[] = {ManyTileHeif(HevcTile(), 3, 4), ManyTileHeif(TakeCodedImage(EncodeGreyHeif(64, 64, true), true), 2, 3),
                             EncodeGreyHeif(300, 200, false), EncodeGreyHeif(300, 200, true), LayeredJxl(300, 3)};
  const unsigned cores = WorkerBudget();
  for (const FileBytes& file : files) {
    const LoadResult many = LoadBytes(file);
    ASSERT_TRUE(many.rendered) << many.error;
    SetWorkerBudget(0);
    const LoadResult none = LoadBytes(file);
    SetWorkerBudget(cores);
    ASSERT_TRUE(none.rendered) << none.error;
    EXPECT_TRUE(SamePixels(none.picture, many.picture));
  }
}

}  // namespace
}  // namespace tavrel::test
