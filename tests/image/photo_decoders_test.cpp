// The TIFF, JPEG XL and HEIF decoders: pictures turned and mirrored by the
// file, deep samples rounded, and files cut short or damaged. Their
// ordinary pixels are checked against each library's own tool in
// tests/cli/photo_formats_test.cpp.

#include <png.h>

#include <gtest/gtest.h>

#include "tests/image/photo_encoders.h"
#include "tests/image/picture_test_support.h"
#include "tests/support/peer_tools.h"

namespace tavrel::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Asymmetric in both directions and of odd sides, so any wrong turn,
// mirror or swapped side shows.
const RgbPicture kAsymmetric = MakeRgb(7, 5, [](int x, int y) {
  // Red tops out at 216, green at 240 and the blue ramp at 170, so each channel fits its byte and
  // only the top-left pixel has blue 255. Red depends on the column alone and green on the row
  // alone, so no two pixels are equal.
  return static_cast<std::uint32_t>((x * 36) << 16 | (y * 60) << 8 | (x == 0 && y == 0 ? 255 : 17 * (x + y)));
});

TEST(PhotoDecoders, TiffAndJpegXlOrientationTurnsThePictureUpright) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    // The expected picture is worked out by the tests' own mapping. From orientation 5 up the
    // sides swap to 5 x 7; with 6, stored (0, 0) shows at (4, 0).
    const RgbPicture upright = Oriented(kAsymmetric, orientation);
    // Plain RGB, and RGB with alpha, which goes through libtiff's RGBA reader.
    for (bool alpha : {false, true}) {
      // Strips of two rows leave the fifth row in a short last strip. The alpha samples are all
      // 255, so both passes expect the same picture.
      const LoadResult tiff = LoadBytes(EncodeTiff(kAsymmetric, orientation, 2, {}, alpha));
      ASSERT_TRUE(tiff.rendered) << tiff.error;
      EXPECT_TRUE(SamePixels(tiff.picture, upright)) << (alpha ? "TIFF with alpha" : "TIFF");
    }
    const LoadResult jxl = LoadBytes(EncodeJxl(kAsymmetric, orientation));
    ASSERT_TRUE(jxl.rendered) << jxl.error;
    EXPECT_TRUE(SamePixels(jxl.picture, upright)) << "JPEG XL";
  }
}

TEST(PhotoDecoders, JpegXlAlphaIsBlendedOntoWhite) {
  Bytes alpha;
  // The byte wraps, 0, 37, ... 222, then 3 at the eighth pixel. As 37 is odd, the 35 values all
  // differ, and the first pixel is fully transparent.
  for (int i = 0; i < kAsymmetric.width * kAsymmetric.height; ++i) alpha.push_back(std::uint8_t(i * 37));
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    rgba.insert(rgba.end(), kAsymmetric.rgb.begin() + 3 * i, kAsymmetric.rgb.begin() + 3 * i + 3);
    rgba.push_back(alpha[i]);
  }
  const LoadResult jxl = LoadBytes(EncodeJxl(kAsymmetric, 1, alpha));
  ASSERT_TRUE(jxl.rendered) << jxl.error;
  EXPECT_TRUE(SamePixels(jxl.picture, FromRgba(kAsymmetric.width, kAsymmetric.height, rgba)));
}

// 16-bit samples of a PNG as libpng reads them, red, green, blue, rows top first.
std::vector<std::uint16_t> ReadPng16(const std::filesystem::path& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<std::uint16_t> samples;
  // No error handler was passed above, so libpng reports a failure by jumping back here. The
  // branch frees its structs and turns the failure into an exception; `file` closes itself on
  // either way out.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("cannot read " + path.string());
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  // The row size and the pairing of bytes below hold only for this layout, so anything else goes
  // through the error branch above.
  if (png_get_bit_depth(png, info) != 16 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB)
    png_error(png, "not 16-bit RGB");
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  std::vector<std::uint8_t> row(6 * std::size_t{width});
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(png, row.data(), nullptr);
    // PNG stores the high byte of a sample first, so bytes 0x12, 0x34 give 0x1234 on any machine.
    for (std::size_t i = 0; i < row.size(); i += 2) samples.push_back(static_cast<std::uint16_t>(row[i] << 8 | row[i + 1]));
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return samples;
}

// libheif's own tool, HEIF to PNG; its exit status.
int HeifConvert(const std::filesystem::path& heif, const std::filesystem::path& png) {
  return RunCommand("heif-convert " + ShellQuoted(heif) + " " + ShellQuoted(png)).exitCode;
}

// HEVC at this quality is lossy, so the expected pixels come from the tool's decode of the same
// file and not from `picture`.
TEST(PhotoDecoders, HeifDeepSamplesAreRoundedToEightBits) {
  if (!HaveProgram("heif-convert")) GTEST_SKIP() << "heif-convert (libheif-examples) not installed";
  const RgbPicture picture = MakeRgb(16, 8, [](int x, int y) { return ScrambledColor(x, y); });
  for (int bits : {10, 12}) {
    SCOPED_TRACE(std::to_string(bits) + "-bit");
    CTempFolder folder;
    WriteFileBytes(folder / "deep.heic", EncodeHeif(picture, 1, bits));
    // The tool writes each sample shifted up to 16 bits.
    ASSERT_EQ(HeifConvert(folder / "deep.heic", folder / "deep.png"), 0);
    const std::vector<std::uint16_t> samples = ReadPng16(folder / "deep.png");
    RgbPicture expected{picture.width, picture.height, {}};
    // The shift below undoes the tool's, and adding half of `max` rounds to nearest. At 10 bits,
    // 0x8000 becomes 512, and (512 * 255 + 511) / 1023 is 128.
    const std::uint32_t max = (1u << bits) - 1;
    for (std::uint16_t sample : samples)
      expected.rgb.push_back(static_cast<std::uint8_t>(((sample >> (16 - bits)) * 255 + max / 2) / max));
    const LoadResult heif = LoadPath(folder / "deep.heic");
    ASSERT_TRUE(heif.rendered) << heif.error;
    EXPECT_TRUE(SamePixels(heif.picture, expected));
  }
}

TEST(PhotoDecoders, HeifTurnAndMirrorMatchLibheifsTool) {
  if (!HaveProgram("heif-convert")) GTEST_SKIP() << "heif-convert (libheif-examples) not installed";
  // Outside the 8 x 8 corner block red is zero, so a strong red can only come from that block. The
  // unequal sides make a missed swap show in the size.
  const RgbPicture picture = MakeRgb(40, 24, [](int x, int y) {
    return static_cast<std::uint32_t>(x < 8 && y < 8 ? 0xFF0000 : (x * 6) << 8 | y * 10);
  });
  // A mirror, a half turn, a mirror with swapped sides and both quarter turns.
  for (int orientation : {2, 3, 5, 6, 8}) {
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    CTempFolder folder;
    WriteFileBytes(folder / "turned.heic", EncodeHeif(picture, orientation));
    ASSERT_EQ(HeifConvert(folder / "turned.heic", folder / "turned.png"), 0);
    const RgbPicture expected = ReadPngReference(folder / "turned.png");
    const LoadResult heif = LoadPath(folder / "turned.heic");
    ASSERT_TRUE(heif.rendered) << heif.error;
    EXPECT_TRUE(SamePixels(heif.picture, expected));
    // And the red corner is where the turn puts the top-left one.
    const RgbPicture marker = Oriented(MakeRgb(2, 2, [](int x, int y) { return x + y == 0 ? 1u : 0u; }), orientation);
    const bool right = marker.At(1, 0) || marker.At(1, 1), bottom = marker.At(0, 1) || marker.At(1, 1);
    const std::uint32_t seen = heif.picture.At(right ? heif.picture.width - 3 : 2, bottom ? heif.picture.height - 3 : 2);
    // The probe is the third pixel in from both edges, well inside the block; the threshold below
    // 0xFF leaves room for coding loss.
    EXPECT_GT(seen >> 16, 0xC0u) << std::hex << seen;
  }
}

// Each format cut short or damaged is refused with one of the usual reasons.
TEST(PhotoDecoders, CutAndDamagedFilesAreRefused) {
  const RgbPicture picture = MakeRgb(64, 48, [](int x, int y) { return ScrambledColor(x, y); });
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"TIFF", EncodeTiff(picture, 1, 8)},
      {"JPEG XL", EncodeJxl(picture, 1)},
      {"HEIC", EncodeHeif(picture, 1)},
  };
  for (const auto& [format, bytes] : files) {
    SCOPED_TRACE(format);
    // The first half keeps the file's start, so the format can still be recognised and the loss is
    // met later.
    const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    LoadResult result = LoadBytes(cut);
    EXPECT_FALSE(result.rendered);
    EXPECT_TRUE(result.kind == StatusKind::kTruncated || result.kind == StatusKind::kCorrupt) << result.error;
    Bytes damaged = bytes;
    // The first 16 bytes stay as they are, then bytes 16, 23, 30 and so on change; the mask is not
    // zero, so each of them really differs.
    for (std::size_t i = 16; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
    result = LoadBytes(damaged);
    // Damage need not stop a decode: in the uncompressed TIFF a changed sample is just another
    // colour. A picture is therefore accepted, and only the reason for a refusal is checked.
    if (!result.rendered) {
      EXPECT_TRUE(result.kind == StatusKind::kTruncated || result.kind == StatusKind::kCorrupt ||
                  result.kind == StatusKind::kUnsupported)
          << result.error;
    }
  }
}

}  // namespace
}  // namespace tavrel::test
