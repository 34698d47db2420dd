#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "image/decoders/format_table.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"

namespace tavrel::test {
namespace {

namespace fs = std::filesystem;

// A 2 x 2 picture of the format of the row keyed `key`, written by the
// format's own library (BMP by hand: 24-bit, bottom-up, rows padded to 8
// bytes); empty for a key this test has no sample of.
std::vector<std::uint8_t> SampleOf(std::string_view key) {
  const std::vector<std::uint8_t> rgba(16, 0x80);
  if (key == "jpeg") return EncodeJpeg(FromRgba(2, 2, rgba), JpegOptions{});
  if (key == "png") return EncodePng(2, 2, PngOptions{}, {{rgba.begin(), rgba.begin() + 8}, {rgba.begin() + 8, rgba.end()}});
  if (key == "gif") return OneImageGif(2, 2, 0, 0, false, {{1, 2}, {3, 4}});
  if (key == "webp") return EncodeLossless(2, 2, rgba);
  if (key == "heic") return EncodeHeif(FromRgba(2, 2, rgba), 1);
  if (key == "avif") return EncodeHeif(FromRgba(2, 2, rgba), 1, 8, heif_compression_AV1);
  if (key == "tiff") return EncodeTiff(FromRgba(2, 2, rgba), 1);
  if (key == "jxl") return EncodeJxl(FromRgba(2, 2, rgba), 1);
  if (key == "bmp") {
    std::vector<std::uint8_t> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    b.resize(54, 0);
    b.resize(70, 0x80);
    return b;
  }
  return {};
}

// The fuzz targets of no format, whose dictionaries and regression inputs
// stand beside the formats'.
const std::set<std::string> kOtherFuzzTargets = {"load", "document"};

TEST(FormatTable, EachRowClaimsItsOwnPicturesOnlyAndItsDecoderDrawsThem) {
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(std::string(format.name));
    const std::vector<std::uint8_t> sample = SampleOf(format.key);
    ASSERT_FALSE(sample.empty()) << "no sample of " << format.key << " in this test's SampleOf";
    for (const PictureFormat& other : PictureFormats())
      EXPECT_EQ(other.looksLike(sample), &other == &format) << other.name << " claims it";
    const LoadResult loaded = LoadBytes(sample);
    ASSERT_TRUE(loaded.rendered) << loaded.error;
    EXPECT_EQ(loaded.picture.width, 2);
  }
}

// A row is a format only with every part: what the window, the help and
// --version show of it, its signature and decoder, and beside the code its
// sample above and its fuzz dictionary. The rest that lists formats is
// written from the rows.
TEST(FormatTable, EveryRowHasAllItsParts) {
  std::set<std::string_view> names, keys;
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(std::string(format.name));
    EXPECT_TRUE(names.insert(format.name).second) << "a second row of this name";
    EXPECT_TRUE(keys.insert(format.key).second) << "a second row of this key";
    EXPECT_TRUE(!format.key.empty() && std::all_of(format.key.begin(), format.key.end(), [](char c) {
      return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
    })) << "key '" << format.key << "' is not a short lower-case file name";
    EXPECT_FALSE(format.filterTitle.empty());
    EXPECT_FALSE(format.extensions.empty());
    for (std::string_view extension : format.extensions)
      EXPECT_TRUE(!extension.empty() && std::none_of(extension.begin(), extension.end(), [](char c) {
        return c == '.' || std::isupper(static_cast<unsigned char>(c));
      })) << extension;
    EXPECT_FALSE(format.mimeTypes.empty());
    for (std::string_view type : format.mimeTypes) EXPECT_TRUE(type.starts_with("image/")) << type;
    EXPECT_NE(format.looksLike, nullptr);
    EXPECT_NE(format.makeDecoder, nullptr);
    if (!format.libraryVersion) {
      ADD_FAILURE() << "neither the library's version nor ReadByOwnCode";
    } else if (format.libraryVersion != ReadByOwnCode) {
      EXPECT_NE(format.libraryVersion(), "");
    }
    const fs::path dictionary = fs::path(TAVREL_SOURCE_DIR) / "fuzz/dict" / (std::string(format.key) + ".dict");
    EXPECT_TRUE(fs::is_regular_file(dictionary) && fs::file_size(dictionary) > 0) << "no fuzz dictionary " << dictionary;
  }
  // The command line's help says this.
  EXPECT_TRUE(PictureFormatNames().starts_with("JPEG, GIF, BMP, PNG, WebP")) << PictureFormatNames();
}

// Files named by a key are found by it: one of no row is a row renamed or gone.
TEST(FormatTable, FilesNamedByAKeyNameARow) {
  const fs::path source(TAVREL_SOURCE_DIR);
  for (const auto& entry : fs::directory_iterator(source / "fuzz/dict")) {
    const std::string key = entry.path().stem().string();
    EXPECT_TRUE(FormatWithKey(key) || kOtherFuzzTargets.count(key)) << entry.path() << " is no row's dictionary";
  }
  for (const auto& entry : fs::directory_iterator(source / "tests/data/regress")) {
    const std::string key = entry.path().filename().string();
    EXPECT_TRUE(FormatWithKey(key) || kOtherFuzzTargets.count(key)) << entry.path() << " is no row's folder";
  }
}

}  // namespace
}  // namespace tavrel::test
