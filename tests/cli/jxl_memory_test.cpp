// A lossy JPEG XL is counted by what libjxl holds while it renders into the
// program's rows, not by a frame of floats it never makes: under a limit
// the old count of four float planes would have refused, the picture
// converts, and the process stays within the limit.
//
// Memory is judged by the peak resident size of the child, as a bound that
// follows from the limit; never by time.

#include <gtest/gtest.h>

#include <jxl/encode.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/tavrel_runner.h"
#include "tests/image/hostile_files.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kSide = 2000;  // 4 megapixels: 64 MB of float planes
constexpr int kLimitMb = 48;
// The program's code and libraries, threads and sums, beside the limit;
// under the address sanitizer its shadow and bookkeeping too.
constexpr long kBesidesKb = (test::kAddressSanitized ? 64 : 16) * 1024L;

// A kSide x kSide photo-like gradient with texture, lossy (libjxl's own
// colour space, distance 1) as a photo is usually written.
std::vector<std::uint8_t> LossyJxl() {
  std::vector<std::uint8_t> rgb(3 * std::size_t{kSide} * kSide);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      std::uint8_t* pixel = &rgb[3 * (std::size_t{y} * kSide + x)];
      pixel[0] = static_cast<std::uint8_t>(x * 255 / kSide);
      pixel[1] = static_cast<std::uint8_t>(y * 255 / kSide);
      pixel[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 97 + 80);
    }
  JxlEncoder* encoder = JxlEncoderCreate(nullptr);
  JxlBasicInfo info;
  JxlEncoderInitBasicInfo(&info);
  info.xsize = info.ysize = kSide;
  info.bits_per_sample = 8;
  info.uses_original_profile = JXL_FALSE;
  JxlColorEncoding srgb;
  JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
  JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
  const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const bool ok = JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
                  JxlEncoderSetColorEncoding(encoder, &srgb) == JXL_ENC_SUCCESS &&
                  JxlEncoderSetFrameDistance(settings, 1.0f) == JXL_ENC_SUCCESS &&
                  JxlEncoderAddImageFrame(settings, &format, rgb.data(), rgb.size()) == JXL_ENC_SUCCESS;
  return test::FinishJxl(encoder, ok);
}

TEST(JxlMemory, ALossyPictureConvertsWithinALimitItsFloatFrameWouldPass) {
  const test::CTempFolder folder;
  // Encoded in a child of its own: a child's peak counts what it shared
  // with this process, which then stays small.
  const pid_t encoder = fork();
  ASSERT_GE(encoder, 0);
  if (encoder == 0) {
    test::WriteFileBytes(folder / "photo.jxl", LossyJxl());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(encoder, &status, 0), encoder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The program's own peak, from wait4.
  const std::string limit = std::to_string(kLimitMb);
  const std::string binary = test::TavrelBinary();
  const pid_t program = fork();
  ASSERT_GE(program, 0);
  if (program == 0) {
    if (chdir(folder.path().c_str()) == 0)
      execl(binary.c_str(), binary.c_str(), "convert", "-q", "--memory-limit", limit.c_str(), "-o", "out.pdb",
            "photo.jxl", static_cast<char*>(nullptr));
    _exit(127);
  }
  rusage usage{};
  ASSERT_EQ(wait4(program, &status, 0, &usage), program);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LE(usage.ru_maxrss, kLimitMb * 1024L + kBesidesKb) << "peak resident size, KB";
  EXPECT_TRUE(fs::exists(folder / "out.pdb"));
}

}  // namespace
}  // namespace tavrel
