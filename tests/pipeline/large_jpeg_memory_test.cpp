// A large baseline JPEG read from its file converts in a few megabytes,
// whatever its size: its rows are summed as they are decoded, on one
// thread or two, and only the part the crop needs is decoded.

#include <gtest/gtest.h>

#include <cstdio>  // jpeglib.h needs FILE
#include <string>
#include <vector>

#include <jpeglib.h>

#include "pipeline/conversion_state.h"
#include "tests/image/picture_encoders.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

// 96 MB as a 24-bit image: far more than the bound below.
constexpr std::int32_t kWidth = 8000;
constexpr std::int32_t kHeight = 4000;
constexpr long kMaxRiseKb = 16 << 10;

// Writes a kWidth x kHeight 4:2:0 photo-like JPEG to `path`, encoded a row
// at a time, so that the test itself never holds the picture.
void WriteLargeJpeg(const std::filesystem::path& path, int orientation) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_stdio_dest(&info, file);
  info.image_width = kWidth;
  info.image_height = kHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 80, TRUE);
  jpeg_start_compress(&info, TRUE);
  if (orientation != 1) {
    const std::vector<std::uint8_t> exif = test::ExifWithOrientation(orientation, false);
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(kWidth));
  while (info.next_scanline < info.image_height) {
    const auto y = static_cast<std::int32_t>(info.next_scanline);
    for (std::int32_t x = 0; x < kWidth; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x * 255 / kWidth);
      row[3 * x + 1] = static_cast<std::uint8_t>(y * 255 / kHeight);
      row[3 * x + 2] = static_cast<std::uint8_t>((x ^ y) & 0x3F);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(file);
}

TEST(LargeJpegMemory, ConvertsInAFewMegabytesWhateverItsSize) {
  test::CTempFolder folder;
  for (const int orientation : {1, 6}) {
    const std::filesystem::path path = folder / ("large-" + std::to_string(orientation) + ".jpg");
    WriteLargeJpeg(path, orientation);
    for (const unsigned threads : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", " << threads << " threads");
      CConversionState state;
      ASSERT_TRUE(state.Create());
      const test::CWorkerBudgetScope workers(threads == 1 ? 0 : threads);
      if (!test::ResetPeakMemory()) GTEST_SKIP() << "peak memory not measured: /proc/self/clear_refs cannot be written";
      const long before = test::StatusKb("VmRSS:");
      ASSERT_TRUE(state.LoadPicture(path.string()));
      EXPECT_LT(test::StatusKb("VmHWM:") - before, kMaxRiseKb) << "kB more at the peak";
    }
  }
}

}  // namespace
}  // namespace tavrel
