// Inputs that once crashed a decoder, hung it or made it take too much
// memory, each cut down to the smallest that showed the fault. They are
// replayed through the decoder of their folder and through the whole load,
// and each must end as recorded here.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.h"
#include "image/decoders/formats.h"
#include "pipeline/conversion_state.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

const fs::path kRegressDir = fs::path(TAVREL_SOURCE_DIR) / "tests/data/regress";

struct RegressCase {
  const char* file;     // under tests/data/regress/, in the folder of its decoder
  const char* outcome;  // the start of the decoder's reason, or "" when it decodes
};

void PrintTo(const RegressCase& c, std::ostream* out) { *out << c.file; }

constexpr RegressCase kCases[] = {
    // The JPEG source refused empty bytes by jumping out of the session's
    // set-up, which then read the header without a source.
    {"jpeg/empty", "truncated"},
    // 42 bytes of lossless WebP with alpha claiming 16168 x 10524: the frame
    // buffer of 4 bytes a pixel was taken (680 MB) before libwebp found the
    // data missing, and libwebp would have wanted as much again.
    // An EXIF chunk whose length says 2 GB: libpng took that much for its
    // data before reading it.
    {"png/exif-chunk-claims-2-gigabytes", "truncated"},
    {"webp/lossless-alpha-claims-170-megapixels", "unsupported: WebP needing more than"},
};

std::unique_ptr<CPictureDecoder> DecoderFor(const std::string& folder, std::span<const std::uint8_t> bytes) {
  static const std::map<std::string, std::unique_ptr<CPictureDecoder> (*)(std::span<const std::uint8_t>)> kMakers = {
      {"jpeg", MakeJpegDecoder}, {"gif", MakeGifDecoder},   {"bmp", MakeBmpDecoder},
      {"png", MakePngDecoder},   {"webp", MakeWebpDecoder},
  };
  const auto maker = kMakers.find(folder);
  return maker == kMakers.end() ? nullptr : maker->second(bytes);
}

// The reason the decoder gave, or "" when it decoded.
std::string DecodeOutcome(CPictureDecoder& decoder) {
  PictureSize size;
  if (Status header = decoder.ReadHeader(size); !header) return header.reason();
  CPixelImage image;
  image.width = size.width;
  image.height = size.height;
  image.bitsPerPixel = 24;
  if (!image.Create()) return "out of memory";
  return decoder.Decode(image).reason();
}

TEST(Regressions, EveryInputHasItsOutcome) {
  std::set<std::string> listed;
  for (const RegressCase& c : kCases) listed.insert(c.file);
  for (const auto& entry : fs::recursive_directory_iterator(kRegressDir)) {
    if (!entry.is_regular_file()) continue;
    EXPECT_TRUE(listed.count(fs::relative(entry.path(), kRegressDir).generic_string()))
        << entry.path() << " has no outcome in kCases";
  }
}

class Regression : public ::testing::TestWithParam<RegressCase> {};

TEST_P(Regression, EndsAsRecorded) {
  const RegressCase& c = GetParam();
  const fs::path path = kRegressDir / c.file;
  const std::vector<std::uint8_t> bytes = test::ReadFileBytes(path);
  const auto decoder = DecoderFor(path.parent_path().filename().string(), bytes);
  ASSERT_NE(decoder, nullptr) << "no decoder for the folder of " << c.file;
  const std::string outcome = DecodeOutcome(*decoder);
  EXPECT_TRUE(outcome.starts_with(c.outcome) && (outcome.empty() == (*c.outcome == 0))) << outcome;
  if (!outcome.empty()) {
    EXPECT_TRUE(fuzz::IsPictureReason(outcome)) << outcome;
  }

  // The whole load recognises the bytes by themselves; it too must end in a
  // picture or a reason of the known kinds.
  CConversionState state;
  ASSERT_TRUE(state.Create());
  const Status loaded = state.LoadPictureBytes(bytes);
  if (!loaded) {
    EXPECT_TRUE(fuzz::IsPictureReason(loaded.reason())) << loaded.reason();
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, Regression, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
}  // namespace tavrel
