// `tavrel convert --colour`: fast (the default) or exact, through the real
// binary. Which colours each gives is the pipeline's test
// (tests/pipeline/color_accuracy_test.cpp); here, the option itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/tavrel_runner.h"
#include "tests/image/picture_encoders.h"
#include "tests/support/color_profiles.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

// Converts one JPEG carrying an Adobe RGB profile several times through a shared lambda and
// compares the whole documents byte for byte, so the runs may differ in nothing but the option; a
// refused value comes last.
TEST(ColorOption, FastIsTheDefaultAndExactAnotherDocument) {
  test::CTempFolder folder;
  test::JpegOptions options;
  options.iccProfile = test::AdobeRgbProfile();
  // The colour changes with each step along a row or column: x + y = 0 gives 0xF00000, 1 gives
  // 0x0000F0, 2 gives 0x00A000, and 3 starts again.
  const test::RgbPicture picture = test::MakeRgb(640, 560, [](std::int32_t x, std::int32_t y) {
    return (x + y) % 3 == 0 ? 0xF00000u : (x + y) % 3 == 1 ? 0x0000F0u : 0x00A000u;
  });
  test::WriteFileBytes(folder / "wide.jpg", test::EncodeJpeg(picture, options));
  const auto convert = [&](const std::string& option, const std::string& output) {
    const test::TavrelRun run =
        test::Tavrel(folder.path(), "convert " + option + " -o " + output + " wide.jpg", test::kEpoch);
    EXPECT_EQ(run.exitCode, 0) << option << ": " << run.err;
    EXPECT_EQ(run.err, "") << option;
    return test::ReadFileBytes(folder / output);
  };
  const Bytes usual = convert("", "usual.pdb");
  EXPECT_EQ(convert("--colour fast", "fast.pdb"), usual);
  const Bytes exact = convert("--colour exact", "exact.pdb");
  // This needs a picture on which the two modes really differ.
  EXPECT_NE(exact, usual);
  EXPECT_EQ(convert("--colour=exact", "exact-too.pdb"), exact);

  const test::TavrelRun wrong = test::Tavrel(folder.path(), "convert --colour precise -o wrong.pdb wide.jpg");
  EXPECT_EQ(wrong.exitCode, 2);
  // With nothing on standard error, at(0) throws and fails the test instead of reading past the
  // end.
  EXPECT_EQ(test::Lines(wrong.err).at(0), "tavrel: --colour takes fast or exact, not 'precise'");
  EXPECT_FALSE(fs::exists(folder / "wrong.pdb"));
}

}  // namespace
}  // namespace tavrel
