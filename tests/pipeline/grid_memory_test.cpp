// A grid HEIC read from its file converts in the memory of its tiles in
// flight, whatever the canvas: far less than the picture, or than the
// planes libheif holds to decode a grid whole.

#include <gtest/gtest.h>

#include <string>

#include "pipeline/conversion_state.h"
#include "tests/image/hostile_files.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// 8 x 8 tiles of 512 x 512: 16.8 megapixels, 50 MB as a 24-bit image, and
// about 130 MB of libheif's planes decoded whole. Sixteen tiles in flight
// hold about 26 MB.
constexpr int kTilesASide = 8;
constexpr long kMaxRiseKb = 48 << 10;

TEST(GridMemory, AGridConvertsInTheMemoryOfItsTilesInFlight) {
  if (test::kAddressSanitized) GTEST_SKIP() << "the address sanitizer's bookkeeping adds to every peak";
  test::CTempFolder folder;
  const std::filesystem::path path = folder / "grid.heic";
  const test::CodedImage tile = test::TakeCodedImage(test::EncodeGreyHeif(512, 512, false), false);
  test::WriteFileBytes(path, test::ManyTileHeif(tile, kTilesASide, kTilesASide));
  for (const unsigned workers : {0u, 15u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    CConversionState state;
    ASSERT_TRUE(state.Create());
    const test::CWorkerBudgetScope budget(workers);
    if (!test::ResetPeakMemory()) GTEST_SKIP() << "peak memory not measured: /proc/self/clear_refs cannot be written";
    const long before = test::StatusKb("VmRSS:");
    ASSERT_TRUE(state.LoadPicture(path.string()));
    EXPECT_LT(test::StatusKb("VmHWM:") - before, kMaxRiseKb) << "kB more at the peak";
  }
}

}  // namespace
}  // namespace tavrel
