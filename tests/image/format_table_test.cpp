/*
 * Checks the table of picture formats against real files: a small sample is built for each row,
 * offered to every row's recogniser, then loaded through the ordinary path. A second test holds
 * the descriptive fields to the form they must have. Both loop over the table itself, so a new row
 * is covered at once and fails until SampleOf can build a file for its name.
 */
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "image/decoders/format_table.h"
#include "tests/image/photo_encoders.h"
#include "tests/image/picture_encoders.h"
#include "tests/image/picture_test_support.h"

namespace tavrel::test {
namespace {

// A 2 x 2 picture of each format, written by the format's own library
// (BMP by hand: 24-bit, bottom-up, rows padded to 8 bytes).
std::vector<std::uint8_t> SampleOf(std::string_view format) {
  // Four pixels of four bytes, all 0x80, alpha included. The PNG branch splits them into two rows
  // of eight bytes.
  const std::vector<std::uint8_t> rgba(16, 0x80);
  if (format == "JPEG") return EncodeJpeg(FromRgba(2, 2, rgba), JpegOptions{});
  if (format == "PNG") return EncodePng(2, 2, PngOptions{}, {{rgba.begin(), rgba.begin() + 8}, {rgba.begin() + 8, rgba.end()}});
  if (format == "GIF") return OneImageGif(2, 2, 0, 0, false, {{1, 2}, {3, 4}});
  if (format == "WebP") return EncodeLossless(2, 2, rgba);
  if (format == "HEIC") return EncodeHeif(FromRgba(2, 2, rgba), 1);
  if (format == "AVIF") return EncodeHeif(FromRgba(2, 2, rgba), 1, 8, heif_compression_AV1);
  if (format == "TIFF") return EncodeTiff(FromRgba(2, 2, rgba), 1);
  if (format == "JPEG XL") return EncodeJxl(FromRgba(2, 2, rgba), 1);
  if (format == "BMP") {
    // The pixels start at 54, after headers of 14 and 40 bytes. Two rows of 8 bytes bring the file
    // to 70, the size written after the letters BM.
    std::vector<std::uint8_t> b = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0};
    b.resize(54, 0);
    b.resize(70, 0x80);
    return b;
  }
  // An unknown name gives no bytes, which the test below reports as a missing sample.
  return {};
}

TEST(FormatTable, EachRowClaimsItsOwnPicturesOnlyAndItsDecoderDrawsThem) {
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(std::string(format.name));
    const std::vector<std::uint8_t> sample = SampleOf(format.name);
    ASSERT_FALSE(sample.empty()) << "no sample for this format in the test";
    // Rows are told apart by address, so exactly the sample's own row may say yes; two recognisers
    // that overlap fail here whatever their order in the table.
    for (const PictureFormat& other : PictureFormats())
      EXPECT_EQ(other.looksLike(sample), &other == &format) << other.name << " claims it";
    const LoadResult loaded = LoadBytes(sample);
    ASSERT_TRUE(loaded.rendered) << loaded.error;
    EXPECT_EQ(loaded.picture.width, 2);
  }
}

TEST(FormatTable, RowsAreComplete) {
  for (const PictureFormat& format : PictureFormats()) {
    SCOPED_TRACE(std::string(format.name));
    EXPECT_FALSE(format.filterTitle.empty());
    EXPECT_FALSE(format.extensions.empty());
    for (std::string_view extension : format.extensions)
      EXPECT_TRUE(!extension.empty() && std::none_of(extension.begin(), extension.end(), [](char c) {
        // The cast matters because isupper is undefined for a negative char.
        return c == '.' || std::isupper(static_cast<unsigned char>(c));
      })) << extension;
    EXPECT_FALSE(format.mimeTypes.empty());
    for (std::string_view type : format.mimeTypes) EXPECT_TRUE(type.starts_with("image/")) << type;
  }
  // The command line's help says this.
  EXPECT_TRUE(PictureFormatNames().starts_with("JPEG, GIF, BMP, PNG, WebP")) << PictureFormatNames();
}

}  // namespace
}  // namespace tavrel::test
