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
#include "image/decoders/format_table.h"
#include "pipeline/conversion_state.h"
#include "tests/support/test_support.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

const fs::path kRegressDir = fs::path(TAVREL_SOURCE_DIR) / "tests/data/regress";

struct RegressCase {
  const char* file;     // under tests/data/regress/, in the folder of its decoder
  StatusKind outcome;   // of the decoder's failure, kOk when it decodes
};

void PrintTo(const RegressCase& c, std::ostream* out) { *out << c.file; }

constexpr RegressCase kCases[] = {
    // The JPEG source refused empty bytes by jumping out of the session's
    // set-up, which then read the header without a source.
    {"jpeg/empty", StatusKind::kTruncated},
    // 42 bytes of lossless WebP with alpha claiming 16168 x 10524: the frame
    // buffer of 4 bytes a pixel was taken (680 MB) before libwebp found the
    // data missing, and libwebp would have wanted as much again.
    // An EXIF chunk whose length says 2 GB: libpng took that much for its
    // data before reading it.
    {"png/exif-chunk-claims-2-gigabytes", StatusKind::kTruncated},
    // A JPEG whose ICC profile names a colour space of no known signature:
    // it was held in Little CMS's enumeration, which has no such value.
    {"jpeg/icc-profile-of-an-unknown-colour-space", StatusKind::kCorrupt},
    {"webp/lossless-alpha-claims-170-megapixels", StatusKind::kUnsupported},
    // libheif's message for a file of no brand it knows ends in a line
    // break, which went into the reason.
    {"heic/ftyp-without-a-known-brand", StatusKind::kUnsupported},
    // The alpha image of a 127 x 64 HEIC is a grid whose descriptor, read
    // past the end of "idat" as libheif reads it, says 32512 x 16384:
    // libheif took 3 GB for that canvas while the declared sizes were small.
    {"heic/alpha-grid-canvas-read-past-idat", StatusKind::kTooLarge},
    // An overlay ("iovl") primary of 37753 x 37467 over a small AV1 image:
    // its descriptor is longer than a grid's, and was read too short.
    {"heic/overlay-canvas-of-1400-megapixels", StatusKind::kTooLarge},
    // The same kind of grid, its "iloc" naming an extent index size that
    // libheif does not read: read with the index, the grid's place was
    // missed, and libheif took 9 GB.
    {"heic/grid-located-with-an-extent-index-size", StatusKind::kTooLarge},
    // An overlay of 30072 x 17152 whose "iloc" gives offsets 7 bytes long,
    // which libheif reads as 0 without using any bytes (3 GB).
    {"heic/overlay-located-with-offsets-of-7-bytes", StatusKind::kTooLarge},
    // An "iloc" extent of no bytes into an item that had none yet: the
    // bytes were copied into the empty buffer's null address.
    {"heic/extent-of-no-bytes-into-no-bytes", StatusKind::kCorrupt},
    // An AV1 item of no bytes: they were copied from the null address into
    // the decoder's empty buffer.
    {"heic/av1-item-of-no-bytes", StatusKind::kCorrupt},
    // 126 bytes of GIF whose first frame is several images on a screen of
    // 48386 x 3071: drawn into an image, the frame was composed in a second
    // screen-sized buffer beside it (445 MB each) before its data ran out.
    {"gif/frame-of-several-images-on-a-148-megapixel-screen", StatusKind::kTruncated},
    // 23 bytes of JPEG XL claiming 199 megapixels: the thread pool and the
    // frame were set up before the working memory was judged.
    {"jxl/claims-199-megapixels", StatusKind::kUnsupported},
    // 480 bytes of grey TIFF whose one strip claims 3 GB: the samples'
    // band and chunk were taken before the working memory was judged.
    {"tiff/grey-strip-claiming-3-gigabytes", StatusKind::kUnsupported},
    // A progressive JPEG whose library warned while decompression began,
    // before it tracked its coefficients: their table was read at null.
    {"jpeg/progressive-warning-before-decompression", StatusKind::kTruncated},
};

std::unique_ptr<CPictureDecoder> DecoderFor(const std::string& folder, std::span<const std::uint8_t> bytes) {
  // Each format's inputs are in the folder named by its row's key.
  for (const PictureFormat& format : PictureFormats())
    if (format.key == folder) return format.makeDecoder(CPictureBytes(bytes));
  return nullptr;
}

// How the decoder ended.
Status DecodeOutcome(CPictureDecoder& decoder) {
  const Result<PictureSize> size = decoder.ReadHeader();
  if (!size) return size.status();
  CPixelImage image;
  if (Status created = image.Create(size->width, size->height); !created) return created;
  return decoder.Decode(image);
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
  const Status outcome = DecodeOutcome(*decoder);
  EXPECT_EQ(outcome.kind(), c.outcome) << outcome.reason();
  if (!outcome) {
    EXPECT_TRUE(fuzz::IsPictureFailure(outcome)) << outcome.reason();
  }

  // The whole load recognises the bytes by themselves; it too must end in a
  // picture or a failure of the known kinds.
  CConversionState state;
  ASSERT_TRUE(state.Create());
  const Status loaded = state.LoadPictureBytes(bytes);
  if (!loaded) {
    EXPECT_TRUE(fuzz::IsPictureFailure(loaded)) << loaded.reason();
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
